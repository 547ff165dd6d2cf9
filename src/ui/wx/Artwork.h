#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace Quillmoran {

// The 514 x 167 picture at the top of the main window.
wxBitmap bannerBitmap();
// The 32 x 32 icon of the main window and the options dialog.
wxIcon applicationIcon();

}  // namespace Quillmoran

#include "ui/wx/Artwork.h"

// Drawn at build time by artwork/DrawArtwork.cpp.
#include "banner.xpm"
#include "icon.xpm"

namespace Quillmoran {

wxBitmap bannerBitmap() { return wxBitmap(quillmoran_banner_xpm); }

wxIcon applicationIcon() { return wxIcon(quillmoran_icon_xpm); }

}  // namespace Quillmoran

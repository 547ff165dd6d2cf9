#include "ui/wx/Artwork.h"

#include <wx/image.h>

#include <cstdlib>
#include <cstring>

namespace Quillmoran {

namespace {

// Drawn at build time by artwork/DrawArtwork.cpp, as raw pixels: nothing to
// decode when the window opens.
#include "banner.inc"
#include "icon.inc"

// A copy the image owns (and frees with free()): the toolkit may write to
// an image's pixels.
unsigned char* ownedCopy(const unsigned char* bytes, size_t size) {
  auto* copy = static_cast<unsigned char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, bytes, size);
  return copy;
}

}  // namespace

wxBitmap bannerBitmap() {
  return wxBitmap(wxImage(kBannerWidth, kBannerHeight, ownedCopy(kBannerRgb, sizeof kBannerRgb)));
}

wxIcon applicationIcon() {
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(wxImage(kIconWidth, kIconHeight, ownedCopy(kIconRgb, sizeof kIconRgb),
                                       ownedCopy(kIconAlpha, sizeof kIconAlpha))));
  return icon;
}

}  // namespace Quillmoran

// Draws the launcher's two pictures at build time and writes them as XPM
// sources: the 514 x 167 banner of the main window (a fortress on a crag at
// dusk under the game's name) and the 32 x 32 application icon (a gate
// between two towers on a round shield). Everything is computed here, so the
// repository holds no image.
//
//   quillmoran-draw-artwork BANNER.xpm ICON.xpm

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Colour {
  double r = 0, g = 0, b = 0;
};

Colour mix(const Colour& a, const Colour& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour hex(uint32_t rgb) {
  return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
}

double smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// A fixed pseudo-random value in [0, 1) for an integer lattice point: the
// pictures come out the same on every build.
double hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xffffff) / double(0x1000000);
}

// Smooth one-dimensional noise with a few octaves, for ridge lines.
double ridgeNoise(double x, int seed) {
  double sum = 0, amplitude = 1, frequency = 1.0 / 64, norm = 0;
  for (int octave = 0; octave < 5; ++octave) {
    const double p = x * frequency;
    const int i = static_cast<int>(std::floor(p));
    const double f = p - i;
    const double t = f * f * (3 - 2 * f);
    const double a = hash(i, octave, seed), b = hash(i + 1, octave, seed);
    sum += (a + (b - a) * t) * amplitude;
    norm += amplitude;
    amplitude *= 0.5;
    frequency *= 2.1;
  }
  return sum / norm * 2 - 1;
}

// ---- the pixel font of the title: 5 x 7 cells per letter ----

const std::map<char, std::array<const char*, 7>> kGlyphs = {
    {'H', {"X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
    {'A', {".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"}},
    {'R', {"XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"}},
    {'O', {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."}},
    {'W', {"X...X", "X...X", "X...X", "X.X.X", "X.X.X", "XX.XX", "X...X"}},
    {'F', {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "X...."}},
    {'E', {"XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"}},
    {'L', {"X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"}},
};

struct Title {
  std::string text;
  double left, top, cell;  // cell: the size of one font cell in pixels

  // Whether (x, y) lies on a letter, with the cells widened by `grow`.
  bool covers(double x, double y, double grow = 0) const {
    const double advance = 6 * cell;
    if (y < top - grow || y >= top + 7 * cell + grow) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      const double letterLeft = left + i * advance;
      if (x < letterLeft - grow || x >= letterLeft + 5 * cell + grow) continue;
      const auto& rows = kGlyphs.at(text[i]);
      for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < 5; ++column) {
          if (rows[row][column] != 'X') continue;
          const double cx = letterLeft + column * cell, cy = top + row * cell;
          if (x >= cx - grow && x < cx + cell + grow && y >= cy - grow && y < cy + cell + grow) {
            return true;
          }
        }
      }
    }
    return false;
  }
};

// ---- the banner ----

constexpr int kBannerWidth = 514;
constexpr int kBannerHeight = 167;

const Title kBannerTitle{"HARROWFELL", 232, 22, 4.4};

double farRidge(double x) { return 96 + 16 * ridgeNoise(x, 11) + 6 * std::sin(x / 37.0); }
double midRidge(double x) { return 117 + 13 * ridgeNoise(x + 400, 23); }
double nearGround(double x) {
  // The crag the fortress stands on rises on the left.
  const double crag = 26 * std::exp(-std::pow((x - 120) / 70.0, 2));
  return 146 - crag + 5 * ridgeNoise(x + 900, 37);
}

// The fortress: towers with crenellations and pointed roofs around a keep.
bool fortress(double x, double y, bool& window) {
  window = false;
  struct Tower {
    double left, right, top, roof;  // roof: height of the pointed roof, 0 for crenellations
  };
  static const Tower towers[] = {
      {78, 92, 84, 16}, {96, 146, 98, 0}, {108, 124, 72, 22}, {146, 160, 88, 14}, {160, 176, 106, 0},
  };
  bool inside = false;
  for (const Tower& t : towers) {
    if (x >= t.left && x < t.right) {
      if (y >= t.top && y < 150) inside = true;
      const double middle = (t.left + t.right) / 2, half = (t.right - t.left) / 2 + 2;
      if (t.roof > 0 && y < t.top && y >= t.top - t.roof &&
          std::abs(x - middle) <= half * (y - (t.top - t.roof)) / t.roof) {
        inside = true;
      }
      if (t.roof == 0 && y >= t.top - 4 && y < t.top &&
          static_cast<int>(std::floor((x - t.left) / 4)) % 2 == 0) {
        inside = true;
      }
      // Lit windows: small warm slits.
      const double wx = std::fmod(x - t.left, 7), wy = std::fmod(y - t.top, 11);
      if (inside && y > t.top + 4 && y < 138 && wx > 3 && wx < 5 && wy > 3 && wy < 7 &&
          hash(static_cast<int>((x - t.left) / 7), static_cast<int>((y - t.top) / 11), 5) > 0.45) {
        window = true;
      }
    }
  }
  // The gate: an arch cut into the curtain wall, glowing from inside.
  const double gx = x - 121, gy = y - 132;
  if (inside && std::abs(gx) < 6 && (gy > 0 || gx * gx + gy * gy < 36) && y < 150) window = true;
  return inside;
}

Colour bannerColour(double x, double y) {
  const Colour zenith = hex(0x0b0e2a), dusk = hex(0x3b2b5e), horizon = hex(0xe58c4b);
  const double sunX = 396, sunY = 97;

  // Sky: from the night overhead to the glow of the set sun.
  Colour sky = y < 70 ? mix(zenith, dusk, y / 70) : mix(dusk, horizon, (y - 70) / 55);
  const double sunDistance = std::hypot(x - sunX, (y - sunY) * 1.6);
  sky = mix(sky, hex(0xffc070), 0.55 * std::exp(-sunDistance / 60));
  if (sunDistance < 15) sky = mix(sky, hex(0xffe6a8), smoothstep(15, 13, sunDistance));

  // Stars, fading toward the horizon.
  const int sx = static_cast<int>(x), sy = static_cast<int>(y);
  if (hash(sx, sy, 3) > 0.9965) sky = mix(sky, hex(0xf4f0ff), (1 - y / 90) * hash(sx, sy, 4));

  Colour colour = sky;
  if (y > farRidge(x)) colour = mix(hex(0x6a4f80), sky, 0.35);
  if (y > midRidge(x)) colour = mix(hex(0x35294f), hex(0x5a3c5c), (y - midRidge(x)) / 40);

  // Mist in the valley, lit by the sunset.
  colour = mix(colour, hex(0xc7848a), 0.28 * std::exp(-std::pow((y - 127) / 7.0, 2)));

  bool window = false;
  if (fortress(x, y, window)) colour = window ? hex(0xffb347) : hex(0x171327);
  if (y > nearGround(x)) colour = mix(hex(0x1a1530), hex(0x0c0a16), (y - nearGround(x)) / 25);

  // The title: gold letters with a dark outline and a soft shadow.
  const Title& title = kBannerTitle;
  if (title.covers(x - 2.5, y - 2.5)) colour = mix(colour, hex(0x05040c), 0.55);
  if (title.covers(x, y, 1.3)) colour = hex(0x1b1020);
  if (title.covers(x, y)) {
    const double t = (y - title.top) / (7 * title.cell);
    colour = mix(hex(0xffe9a6), hex(0xd08a2c), t);
  }
  return colour;
}

// ---- the icon ----

constexpr int kIconSize = 32;

// Colour and coverage (0 transparent, 1 opaque) of one point of the icon.
Colour iconColour(double x, double y, double& coverage) {
  const double cx = 16, cy = 16, r = std::hypot(x - cx, y - cy);
  coverage = r < 15.5 ? 1 : 0;
  Colour colour = mix(hex(0x2c2350), hex(0x120f24), r / 15.5);
  if (r >= 13.2) colour = hex(0xe0a640);  // the shield's rim
  // Two towers and the wall between them, with a gate.
  const bool leftTower = x >= 7 && x < 12 && y >= 9 && y < 25;
  const bool rightTower = x >= 20 && x < 25 && y >= 9 && y < 25;
  const bool merlons = ((x >= 7 && x < 12) || (x >= 20 && x < 25)) && y >= 7 && y < 9 &&
                       static_cast<int>(std::floor(x)) % 2 == 1;
  const bool wall = x >= 12 && x < 20 && y >= 13 && y < 25;
  const double gx = x - 16, gy = y - 19;
  const bool gate = std::abs(gx) < 2.6 && (gy > 0 || gx * gx + gy * gy < 2.6 * 2.6) && y < 25;
  if ((leftTower || rightTower || merlons || wall) && !gate) {
    colour = mix(hex(0xffe3a0), hex(0xc98a30), (y - 7) / 18);
  }
  if (gate) colour = hex(0xff9d3a);
  return colour;
}

// ---- XPM output ----

struct Pixel {
  uint32_t rgb = 0;
  bool transparent = false;
};

uint32_t pack(const Colour& c, int step) {
  auto channel = [step](double v) {
    const int q = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255 / step)) * step;
    return static_cast<uint32_t>(std::min(q, 255));
  };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Pixel codes: printable characters but the quote, the backslash and the
// question mark (no trigraph can form in the C source).
std::string codeFor(size_t index, int charsPerPixel) {
  static const std::string alphabet = [] {
    std::string a;
    for (char c = '#'; c <= '~'; ++c) {
      if (c != '\\' && c != '?') a += c;
    }
    return a;
  }();
  std::string code;
  for (int i = 0; i < charsPerPixel; ++i) {
    code += alphabet[index % alphabet.size()];
    index /= alphabet.size();
  }
  return code;
}

bool writeXpm(const std::string& path, const std::string& name, int width, int height,
              const std::vector<Pixel>& pixels, int charsPerPixel) {
  std::map<uint32_t, std::string> codes;
  bool anyTransparent = false;
  for (const Pixel& p : pixels) {
    if (p.transparent) {
      anyTransparent = true;
    } else {
      codes.emplace(p.rgb, std::string());
    }
  }
  size_t index = 0;
  const std::string transparentCode = codeFor(index, charsPerPixel);
  if (anyTransparent) ++index;
  for (auto& [rgb, code] : codes) code = codeFor(index++, charsPerPixel);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "/* XPM */\nstatic const char* const " << name << "[] = {\n";
  out << '"' << width << ' ' << height << ' ' << index << ' ' << charsPerPixel << "\",\n";
  if (anyTransparent) out << '"' << transparentCode << " c None\",\n";
  char colour[8];
  for (const auto& [rgb, code] : codes) {
    std::snprintf(colour, sizeof colour, "%06X", rgb);
    out << '"' << code << " c #" << colour << "\",\n";
  }
  for (int y = 0; y < height; ++y) {
    out << '"';
    for (int x = 0; x < width; ++x) {
      const Pixel& p = pixels[static_cast<size_t>(y) * width + x];
      out << (p.transparent ? transparentCode : codes.at(p.rgb));
    }
    out << (y + 1 < height ? "\",\n" : "\"\n");
  }
  out << "};\n";
  return static_cast<bool>(out);
}

// Each pixel is the average of n x n samples, so edges come out smooth.
template <typename Shade>
std::vector<Pixel> render(int width, int height, int samples, int step, Shade shade) {
  std::vector<Pixel> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Colour sum;
      double coverage = 0;
      for (int j = 0; j < samples; ++j) {
        for (int i = 0; i < samples; ++i) {
          double cover = 1;
          const Colour c = shade(x + (i + 0.5) / samples, y + (j + 0.5) / samples, cover);
          sum.r += c.r * cover;
          sum.g += c.g * cover;
          sum.b += c.b * cover;
          coverage += cover;
        }
      }
      Pixel& p = pixels[static_cast<size_t>(y) * width + x];
      const double n = samples * samples;
      if (coverage < n / 2) {
        p.transparent = true;
      } else {
        p.rgb = pack({sum.r / coverage, sum.g / coverage, sum.b / coverage}, step);
      }
    }
  }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BANNER.xpm ICON.xpm\n", argv[0]);
    return 2;
  }
  const auto banner = render(kBannerWidth, kBannerHeight, 3, 2, [](double x, double y, double&) {
    return bannerColour(x, y);
  });
  const auto icon = render(kIconSize, kIconSize, 4, 8, iconColour);
  if (!writeXpm(argv[1], "quillmoran_banner_xpm", kBannerWidth, kBannerHeight, banner, 3) ||
      !writeXpm(argv[2], "quillmoran_icon_xpm", kIconSize, kIconSize, icon, 2)) {
    std::fprintf(stderr, "cannot write the pictures\n");
    return 1;
  }
  return 0;
}

#include "bitmaps/BmpLib.h"

#include <cstdint>
#include <cstring>

#include "platform/ui/Graphics.h"

namespace {

// A picture as shipped: 0xAARRGGBB pixels, row by row.
struct TPicture {
  const char* name;
  int number;  // 0: by name only
  int width;
  int height;
  uint32_t pixels[18 * 18];
};

const TPicture kPictures[] = {
#include "bitmaps/BmpData.inc"
};

// Pixels less than half opaque become the transparent colour; the others
// are laid over a light button face.
constexpr TColor kTransparent = clFuchsia;
constexpr int kFace = 0xF0;

TColor Opaque(uint32_t argb) {
  int a = int(argb >> 24);
  if (a < 128) return kTransparent;
  auto over = [a](int c) { return (c * a + kFace * (255 - a)) / 255; };
  TColor c = RGB(over(int(argb >> 16) & 0xFF), over(int(argb >> 8) & 0xFF), over(int(argb) & 0xFF));
  return c == kTransparent ? RGB(0xFE, 0, 0xFF) : c;
}

// The disabled look: grey of the same lightness, washed out towards white.
TColor Greyed(TColor c) {
  if (c == kTransparent) return c;
  int grey = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
  int v = 128 + grey / 2;
  return RGB(v, v, v);
}

// The picture into `bitmap`; with `disabled` a strip of two images, the
// normal one and the greyed one.
void Fill(TBitmap* bitmap, const TPicture& p, bool disabled) {
  TBitmap out(disabled ? 2 * p.width : p.width, p.height, kTransparent);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      TColor c = Opaque(p.pixels[y * p.width + x]);
      out.SetPixel(x, y, c);
      if (disabled) out.SetPixel(p.width + x, y, Greyed(c));
    }
  out.SetTransparentColor(kTransparent);
  bitmap->CopyFrom(out);
}

bool IsCheckBox(const TPicture& p) {
  return !std::strcmp(p.name, "CHECKED") || !std::strcmp(p.name, "UNCHECKED") ||
         !std::strcmp(p.name, "GRAYED");
}

}  // namespace

int GetMaxBmpID() {
  int max = 0;
  for (const auto& p : kPictures) max = p.number > max ? p.number : max;
  return max;
}

bool LoadBmp(TBitmap* bitmap, int id) {
  if (!bitmap || id <= 0) return false;
  for (const auto& p : kPictures)
    if (p.number == id) {
      Fill(bitmap, p, true);
      return true;
    }
  return false;
}

bool LoadBmpByName(TBitmap* bitmap, const std::string& name) {
  if (!bitmap) return false;
  for (const auto& p : kPictures)
    if (name == p.name) {
      Fill(bitmap, p, !IsCheckBox(p));
      return true;
    }
  return false;
}

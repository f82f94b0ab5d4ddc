// Drawing the painter's picture with SDL_Renderer, SDL_ttf and SDL_image.
#include "hosts/sdl/sdl_canvas.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace story {

namespace {

constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr std::size_t kMaxTexts = 400;  // a long segment's changing texts: start afresh
constexpr int kSmallestPixels = 5;      // below this SDL_ttf draws nothing readable
constexpr std::size_t kMaxFaces = 24;   // open faces kept, by pixel size

// A font file read whole, once: every face of it is opened from memory, which is quick, and no
// font file stays open for a program the app starts (a link's opener) to inherit.
std::string readFontFile(const char* path) {
  std::string data;
  // The "e" asks for close-on-exec, so a program started while the file is being read does not
  // inherit it either.
  std::FILE* file = std::fopen(path, "rbe");
  if (!file) return data;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) data.append(buf, n);
  std::fclose(file);
  return data;
}

// The face reads its glyphs from `data` for as long as it is open, so the string must outlive it
// and stay unchanged. An empty string becomes an SDL error, which lets the constructor's warning
// name the path through TTF_GetError.
TTF_Font* openFont(const std::string& data, const char* path, int size) {
  if (data.empty()) {
    SDL_SetError("%s cannot be read", path);
    return nullptr;
  }
  // The 1 passed to TTF_OpenFontRW hands it the stream, which it closes even when opening fails.
  SDL_RWops* rw = SDL_RWFromConstMem(data.data(), static_cast<int>(data.size()));
  return rw ? TTF_OpenFontRW(rw, 1, size) : nullptr;
}

}  // namespace

SdlCanvas::SdlCanvas(SDL_Renderer* renderer, std::filesystem::path assets, Warnings& warnings)
    : renderer_(renderer), warnings_(warnings), pictures_(renderer, std::move(assets), warnings) {
  fontData_[0] = readFontFile(kFontRegular);
  fontData_[1] = readFontFile(kFontBold);
  regular_.reset(openFont(fontData_[0], kFontRegular, 16));
  bold_.reset(openFont(fontData_[1], kFontBold, 16));
  if (!regular_ || !bold_)
    warnings_.warn(std::string("cannot open the DejaVu Sans fonts (") + TTF_GetError() +
                   "); drawing without text");
}

void SdlCanvas::setViewport(const Viewport& view) {
  // Measurements are keyed by unscaled size, so they would be wrong at another scale. Text
  // textures are keyed by pixel size, and those of the old scale would only take up room. A mere
  // move of the picture keeps both.
  if (view.scale != view_.scale) {
    texts_.clear();
    measured_.clear();
  }
  view_ = view;
}

void SdlCanvas::dropTextures() {
  texts_.clear();
  pictures_.dropTextures();
}

void SdlCanvas::setColour(Colour c, std::uint8_t alpha) {
  // Opaque fills skip blending. The colour is packed as 0xRRGGBB and each cast keeps the low byte:
  // 0x336699 gives 0x33, 0x66 and 0x99.
  SDL_SetRenderDrawBlendMode(renderer_, alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                         static_cast<Uint8>(c), alpha);
}

void SdlCanvas::fill(const Rect& r, Colour colour, std::uint8_t alpha) {
  const Rect w = view_.toWindow(r);
  if (w.w <= 0 || w.h <= 0) return;
  setColour(colour, alpha);
  const SDL_Rect sr{w.x, w.y, w.w, w.h};
  SDL_RenderFillRect(renderer_, &sr);
}

void SdlCanvas::roundedBox(const Rect& r, int radius, Colour colour, std::uint8_t alpha) {
  const Rect w = view_.toWindow(r);
  if (w.w <= 0 || w.h <= 0) return;
  // Capped at half of either side, so that the top and bottom corner rows never meet and the
  // middle rectangle's height is never negative.
  const int rad = std::min({static_cast<int>(std::lround(radius * view_.scale)), w.w / 2, w.h / 2});
  setColour(colour, alpha);
  // One rectangle per pixel row of the corners, none overlapping, so blending stays even.
  std::vector<SDL_Rect> rows;
  rows.reserve(static_cast<std::size_t>(2 * rad + 1));
  for (int i = 0; i < rad; ++i) {
    // Measured at the middle of the pixel row. With rad 4, row 0 has dy 3.5 and a half-width of
    // 1.94, rounded to 2, so the inset is 2; row 1 gives 1, rows 2 and 3 give 0.
    const double dy = rad - i - 0.5;
    const int inset = rad - static_cast<int>(std::lround(std::sqrt(rad * rad - dy * dy)));
    rows.push_back({w.x + inset, w.y + i, w.w - 2 * inset, 1});
    rows.push_back({w.x + inset, w.y + w.h - 1 - i, w.w - 2 * inset, 1});
  }
  rows.push_back({w.x, w.y + rad, w.w, w.h - 2 * rad});
  SDL_RenderFillRects(renderer_, rows.data(), static_cast<int>(rows.size()));
}

int SdlCanvas::pixelSize(int size) const {
  return std::max(kSmallestPixels, static_cast<int>(std::lround(size * view_.scale)));
}

TTF_Font* SdlCanvas::font(bool bold, int size) {
  // One open face per pixel size: resizing a face in place empties its glyph cache each time,
  // which made every text drawn cost its glyphs again.
  const int px = pixelSize(size);
  auto& faces = sized_[bold ? 1 : 0];
  if (auto it = faces.find(px); it != faces.end()) return it->second.get();
  // Closes every face of this weight, so a pointer returned earlier may dangle: use it before
  // asking for another font.
  if (faces.size() >= kMaxFaces) faces.clear();
  if (FontPtr face{openFont(fontData_[bold ? 1 : 0], bold ? kFontBold : kFontRegular, px)})
    return faces.emplace(px, std::move(face)).first->second.get();
  // When no new face opens, the one from the constructor is resized in place; null if that failed
  // too.
  TTF_Font* f = bold ? bold_.get() : regular_.get();
  if (f) TTF_SetFontSize(f, px);
  return f;
}

TextSize SdlCanvas::measure(std::string_view text, int size, bool bold) {
  std::string key(text);
  key += '\x1f';
  key += std::to_string(size);
  key += bold ? 'b' : 'r';
  if (auto it = measured_.find(key); it != measured_.end()) return it->second;
  int w = 0, h = 0;
  TTF_Font* f = font(bold, size);
  // The substr makes a null-terminated copy of the text alone, without the key's suffix.
  if (!f || TTF_SizeUTF8(f, key.substr(0, text.size()).c_str(), &w, &h) != 0) {
    // Counts bytes, not characters: 10 bytes at 16 pixels give 96 by 19.
    w = static_cast<int>(text.size()) * pixelSize(size) * 6 / 10;  // no font: a fair guess
    h = pixelSize(size) * 12 / 10;
  }
  // Rounded up, so that what is drawn is never wider than what was measured.
  const TextSize s{static_cast<int>(std::ceil(w / view_.scale)),
                   static_cast<int>(std::ceil(h / view_.scale))};
  if (measured_.size() > 4 * kMaxTexts) measured_.clear();
  return measured_.emplace(std::move(key), s).first->second;
}

void SdlCanvas::text(std::string_view text, int x, int y, int size, Colour colour, bool bold) {
  if (text.empty()) return;
  std::string key(text);
  // The texture has pixel size, colour and weight baked in, so all three belong in the key.
  key += '\x1f' + std::to_string(pixelSize(size)) + '\x1f' + std::to_string(colour) +
         (bold ? "b" : "r");
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    TTF_Font* f = font(bold, size);
    if (!f) return;
    const SDL_Color c{static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8),
                      static_cast<Uint8>(colour), 255};
    SurfacePtr surface(TTF_RenderUTF8_Blended(f, std::string(text).c_str(), c));
    if (!surface) return;
    Texture t{TexturePtr(SDL_CreateTextureFromSurface(renderer_, surface.get())), surface->w,
              surface->h};
    if (!t.texture) return;
    // Emptied before the insertion, so that `it` points at a live entry below.
    if (texts_.size() >= kMaxTexts) texts_.clear();
    it = texts_.emplace(std::move(key), std::move(t)).first;
  }
  const Rect at = view_.toWindow(Rect{x, y, 0, 0});
  // Only the position is scaled; the texture is already at screen size and is copied pixel for
  // pixel.
  const SDL_Rect dst{at.x, at.y, it->second.w, it->second.h};
  SDL_RenderCopy(renderer_, it->second.texture.get(), nullptr, &dst);
}

bool SdlCanvas::hasPicture(std::string_view name) {
  return pictures_.texture(name) != nullptr;
}

bool SdlCanvas::picture(std::string_view name, const Rect& r) {
  const bool frame = name.rfind("frames/", 0) == 0;
  SDL_Texture* texture = pictures_.texture(name);
  if (frame) framePictureDrawn_ = texture ? std::string(name) : std::string();
  if (!texture && frame && standIn_ && pictures_.mayArrive(name)) {
    texture = pictures_.texture(*standIn_);
    if (texture) framePictureDrawn_ = *standIn_;
  }
  if (!texture) return false;
  const Rect w = view_.toWindow(r);
  const SDL_Rect dst{w.x, w.y, w.w, w.h};
  SDL_RenderCopy(renderer_, texture, nullptr, &dst);
  return true;
}

}  // namespace story

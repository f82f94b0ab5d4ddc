// The painter's canvas on an SDL renderer: picture coordinates scaled into the letterboxed
// picture, DejaVu Sans for text at the screen's own pixel size, and the art pack's pictures.
//
// Implements: Canvas (fills, rounded boxes, measured text, pictures), caches of text textures
// and measurements, the pack's pictures through a PictureCache, and a stand-in picture for a
// frame whose own is not ready. Does not: present, or choose which pictures to load.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "hosts/sdl/picture_cache.h"
#include "hosts/sdl/sdl_handles.h"
#include "player/canvas.h"
#include "shell/app_services.h"

namespace story {

class SdlCanvas final : public Canvas {
 public:
  // `assets` empty: no art pack, everything is drawn. Opens the fonts (one warning if it can't).
  SdlCanvas(SDL_Renderer* renderer, std::filesystem::path assets, Warnings& warnings);

  // Where the picture goes in the renderer's output, in pixels.
  void setViewport(const Viewport& view);
  const Viewport& viewport() const { return view_; }
  // The renderer lost its textures (a device reset): they are made again as needed.
  void dropTextures();
  // Whether the pack's picture can be drawn, loading it (one warning if it is broken).
  bool hasPicture(std::string_view name);
  PictureCache& pictures() { return pictures_; }
  // The picture drawn for a frame picture that is not ready yet (a frame of the same segment);
  // none: the painter draws the storyboard art.
  void setStandIn(std::optional<std::string> name) { standIn_ = std::move(name); }
  // The picture last drawn for a frame ("frames/0081.png", or its stand-in); empty when the
  // storyboard art was drawn instead.
  const std::string& framePictureDrawn() const { return framePictureDrawn_; }

  void fill(const Rect& r, Colour colour, std::uint8_t alpha = 255) override;
  void roundedBox(const Rect& r, int radius, Colour colour, std::uint8_t alpha = 255) override;
  TextSize measure(std::string_view text, int size, bool bold) override;
  void text(std::string_view text, int x, int y, int size, Colour colour, bool bold) override;
  bool picture(std::string_view name, const Rect& r) override;

 private:
  struct Texture {
    TexturePtr texture;
    int w = 0, h = 0;
  };
  TTF_Font* font(bool bold, int size);
  int pixelSize(int size) const;
  void setColour(Colour colour, std::uint8_t alpha);

  SDL_Renderer* renderer_;
  Warnings& warnings_;
  Viewport view_;
  std::string fontData_[2];  // the regular and bold font files, read whole; outlive the faces
  FontPtr regular_, bold_;   // the faces as first opened: they tell whether the fonts are there
  std::map<int, FontPtr> sized_[2];  // regular and bold faces by pixel size
  std::unordered_map<std::string, Texture> texts_;
  std::unordered_map<std::string, TextSize> measured_;
  PictureCache pictures_;
  std::optional<std::string> standIn_;
  std::string framePictureDrawn_;
};

}  // namespace story

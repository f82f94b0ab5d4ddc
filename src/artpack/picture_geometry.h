// The pack's picture: every frame is drawn on a 540x960 picture, and the controls, the banner
// and the layout file's rectangles are given in its coordinates.
#pragma once

namespace story {

inline constexpr int kPictureWidth = 540;
inline constexpr int kPictureHeight = 960;
// The house banner's strip across the top of the picture (a phone banner's 320x50 shape).
inline constexpr int kBannerHeight = kPictureWidth * 50 / 320;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  bool operator==(const Rect&) const = default;
};

}  // namespace story

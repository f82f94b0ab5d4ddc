// The house ads' geometry on the 540x960 picture.
#include "player/ad_overlay.h"

namespace story {

namespace {

constexpr Rect kWholePicture{0, 0, kPictureWidth, kPictureHeight};
constexpr Rect kBanner{0, 0, kPictureWidth, kBannerHeight};
constexpr Rect kPageCard{40, 220, 460, 520};
constexpr Rect kPageVisit{110, 560, 320, 84};
// The close buttons are as large as any control: 44 px across on the smallest phone.
constexpr Rect kPageClose{kPageCard.x + kPageCard.w - 82, kPageCard.y + 10, 72, 72};
constexpr Rect kAdClose{kPictureWidth - 86, 14, 72, 72};

}  // namespace

Overlay adOverlay(const HouseAdClient& ads) {
  Overlay overlay;
  if (ads.bannerShown()) overlay.parts.push_back({{TargetKind::Banner}, kBanner});
  const auto coverFromHere = [&] {
    if (!overlay.modal()) overlay.modalFrom = overlay.parts.size();
  };
  if (ads.bannerContentOpen()) {
    coverFromHere();
    overlay.parts.push_back({{TargetKind::PageCard}, kPageCard});
    overlay.parts.push_back({{TargetKind::PageVisit}, kPageVisit});
    overlay.parts.push_back({{TargetKind::PageClose}, kPageClose});
  }
  if (ads.interstitialShowing()) {
    coverFromHere();
    overlay.parts.push_back({{TargetKind::AdBody}, kWholePicture});
    overlay.parts.push_back({{TargetKind::AdClose}, kAdClose});
  }
  return overlay;
}

std::optional<Target> hitTest(const Overlay& overlay, std::span<const PlacedControl> controls,
                              int x, int y) {
  const std::size_t lowest = overlay.modal() ? overlay.modalFrom : 0;
  for (std::size_t i = overlay.parts.size(); i-- > lowest;) {
    const OverlayPart& part = overlay.parts[i];
    if (!part.rect.contains(x, y)) continue;
    // The page's card itself does nothing: only its buttons do.
    if (part.target.kind == TargetKind::PageCard) return std::nullopt;
    return part.target;
  }
  if (overlay.modal()) return std::nullopt;
  for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    if (it->rect.contains(x, y)) return Target{TargetKind::Control, it->control};
  return std::nullopt;
}

std::string targetName(const Target& target, const NameTable& controls) {
  switch (target.kind) {
    case TargetKind::Control:
      return controls.name(target.control);
    case TargetKind::Banner:
      return "ad:banner";
    case TargetKind::PageCard:
      return "ad:content";
    case TargetKind::PageVisit:
      return "ad:visit";
    case TargetKind::PageClose:
      return "ad:content-close";
    case TargetKind::AdBody:
      return "ad:interstitial";
    case TargetKind::AdClose:
      return "ad:close";
    case TargetKind::SoundSwitch:
      return "sound:switch";
  }
  return {};
}

}  // namespace story

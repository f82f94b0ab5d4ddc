// The storyboard look: a calm picture-book sketch in each episode's palette.
#include "player/painter.h"

#include <algorithm>
#include <string>

#include "artpack/pack_files.h"
#include "engine/text.h"

namespace story {

namespace {

constexpr Rect kWholePicture{0, 0, kPictureWidth, kPictureHeight};
constexpr int kHorizon = 600;  // where the ground begins
// Where the player is: a card under the sound switch that grows with its text, down to the
// hub's places and the menu's Play at most.
constexpr int kHeaderTop = kSoundSwitch.y + kSoundSwitch.h + 10;
constexpr int kHeaderBottom = 350;
constexpr Rect kHeader{30, kHeaderTop, 480, kHeaderBottom - kHeaderTop};
constexpr Rect kMusicChip{14, kCaptionRow.y, 300, kCaptionRow.h};
constexpr Rect kStingBadge{kPictureWidth - 14 - 200, kCaptionRow.y, 200, kCaptionRow.h};
constexpr Rect kNotice{kHeader.x, kHeaderTop, kHeader.w, 150};  // over where the player is
constexpr Rect kFrameNumber{14, kBannerHeight + 4, 200, 30};    // clear of every control
constexpr Colour kInk = 0x1a1a1a;

// Gives null when the storyboard says nothing about a control, which controls() must handle. The
// pointer leads into view.controls, so it lasts no longer than the view.
const ControlView* viewOf(const FrameView& view, ControlId control) {
  for (const ControlView& c : view.controls)
    if (c.control == control) return &c;
  return nullptr;
}

// Weighted brightness, with weights that add up to 1000, so the sum is compared with 128 * 1000
// and needs no division. 0xffd166 gives 76245 + 122683 + 11628 = 210556, above 128000, so it is
// light.
bool isDark(Colour c) {
  const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
  return r * 299 + g * 587 + b * 114 < 128 * 1000;
}

// The sky's soft bands towards the horizon: the colour of band 0 (the top) to 5.
constexpr int kSkyBands = 6;
Colour skyBand(const Palette& p, int band) {
  return mixColour(p.sky, p.ground, band * 0.06);
}

// The bare sky again over `r` (within the sky), band by band: what the backdrop drew there,
// stars and all, is gone.
void clearSky(Canvas& canvas, const Palette& p, const Rect& r) {
  for (int band = 0; band < kSkyBands; ++band) {
    const int top = std::max(r.y, band * kHorizon / kSkyBands);
    const int bottom = std::min(r.y + r.h, (band + 1) * kHorizon / kSkyBands);
    if (bottom > top) canvas.fill(Rect{r.x, top, r.w, bottom - top}, skyBand(p, band));
  }
}

// A few fixed "random" spots, the same on every frame so nothing flickers.
int spot(int i, int range) {
  // Unsigned arithmetic makes the product wrap instead of overflowing, and the shift drops the low
  // eight bits. With 32-bit unsigned, spot(1, 480) is 10368889 % 480 = 409, and spot(0, range) is
  // 0 for every range. The range must be above zero.
  return static_cast<int>((static_cast<unsigned>(i) * 2654435761u >> 8) %
                          static_cast<unsigned>(range));
}

}  // namespace

// The controls' names are the storyboard's business: the painter shows only their labels.
Painter::Painter(const Storyboard& storyboard, const NameTable&, PaintOptions options)
    : storyboard_(storyboard), options_(options) {}

void Painter::paint(Canvas& canvas, const ScreenState& screen, std::vector<DrawnText>* texts) {
  texts_ = texts;
  const FrameView view = storyboard_.describe(screen.frame);
  palette_ = view.palette;
  const bool picture = canvas.picture(framePictureName(screen.frame), kWholePicture);
  if (!picture) {
    backdrop(canvas, view);
    header(canvas, view, screen);
  }
  controls(canvas, view, screen, picture);
  if (options_.captions) captions(canvas, screen);
  if (!screen.notice.empty()) notice(canvas, screen.notice);
  if (options_.showFrames)
    drawText(canvas, "frame " + decimal(screen.frame), kFrameNumber,
             {kMinTextSize, kMinTextSize, 0xffffff, false, Align::Left, true}, texts_);
  ads(canvas, screen);
  texts_ = nullptr;
}

// Shadows are drawn opaque, in a darker shade of what lies under them: blending costs a
// software renderer a pass over every pixel.
Colour Painter::shadowAt(const Rect& r) const {
  // The middle of the rectangle decides. A box at y 470, 90 high, has its middle at 515 and gets a
  // sky shadow; one at y 590, 70 high, has it at 625 and gets a ground shadow.
  const bool sky = r.y + r.h / 2 < kHorizon;
  return mixColour(sky ? palette_.sky : palette_.ground, 0x000000, 0.3);
}

void Painter::backdrop(Canvas& canvas, const FrameView& view) {
  const Palette& p = view.palette;
  // The sky in soft bands towards the horizon, then the ground.
  for (int band = 0; band < kSkyBands; ++band) {
    const int top = band * kHorizon / kSkyBands;
    canvas.fill(Rect{0, top, kPictureWidth, kHorizon / kSkyBands + 1}, skyBand(p, band));
  }
  canvas.fill(Rect{0, kHorizon, kPictureWidth, kPictureHeight - kHorizon}, p.ground);
  canvas.fill(Rect{0, kHorizon, kPictureWidth, 4}, mixColour(p.ground, p.accent, 0.35));
  const Colour shade = mixColour(p.sky, 0x000000, 0.35);
  const Colour light = mixColour(p.accent, 0xffffff, 0.35);
  const std::string& b = view.backdrop;
  if (b == "night" || b == "stage") {
    for (int i = 0; i < 40; ++i)
      canvas.fill(Rect{spot(i, kPictureWidth), kBannerHeight + spot(i + 97, 480), 3, 3}, light);
    if (b == "night") canvas.roundedBox(Rect{440, 450, 60, 60}, 30, light);
    if (b == "stage") {
      for (int x = 0; x < 90; x += 18) {
        canvas.fill(Rect{x, kBannerHeight, 14, kHorizon - kBannerHeight}, shade);
        canvas.fill(Rect{kPictureWidth - x - 14, kBannerHeight, 14, kHorizon - kBannerHeight},
                    shade);
      }
      // The stage's boards, across the whole floor: nothing on it that could pass for a button.
      for (int y = kHorizon + 36; y < kPictureHeight; y += 44)
        canvas.fill(Rect{0, y, kPictureWidth, 3}, mixColour(p.ground, 0x000000, 0.18));
    }
  } else if (b == "classroom") {
    canvas.fill(Rect{0, kBannerHeight, kPictureWidth, kHorizon - kBannerHeight},
                mixColour(p.sky, 0xffffff, 0.08));
    canvas.fill(Rect{60, 380, 420, 170}, mixColour(p.ground, 0x000000, 0.45));  // the board
    canvas.fill(Rect{60, 550, 420, 8}, mixColour(p.ground, 0xffffff, 0.3));
    for (int i = 0; i < 3; ++i) canvas.fill(Rect{90 + i * 130, 660, 100, 40}, shade);  // desks
  } else if (b == "corridor") {
    for (int i = 0; i < 4; ++i) {
      const Rect door{40 + i * 125, 400, 80, 200};
      canvas.fill(door, shade);
      canvas.fill(Rect{door.x + 10, door.y + 20, 60, 50}, light);
    }
  } else if (b == "rooftop" || b == "street") {
    for (int i = 0; i < 9; ++i) {
      const int h = 80 + spot(i, 160);
      const Rect house{i * 62, kHorizon - h, 56, h};
      canvas.fill(house, shade);
      for (int w = 0; w < h / 40; ++w)
        canvas.fill(Rect{house.x + 12, house.y + 14 + w * 40, 12, 14},
                    spot(i * 7 + w, 3) ? light : shade);
    }
    if (b == "rooftop")
      for (int x = 0; x < kPictureWidth; x += 36) canvas.fill(Rect{x, 640, 6, 70}, shade);
  } else {
    // The school across the yard: a long building, its roof and lit windows, and a tree.
    const Rect school{50, 400, 440, 200};
    canvas.fill(school, shade);
    canvas.fill(Rect{school.x - 10, school.y - 14, school.w + 20, 14},
                mixColour(shade, 0x000000, 0.3));
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 7; ++col)
        canvas.fill(Rect{school.x + 22 + col * 60, school.y + 22 + row * 58, 34, 30},
                    spot(row * 7 + col, 4) ? light : mixColour(shade, light, 0.3));
    canvas.fill(Rect{470, 520, 16, 90}, mixColour(p.ground, 0x000000, 0.4));
    canvas.roundedBox(Rect{430, 440, 96, 100}, 48, mixColour(p.ground, p.accent, 0.25));
  }
}

void Painter::header(Canvas& canvas, const FrameView& view, const ScreenState& screen) {
  const Palette& p = view.palette;
  // A card of paper in the sky's own tint: light on a light sky, dark on a night sky.
  const Colour card = mixColour(p.sky, isDark(p.sky) ? 0x000000 : 0xffffff, 0.72);
  const Colour ink = isDark(card) ? 0xf5f1e6 : mixColour(p.ink, 0x000000, 0.2);
  const Colour title = isDark(card) ? p.accent : mixColour(p.accent, p.ink, 0.3);
  const std::string_view what = screen.what.empty() ? std::string_view(view.what) : screen.what;
  const TextStyle whereStyle{30, kMinTextSize, title, true, Align::Centre, true};
  const TextStyle whatStyle{24, kMinTextSize, ink, false, Align::Centre, true};
  const TextStyle positionStyle{20,    kMinTextSize,  mixColour(ink, card, 0.3),
                                false, Align::Centre, true};
  // Each text takes the lines it needs (up to a few) before anything shrinks; the card is as
  // tall as they are.
  const int width = kHeader.w - 32;
  const auto height = [&](std::string_view text, const TextStyle& style, int lines) {
    const int line = canvas.measure("Ag", style.size, style.bold).h;
    const FittedText fit = fitText(canvas, text, width, line * lines, style);
    return fit.lineHeight * static_cast<int>(fit.lines.size());
  };
  const bool bar = screen.playing;
  const int whereH = height(view.where, whereStyle, 2);
  const int whatH = height(what, whatStyle, 3);
  const int belowH = bar ? 16 : view.position.empty() ? 0 : height(view.position, positionStyle, 1);
  const int cardH = std::min(kHeader.h, 12 + whereH + 10 + whatH + (belowH ? 8 + belowH : 0) + 12);
  const Rect cardRect{kHeader.x, kHeader.y, kHeader.w, cardH};
  canvas.roundedBox(Rect{cardRect.x + 3, cardRect.y + 4, cardRect.w, cardRect.h}, 18,
                    shadowAt(cardRect));
  canvas.roundedBox(cardRect, 18, card);
  int y = cardRect.y + 12;
  drawText(canvas, view.where, Rect{kHeader.x + 16, y, width, whereH}, whereStyle, texts_);
  y += whereH + 4;
  canvas.fill(Rect{kHeader.x + 18, y, kHeader.w - 36, 2}, p.accent);
  y += 6;
  drawText(canvas, what, Rect{kHeader.x + 16, y, width, whatH}, whatStyle, texts_);
  y += whatH + 8;
  if (bar) {
    // The segment's progress: a bar that only grows within a segment.
    const Rect track{kHeader.x + 40, y + 4, kHeader.w - 80, 8};
    canvas.roundedBox(track, 4, mixColour(card, ink, 0.2));
    const int done = static_cast<int>(track.w * std::clamp(screen.progress, 0.0, 1.0));
    if (done > 0)
      canvas.roundedBox(Rect{track.x, track.y, std::max(done, 8), track.h}, 4, p.accent);
  } else if (belowH) {
    drawText(canvas, view.position, Rect{kHeader.x + 16, y, width, belowH}, positionStyle, texts_);
  }
  if (view.kind == ScreenKind::TitleSequence || view.kind == ScreenKind::MainMenu) {
    const Rect bigTitle{30, cardRect.y + cardRect.h + 12, 480, 90};
    const TextStyle titleStyle{56, kMinTextSize, p.ink, true, Align::Centre, true};
    // A clear sky behind the letters: a star between them read as a dot on a letter ("Schöol").
    const FittedText fit = fitText(canvas, "School Story", bigTitle.w, bigTitle.h, titleStyle);
    if (!fit.lines.empty()) {
      constexpr int kMargin = 6;
      const int w = fit.sizes.front().w, h = fit.lineHeight;
      clearSky(canvas, p,
               Rect{bigTitle.x + (bigTitle.w - w) / 2 - kMargin,
                    bigTitle.y + (bigTitle.h - h) / 2 - kMargin, w + 2 * kMargin, h + 2 * kMargin});
    }
    drawText(canvas, "School Story", bigTitle, titleStyle, texts_);
  }
}

void Painter::button(Canvas& canvas, const Rect& r, std::string_view label, Colour face,
                     bool pressed, int textSize) {
  const int sink = pressed ? 3 : 0;
  const int radius = std::min(16, std::min(r.w, r.h) / 3);
  if (!pressed) canvas.roundedBox(Rect{r.x + 3, r.y + 4, r.w - 3, r.h - 4}, radius, shadowAt(r));
  const Rect body{r.x + sink, r.y + sink, r.w - 3, r.h - 4};
  canvas.roundedBox(body, radius, mixColour(face, 0x000000, 0.45));
  const Rect inner{body.x + 2, body.y + 2, body.w - 4, body.h - 4};
  canvas.roundedBox(inner, std::max(radius - 2, 0),
                    pressed ? mixColour(face, 0x000000, 0.25) : face);
  drawText(canvas, label, Rect{inner.x + 8, inner.y + 4, inner.w - 16, inner.h - 8},
           {textSize, kMinTextSize, kInk, true, Align::Centre, true}, texts_);
}

void Painter::controls(Canvas& canvas, const FrameView& view, const ScreenState& screen,
                       bool picture) {
  for (const PlacedControl& placed : screen.controls) {
    const bool down =
        screen.pressed && *screen.pressed == Target{TargetKind::Control, placed.control};
    if (picture) {  // the art pack draws its controls; only the pressed look is ours
      if (down) canvas.fill(placed.rect, 0x000000, 110);
      continue;
    }
    const ControlView* c = viewOf(view, placed.control);
    const ControlRole role = c ? c->role : ControlRole::Story;
    std::string label = c ? c->label : std::string("Go on");
    Colour face = 0xf4f1e8;
    int size = 24;
    switch (role) {
      case ControlRole::Option:
        face = 0xe8f0ff;
        break;
      case ControlRole::Place:
        face = 0xd9f7e6;
        break;
      case ControlRole::Play:
      case ControlRole::Yes:
        face = 0xffd166;
        break;
      case ControlRole::Social:
      case ControlRole::Source:
        face = 0xc9e4ff;
        size = 20;
        break;
      case ControlRole::Restart:
        size = 22;
        break;
      default:
        break;
    }
    if (c && c->goesOn) {
      face = mixColour(view.palette.accent, 0xffffff, 0.35);
      if (role == ControlRole::Dialogue || role == ControlRole::Branch ||
          role == ControlRole::Story || role == ControlRole::Place)
        label += " \u203a";
    }
    const bool seen =
        role == ControlRole::Place && screen.visited && screen.visited(placed.control);
    if (seen) {
      face = mixColour(face, 0x808080, 0.45);
      label = visitedLabel(label);
    }
    button(canvas, placed.rect, label, face, down, size);
  }
}

void Painter::captions(Canvas& canvas, const ScreenState& screen) {
  const LiveSound* music = nullptr;
  const LiveSound* sting = nullptr;
  for (const LiveSound& s : screen.sounds) {
    if (s.kind == SoundKind::Music)
      music = &s;  // the latest started shows
    else
      sting = &s;
  }
  if (music) {
    canvas.roundedBox(kMusicChip, 22, mixColour(palette_.ground, 0x000000, 0.65));
    drawText(canvas, music->caption,
             Rect{kMusicChip.x + 14, kMusicChip.y + 4, kMusicChip.w - 28, kMusicChip.h - 8},
             {22, kMinTextSize, 0xffffff, false, Align::Left, true}, texts_);
  }
  if (!sting) return;
  const Rect& b = kStingBadge;
  // A sting off a branch is a plain chime: neither green nor red, since it answers nothing.
  Colour face = 0xd8e4f0, ink = 0x1a2a3a;
  if (sting->kind == SoundKind::Correct) {
    face = 0x1e824c;  // deep enough for white letters (4.8 to 1)
    ink = 0xffffff;
  } else if (sting->kind == SoundKind::Wrong) {
    face = 0xe8a0a0;
    ink = 0x5a1a1a;
  } else if (sting->kind == SoundKind::Bell) {
    face = 0xffe08a;
    ink = 0x4a3a00;
  }
  canvas.roundedBox(b, 22, face);
  Rect label{b.x + 12, b.y + 4, b.w - 24, b.h - 8};
  if (sting->kind == SoundKind::Bell) {
    // A bell drawn: dome, rim and clapper.
    canvas.roundedBox(Rect{b.x + 18, b.y + 8, 28, 28}, 13, ink);
    canvas.fill(Rect{b.x + 14, b.y + 30, 36, 6}, ink);
    canvas.roundedBox(Rect{b.x + 28, b.y + 36, 8, 8}, 4, ink);
    label = Rect{b.x + 58, b.y + 4, b.w - 70, b.h - 8};
  }
  drawText(canvas, sting->caption, label, {24, kMinTextSize, ink, true, Align::Centre, true},
           texts_);
}

// The sound switch, drawn as the banner is: the house's yellow, a speaker, and whether it is on.
void Painter::soundSwitch(Canvas& canvas, const Rect& r, bool on, bool pressed) {
  canvas.roundedBox(r, 12, 0xffcc4d);
  canvas.fill(Rect{r.x + 8, r.y + r.h - 3, r.w - 16, 3}, 0xb8860b);
  const int cx = r.x + 16, cy = r.y + 24;
  canvas.fill(Rect{cx, cy - 7, 9, 14}, kInk);  // the speaker's body
  for (int i = 0; i < 10; ++i) canvas.fill(Rect{cx + 9 + i, cy - 7 - i, 1, 14 + 2 * i}, kInk);
  if (on) {
    canvas.fill(Rect{cx + 24, cy - 6, 3, 12}, kInk);  // the sound coming out
    canvas.fill(Rect{cx + 31, cy - 11, 3, 22}, kInk);
  } else {
    drawText(canvas, "\u00d7", Rect{cx + 20, cy - 14, 20, 28}, {26, kMinTextSize, kInk, true},
             texts_);
  }
  drawText(canvas, on ? "on" : "off", Rect{r.x + 4, r.y + 42, r.w - 8, 26},
           {20, kMinTextSize, kInk, true}, texts_);
  if (pressed) canvas.fill(r, 0x000000, 80);
}

void Painter::notice(Canvas& canvas, std::string_view text) {
  canvas.roundedBox(Rect{kNotice.x + 3, kNotice.y + 5, kNotice.w, kNotice.h}, 24,
                    shadowAt(kNotice));
  canvas.roundedBox(kNotice, 24, 0xfff8e1, 245);
  drawText(canvas, text, Rect{kNotice.x + 20, kNotice.y + 10, kNotice.w - 40, kNotice.h - 20},
           {32, kMinTextSize, kInk, true, Align::Centre, true}, texts_);
}

void Painter::ads(Canvas& canvas, const ScreenState& screen) {
  const auto pressed = [&](TargetKind kind) {
    return screen.pressed && screen.pressed->kind == kind;
  };
  for (const OverlayPart& part : screen.overlay.parts) {
    const Rect& r = part.rect;
    switch (part.target.kind) {
      case TargetKind::Banner:
        if (!canvas.picture("ads/banner.png", r)) {
          canvas.fill(r, 0xffcc4d);
          canvas.fill(Rect{r.x, r.y + r.h - 3, r.w, 3}, 0xb8860b);
          canvas.roundedBox(Rect{10, 12, 50, 30}, 6, kInk);
          drawText(canvas, "AD", Rect{10, 12, 50, 30}, {kMinTextSize, kMinTextSize, 0xffcc4d, true},
                   texts_);
          drawText(canvas, "More stories from the maker", Rect{70, 6, r.w - 80, 40},
                   {24, kMinTextSize, kInk, true}, texts_);
          drawText(canvas, "House ad: tap to see them", Rect{70, 48, r.w - 80, 30},
                   {kMinTextSize, kMinTextSize, 0x3a3a3a, false}, texts_);
        }
        if (pressed(TargetKind::Banner)) canvas.fill(r, 0x000000, 80);
        break;
      case TargetKind::PageCard:
        canvas.fill(kWholePicture, 0x000000, 150);
        canvas.roundedBox(r, 20, 0xfff8e1);
        drawText(canvas, "More from the maker", Rect{r.x + 20, r.y + 70, r.w - 40, 60},
                 {32, kMinTextSize, kInk, true}, texts_);
        drawText(canvas, "Stories, news and the next episode on the maker's page.",
                 Rect{r.x + 30, r.y + 140, r.w - 60, 120}, {22, kMinTextSize, 0x3a3a3a, false},
                 texts_);
        break;
      case TargetKind::PageVisit:
        button(canvas, r, "Visit the page", 0xffd166, pressed(TargetKind::PageVisit), 24);
        break;
      case TargetKind::PageClose:
        button(canvas, r, "\u00d7", 0xe0e0e0, pressed(TargetKind::PageClose), 30);
        break;
      case TargetKind::AdBody:
        if (!canvas.picture("ads/interstitial.png", r)) {
          canvas.fill(r, 0x10233f);
          canvas.fill(Rect{0, 300, kPictureWidth, 300}, 0x1b3a66);
          drawText(canvas, "House ad", Rect{40, 110, 460, 40}, {22, kMinTextSize, 0xffcc4d, true},
                   texts_);
          drawText(canvas, "Enjoying School Story?", Rect{30, 340, 480, 70},
                   {36, kMinTextSize, 0xffffff, true}, texts_);
          drawText(canvas, "The maker has more stories. Tap anywhere to visit their page.",
                   Rect{40, 420, 460, 110}, {24, kMinTextSize, 0xd0e0ff, false}, texts_);
          drawText(canvas, "The story goes on underneath.", Rect{40, 690, 460, 40},
                   {20, kMinTextSize, 0x90a8d0, false}, texts_);
        }
        if (pressed(TargetKind::AdBody)) canvas.fill(r, 0x000000, 60);
        break;
      case TargetKind::AdClose:
        button(canvas, r, "\u00d7", 0xe0e0e0, pressed(TargetKind::AdClose), 30);
        break;
      case TargetKind::SoundSwitch:
        soundSwitch(canvas, r, screen.soundOn.value_or(true), pressed(TargetKind::SoundSwitch));
        break;
      case TargetKind::Control:
        break;
    }
  }
}

}  // namespace story

// The story in a window: a portrait 9:16 picture that scales and letterboxes, storyboard art or
// the art pack's pictures, buttons by role, taps, the 24 fps clock, house ads and key presses.
//
// Implements: the timeline player with display (draws each frame, delivers taps by name, plays
// segments by deadlines and waits for events on a held frame), the house-ad screen, key-down
// delivery and exit. Does not: animate within a frame or draw the art pack's controls itself.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/posix/xdg_link_opener.h"
#include "hosts/sdl/mixer_sound.h"
#include "hosts/sdl/window.h"
#include "player/frame_clock.h"
#include "player/house_ads.h"
#include "player/placement.h"
#include "player/storyboard.h"
#include "shell/key_handlers.h"
#include "shell/main.h"
#include "shell/stream_sinks.h"

namespace story {

namespace {

constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

std::int64_t nanos(SteadyTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::int64_t cpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

SDL_Color rgb(std::uint32_t c, Uint8 a = 255) {
  return SDL_Color{static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c),
                   a};
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, double t) {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double x = ((a >> shift) & 0xff) * (1 - t) + ((b >> shift) & 0xff) * t;
    out |= static_cast<std::uint32_t>(std::lround(x)) << shift;
  }
  return out;
}

struct Texture {
  SDL_Texture* texture = nullptr;
  int w = 0, h = 0;
};

// What a press can land on: a control, or a part of a house ad.
struct Target {
  enum Kind { Control, Banner, ContentVisit, ContentClose, AdBody, AdClose } kind = Control;
  ControlId control = 0;
  bool operator==(const Target&) const = default;
};

enum class Align { Left, Centre, Right };

// Everything the window adapter holds.
struct Window final : HouseAdScreen {
  const SceneTable& table;
  const PlayerOptions& options;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  Viewport view;
  double pixelsPerPoint = 1;
  Storyboard storyboard;
  LayoutFile layout;
  TTF_Font* regular = nullptr;  // one face each, sized for each text drawn
  TTF_Font* bold = nullptr;
  std::map<std::string, Texture> texts;
  std::map<Frame, Texture> pictures;    // the art pack's, a few at a time
  std::list<Frame> pictureOrder;        // least recently drawn first
  std::vector<std::int8_t> hasPicture;  // by frame: -1 unknown, 0 none, 1 present
  Texture banner, interstitial;         // from assets/ads, when present
  bool dirty = true;
  PressTracker<Target> press;
  bool pressInside = false;  // the pointer is still over what it pressed
  std::vector<PlacedControl> placed;
  Frame placedFor = -1;
  HouseAdClient* ads = nullptr;
  int logFd = -1;
  std::string lastTargets;
  Warnings& warnings;

  Window(const SceneTable& t, const PlayerOptions& o, Warnings& w)
      : table(t),
        options(o),
        storyboard(t, builtinPresentation()),
        hasPicture(static_cast<std::size_t>(t.lastFrame()) + 1, -1),
        warnings(w) {}

  ~Window() override {
    clearTextures();
    if (regular) TTF_CloseFont(regular);
    if (bold) TTF_CloseFont(bold);
    if (banner.texture) SDL_DestroyTexture(banner.texture);
    if (interstitial.texture) SDL_DestroyTexture(interstitial.texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (logFd >= 0) ::close(logFd);
  }

  void clearTextures() {
    for (auto& [key, t] : texts) SDL_DestroyTexture(t.texture);
    texts.clear();
    for (auto& [f, t] : pictures) SDL_DestroyTexture(t.texture);
    pictures.clear();
    pictureOrder.clear();
  }

  void resized() {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    pixelsPerPoint = ww > 0 ? static_cast<double>(ow) / ww : 1;
    const Viewport next = fitPicture(ow, oh);
    if (next.scale != view.scale) {
      for (auto& [key, t] : texts) SDL_DestroyTexture(t.texture);
      texts.clear();
    }
    view = next;
    dirty = true;
  }

  // ---- drawing -------------------------------------------------------------------------

  void openFonts() {
    regular = TTF_OpenFont(kFontRegular, 16);
    bold = TTF_OpenFont(kFontBold, 16);
    if (!regular || !bold)
      warnings.warn(std::string("cannot open the DejaVu Sans fonts (") + TTF_GetError() +
                    "); drawing without text");
  }

  TTF_Font* font(bool isBold, int logicalSize) {
    TTF_Font* f = isBold ? bold : regular;
    if (!f) return nullptr;
    const int px = std::max(6, static_cast<int>(std::lround(logicalSize * view.scale)));
    TTF_SetFontSize(f, px);
    return f;
  }

  const Texture* text(const std::string& s, int size, std::uint32_t colour, bool bold) {
    if (s.empty()) return nullptr;
    const std::string key =
        s + '\x1f' + std::to_string(size) + '\x1f' + std::to_string(colour) + (bold ? "b" : "r");
    if (auto it = texts.find(key); it != texts.end()) return &it->second;
    TTF_Font* f = font(bold, size);
    if (!f) return nullptr;
    SDL_Surface* surface = TTF_RenderUTF8_Blended(f, s.c_str(), rgb(colour));
    if (!surface) return nullptr;
    Texture t{SDL_CreateTextureFromSurface(renderer, surface), surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (!t.texture) return nullptr;
    if (texts.size() > 300) {  // frame numbers of a long segment: start the cache afresh
      for (auto& [k, old] : texts) SDL_DestroyTexture(old.texture);
      texts.clear();
    }
    return &texts.emplace(key, t).first->second;
  }

  // Text at a point of the picture: x is the left, centre or right edge, y the top.
  void drawText(const std::string& s, int size, std::uint32_t colour, bool bold, int x, int y,
                Align align) {
    const Texture* t = text(s, size, colour, bold);
    if (!t) return;
    const Rect at = view.toWindow(Rect{x, y, 0, 0});
    SDL_Rect dst{at.x, at.y, t->w, t->h};
    if (align == Align::Centre) dst.x -= t->w / 2;
    if (align == Align::Right) dst.x -= t->w;
    SDL_RenderCopy(renderer, t->texture, nullptr, &dst);
  }

  void fill(const Rect& r, std::uint32_t colour, Uint8 alpha = 255) {
    const Rect w = view.toWindow(r);
    const SDL_Rect sr{w.x, w.y, w.w, w.h};
    const SDL_Color c = rgb(colour, alpha);
    SDL_SetRenderDrawBlendMode(renderer, alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
    SDL_RenderFillRect(renderer, &sr);
  }

  void frameRect(const Rect& r, std::uint32_t colour, int thickness) {
    fill(Rect{r.x, r.y, r.w, thickness}, colour);
    fill(Rect{r.x, r.y + r.h - thickness, r.w, thickness}, colour);
    fill(Rect{r.x, r.y, thickness, r.h}, colour);
    fill(Rect{r.x + r.w - thickness, r.y, thickness, r.h}, colour);
  }

  void button(const Rect& r, const std::string& label, std::uint32_t face, bool pressed,
              int textSize) {
    const int sink = pressed ? 3 : 0;
    if (!pressed) fill(Rect{r.x + 3, r.y + 4, r.w, r.h}, 0x000000, 90);  // shadow
    const Rect body{r.x + sink, r.y + sink, r.w, r.h};
    fill(body, pressed ? mix(face, 0x000000, 0.3) : face);
    frameRect(body, mix(face, 0x000000, 0.55), 2);
    const Texture* t = text(label, textSize, 0x1a1a1a, true);
    if (!t) return;
    const Rect w = view.toWindow(body);
    const SDL_Rect dst{w.x + (w.w - t->w) / 2, w.y + (w.h - t->h) / 2, t->w, t->h};
    SDL_RenderCopy(renderer, t->texture, nullptr, &dst);
  }

  const Texture* picture(Frame f) {
    if (f < 1 || f > table.lastFrame() || options.assets.empty()) return nullptr;
    std::int8_t& known = hasPicture[static_cast<std::size_t>(f)];
    if (known == 0) return nullptr;
    if (auto it = pictures.find(f); it != pictures.end()) {
      pictureOrder.remove(f);
      pictureOrder.push_back(f);
      return &it->second;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%04d.png", static_cast<int>(f));
    const std::filesystem::path path = options.assets / "frames" / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      known = 0;
      return nullptr;
    }
    SDL_Texture* tex = IMG_LoadTexture(renderer, path.c_str());
    if (!tex) {
      warnings.warn("cannot read " + path.string() + " (" + IMG_GetError() +
                    "); drawing the storyboard instead");
      known = 0;
      return nullptr;
    }
    known = 1;
    if (pictures.size() >= 6) {
      SDL_DestroyTexture(pictures[pictureOrder.front()].texture);
      pictures.erase(pictureOrder.front());
      pictureOrder.pop_front();
    }
    Texture t{tex, 0, 0};
    SDL_QueryTexture(tex, nullptr, nullptr, &t.w, &t.h);
    pictureOrder.push_back(f);
    return &pictures.emplace(f, t).first->second;
  }

  const std::vector<PlacedControl>& controlsOn(Frame f) {
    if (f != placedFor) {
      placed =
          placeControls(f, table.stage(f), table.controls(), storyboard.presentation(), layout);
      placedFor = f;
    }
    return placed;
  }

  bool isPressed(Target t) const { return press.pressed() == t && pressInside; }

  void drawStoryboard(Frame f, bool playing) {
    const FrameView art = storyboard.describe(f);
    fill(Rect{0, 0, kPictureWidth, kPictureHeight}, art.palette.sky);
    // A few bands so that the places look apart at a glance.
    fill(Rect{0, 820, kPictureWidth, 140}, mix(art.palette.sky, 0x000000, 0.25));
    fill(Rect{0, 816, kPictureWidth, 4}, art.palette.accent);
    const Rect panel{30, kBannerHeight + 70, 480, 170};
    fill(panel, mix(art.palette.sky, 0xffffff, 0.12));
    frameRect(panel, art.palette.accent, 3);
    drawText(art.where, 34, art.palette.accent, true, kPictureWidth / 2, panel.y + 22,
             Align::Centre);
    drawText(art.what, 24, art.palette.ink, false, kPictureWidth / 2, panel.y + 80, Align::Centre);
    drawText(art.position, 18, mix(art.palette.accent, 0xffffff, 0.5), false, kPictureWidth / 2,
             panel.y + 122, Align::Centre);
    if (f <= 81)
      drawText("School Story", 52, 0xffffff, true, kPictureWidth / 2, 330, Align::Centre);
    if (playing) {
      // The segment's progress: a marker that moves a step with every frame.
      const int x = 40 + static_cast<int>((f * 11) % 460);
      fill(Rect{40, 410, 460, 6}, mix(art.palette.sky, 0xffffff, 0.25));
      fill(Rect{x, 402, 22, 22}, art.palette.accent);
    }
  }

  void drawControls(Frame f, bool picture) {
    for (const PlacedControl& p : controlsOn(f)) {
      const Target t{Target::Control, p.control};
      const bool down = isPressed(t);
      if (picture) {  // the art pack draws its controls; only the pressed look is ours
        if (down) fill(p.rect, 0x000000, 110);
        continue;
      }
      const ControlRole role =
          storyboard.presentation().controlRole(table.controls().name(p.control));
      std::uint32_t face = 0xf4f1e8;
      if (role == ControlRole::Play || role == ControlRole::Yes) face = 0xffd166;
      if (role == ControlRole::Option) face = 0xe8f0ff;
      if (role == ControlRole::Place) face = 0xd9f7e6;
      if (role == ControlRole::Social || role == ControlRole::Source) face = 0xc9e4ff;
      const int size = role == ControlRole::Restart ? 17 : role == ControlRole::Social ? 18 : 22;
      button(p.rect, storyboard.presentation().controlLabel(table.controls().name(p.control)), face,
             down, size);
    }
  }

  Rect contentCard() const { return Rect{40, 220, 460, 520}; }
  Rect contentVisit() const { return Rect{110, 560, 320, 84}; }
  Rect closeBox(const Rect& card) const { return Rect{card.x + card.w - 62, card.y + 10, 52, 52}; }
  Rect adClose() const { return Rect{kPictureWidth - 66, 14, 52, 52}; }
  Rect bannerRect() const { return Rect{0, 0, kPictureWidth, kBannerHeight}; }

  void drawPictureTexture(const Texture& t, const Rect& r) {
    const Rect w = view.toWindow(r);
    const SDL_Rect dst{w.x, w.y, w.w, w.h};
    SDL_RenderCopy(renderer, t.texture, nullptr, &dst);
  }

  void drawAds() {
    if (ads->bannerShown()) {
      if (banner.texture) {
        drawPictureTexture(banner, bannerRect());
      } else {
        fill(bannerRect(), 0xffcc4d);
        fill(Rect{0, kBannerHeight - 3, kPictureWidth, 3}, 0xb8860b);
        fill(Rect{10, 10, 40, 22}, 0x1a1a1a);
        drawText("AD", 15, 0xffcc4d, true, 30, 12, Align::Centre);
        drawText("More stories from the maker", 22, 0x1a1a1a, true, 290, 14, Align::Centre);
        drawText("House ad: tap to see them", 16, 0x3a3a3a, false, 290, 48, Align::Centre);
      }
      if (isPressed({Target::Banner})) fill(bannerRect(), 0x000000, 80);
    }
    if (ads->bannerContentOpen()) {
      fill(Rect{0, 0, kPictureWidth, kPictureHeight}, 0x000000, 150);
      const Rect card = contentCard();
      fill(card, 0xfff8e1);
      frameRect(card, 0xb8860b, 3);
      drawText("More from the maker", 30, 0x1a1a1a, true, kPictureWidth / 2, card.y + 90,
               Align::Centre);
      drawText("Stories, news and the next episode", 20, 0x3a3a3a, false, kPictureWidth / 2,
               card.y + 150, Align::Centre);
      drawText("on the maker's page.", 20, 0x3a3a3a, false, kPictureWidth / 2, card.y + 180,
               Align::Centre);
      button(contentVisit(), "Visit the page", 0xffd166, isPressed({Target::ContentVisit}), 22);
      button(closeBox(card), "\u00d7", 0xe0e0e0, isPressed({Target::ContentClose}), 26);
    }
    if (ads->interstitialShowing()) {
      const Rect all{0, 0, kPictureWidth, kPictureHeight};
      if (interstitial.texture) {
        drawPictureTexture(interstitial, all);
      } else {
        fill(all, 0x10233f);
        fill(Rect{0, 300, kPictureWidth, 300}, 0x1b3a66);
        drawText("House ad", 20, 0xffcc4d, true, kPictureWidth / 2, 120, Align::Centre);
        drawText("Enjoying School Story?", 34, 0xffffff, true, kPictureWidth / 2, 360,
                 Align::Centre);
        drawText("The maker has more stories.", 22, 0xd0e0ff, false, kPictureWidth / 2, 430,
                 Align::Centre);
        drawText("Tap anywhere to visit their page.", 22, 0xd0e0ff, false, kPictureWidth / 2, 470,
                 Align::Centre);
        drawText("The story goes on underneath.", 18, 0x90a8d0, false, kPictureWidth / 2, 700,
                 Align::Centre);
      }
      if (isPressed({Target::AdBody})) fill(all, 0x000000, 60);
      button(adClose(), "\u00d7", 0xe0e0e0, isPressed({Target::AdClose}), 26);
    }
  }

  // Draws the texts of the house ads' pages once, so that showing them later costs no frame.
  void warmUp() {
    text("House ad", 20, 0xffcc4d, true);
    text("Enjoying School Story?", 34, 0xffffff, true);
    text("The maker has more stories.", 22, 0xd0e0ff, false);
    text("Tap anywhere to visit their page.", 22, 0xd0e0ff, false);
    text("The story goes on underneath.", 18, 0x90a8d0, false);
    text("More from the maker", 30, 0x1a1a1a, true);
    text("Stories, news and the next episode", 20, 0x3a3a3a, false);
    text("on the maker's page.", 20, 0x3a3a3a, false);
    text("Visit the page", 22, 0x1a1a1a, true);
    text("\u00d7", 26, 0x1a1a1a, true);
  }

  void render(Frame f, bool playing) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    if (view.picture.w < ow || view.picture.h < oh) SDL_RenderClear(renderer);  // the bars
    const Texture* pic = picture(f);
    if (pic) {
      drawPictureTexture(*pic, Rect{0, 0, kPictureWidth, kPictureHeight});
    } else {
      drawStoryboard(f, playing);
    }
    drawControls(f, pic != nullptr);
    if (!pic)
      drawText("frame " + std::to_string(f), 16, 0xffffff, false, kPictureWidth - 14,
               kBannerHeight + 14, Align::Right);
    drawAds();
    SDL_RenderPresent(renderer);
    dirty = false;
  }

  // ---- input ---------------------------------------------------------------------------

  std::optional<Target> targetAt(int pointX, int pointY, Frame f) {
    int px = 0, py = 0;
    view.toPicture(static_cast<int>(pointX * pixelsPerPoint),
                   static_cast<int>(pointY * pixelsPerPoint), &px, &py);
    if (ads->interstitialShowing()) {
      if (adClose().contains(px, py)) return Target{Target::AdClose};
      return Target{Target::AdBody};  // it covers everything
    }
    if (ads->bannerContentOpen()) {
      if (closeBox(contentCard()).contains(px, py)) return Target{Target::ContentClose};
      if (contentVisit().contains(px, py)) return Target{Target::ContentVisit};
      return std::nullopt;
    }
    if (ads->bannerShown() && bannerRect().contains(px, py)) return Target{Target::Banner};
    const auto& controls = controlsOn(f);
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
      if (it->rect.contains(px, py)) return Target{Target::Control, it->control};
    return std::nullopt;
  }

  // ---- the frame log (measurements and the window test) -------------------------------

  void logLine(const std::string& line) {
    if (logFd < 0) return;
    const std::string l = line + '\n';
    [[maybe_unused]] const ssize_t n = ::write(logFd, l.data(), l.size());
  }

  void logTargets(Frame f) {
    if (logFd < 0) return;
    std::string where;
    const auto add = [&](const std::string& name, const Rect& r) {
      const Rect w = view.toWindow(r);
      const auto pt = [&](int v) { return std::to_string(static_cast<int>(v / pixelsPerPoint)); };
      where += " " + name + ":" + pt(w.x) + "," + pt(w.y) + "," + pt(w.w) + "," + pt(w.h);
    };
    if (ads->interstitialShowing()) {
      add("ad:close", adClose());
      add("ad:body", Rect{0, 0, kPictureWidth, kPictureHeight});
    } else if (ads->bannerContentOpen()) {
      add("ad:content-close", closeBox(contentCard()));
      add("ad:visit", contentVisit());
    } else {
      if (ads->bannerShown()) add("ad:banner", bannerRect());
      for (const PlacedControl& p : controlsOn(f)) add(table.controls().name(p.control), p.rect);
    }
    if (where != lastTargets) logLine("targets " + std::to_string(f) + where);
    lastTargets = where;
  }

  // ---- HouseAdScreen -------------------------------------------------------------------

  std::optional<std::string> prepare(HouseAd ad) override {
    const char* file = ad == HouseAd::Banner ? "banner.png" : "interstitial.png";
    Texture& t = ad == HouseAd::Banner ? banner : interstitial;
    if (options.assets.empty()) return std::nullopt;
    const std::filesystem::path path = options.assets / "ads" / file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;  // the generated one
    t.texture = IMG_LoadTexture(renderer, path.c_str());
    if (!t.texture) {  // like a broken frame picture: one warning, then the generated ad
      warnings.warn("cannot read " + path.string() + " (" + IMG_GetError() +
                    "); drawing the house ad instead");
      return std::nullopt;
    }
    SDL_QueryTexture(t.texture, nullptr, nullptr, &t.w, &t.h);
    return std::nullopt;
  }
  void adsChanged() override { dirty = true; }
};

// A graphics device to render with (a DRM node), or a renderer chosen by hand.
bool graphicsDevice() {
  if (std::getenv("SDL_RENDER_DRIVER")) return true;
  std::error_code ec;
  if (!std::filesystem::is_directory("/dev/dri", ec)) return false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
  }
  return false;
}

// An OpenGL renderer on a software rasteriser (as under Xvfb, or without a graphics driver).
bool softwareGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::string_view(info.name).rfind("opengl", 0))
    return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  const unsigned char* name = getString(0x1F01);  // GL_RENDERER
  const std::string_view r = name ? reinterpret_cast<const char*>(name) : "";
  return r.find("llvmpipe") != r.npos || r.find("softpipe") != r.npos ||
         r.find("Software") != r.npos;
}

}  // namespace

std::optional<int> runWindow(const SceneTable& table, const Settings& settings,
                             CheckpointStore& store, const PlayerOptions& options,
                             std::string* whyNot) {
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // touches arrive as left-button presses
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!chosen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    *whyNot = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return std::nullopt;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *whyNot = SDL_GetError();
    return std::nullopt;
  }
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!chosen && (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
    *whyNot = "no display, only SDL's " + std::string(driver) + " video driver";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::nullopt;
  }
  StreamWarnings warnings(std::cerr);
  auto window = std::make_unique<Window>(table, options, warnings);
  Window& w = *window;
  w.window = SDL_CreateWindow("school-story", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              kPictureWidth, kPictureHeight,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (w.window && !graphicsDevice()) {
    // Nothing to accelerate with: SDL's own software renderer, straight to the window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (w.window && !w.renderer)
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
  if (w.renderer && softwareGl(w.renderer)) {
    // OpenGL drawn by the processor costs more than SDL's own software renderer.
    SDL_DestroyRenderer(w.renderer);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (w.window && !w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
  if (!w.window || !w.renderer) {
    *whyNot = SDL_GetError();
    window.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return std::nullopt;
  }
  TTF_Init();
  IMG_Init(IMG_INIT_PNG);
  w.openFonts();
  if (!options.frameLog.empty()) {
    w.logFd = ::open(options.frameLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (w.logFd < 0) warnings.warn("cannot write the frame log " + options.frameLog);
  }
  if (!options.assets.empty()) {
    const std::filesystem::path layoutPath = options.assets / "layout.txt";
    std::error_code ec;
    if (std::filesystem::is_regular_file(layoutPath, ec)) {
      std::string text;
      if (FILE* f = std::fopen(layoutPath.c_str(), "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
      }
      w.layout = LayoutFile::parse(text, layoutPath.string(), warnings);
    }
  }
  w.resized();

  int status = 0;
  {
    SdlSoundPlayer sound(
        options.assets.empty() ? std::filesystem::path() : options.assets / "sounds", warnings);
    XdgLinkOpener links(warnings);
    HouseAdClient ads(w, links, advertiserUrl(settings));
    w.ads = &ads;
    KeyHandlers app;
    StreamDebugLog log(std::cerr);
    StreamTrace trace(std::cerr);
    Main main(
        table, settings,
        Platform{sound, store, ads, links, app, log, warnings, options.trace ? &trace : nullptr});
    Playhead& playhead = main.playhead();
    FrameClock clock(kFrameRate);
    // The frame log: "present FRAME TIME_NS CPU_NS DRAW_NS" for each picture put on screen.
    const auto present = [&] {
      const SteadyTime begin = std::chrono::steady_clock::now();
      w.render(playhead.current(), playhead.playing());
      const SteadyTime end = std::chrono::steady_clock::now();
      w.logLine("present " + std::to_string(playhead.current()) + " " + std::to_string(nanos(end)) +
                " " + std::to_string(cpuNanos()) + " " + std::to_string(nanos(end) - nanos(begin)));
      w.logTargets(playhead.current());
    };

    main.enterFirstFrame();
    if (playhead.playing()) clock.startSegment(std::chrono::steady_clock::now());
    present();
    sound.open();  // after the first frame is up; a cue before it opens the device itself
    w.warmUp();

    bool quit = false;
    // A tap that moved the playhead into a play starts a new segment clock from now.
    const auto afterMove = [&](Frame before, bool wasPlaying) {
      if (playhead.playing() && (playhead.current() != before || !wasPlaying))
        clock.startSegment(std::chrono::steady_clock::now());
      w.dirty = true;
    };
    const auto handle = [&](const SDL_Event& e) {
      switch (e.type) {
        case SDL_QUIT:
          if (options.trace) trace.traceLine("exit");
          quit = true;
          break;
        case SDL_KEYDOWN:
          app.pressKey();
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_RESIZED)
            w.resized();
          w.dirty = true;
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          w.clearTextures();
          w.dirty = true;
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button != SDL_BUTTON_LEFT) break;
          w.press.press(w.targetAt(e.button.x, e.button.y, playhead.current()));
          w.pressInside = true;
          w.dirty = true;
          break;
        case SDL_MOUSEMOTION:
          if (w.press.pressed()) {
            const bool inside =
                w.targetAt(e.motion.x, e.motion.y, playhead.current()) == w.press.pressed();
            if (inside != w.pressInside) w.dirty = true;
            w.pressInside = inside;
          }
          break;
        case SDL_MOUSEBUTTONUP: {
          if (e.button.button != SDL_BUTTON_LEFT) break;
          const auto tapped =
              w.press.release(w.targetAt(e.button.x, e.button.y, playhead.current()));
          w.pressInside = false;
          w.dirty = true;
          if (!tapped) break;
          w.logLine("tap " + std::to_string(nanos(std::chrono::steady_clock::now())));
          switch (tapped->kind) {
            case Target::Control: {
              const Frame before = playhead.current();
              const bool wasPlaying = playhead.playing();
              playhead.tap(tapped->control);
              afterMove(before, wasPlaying);
              break;
            }
            case Target::Banner:
              ads.tapBanner();
              break;
            case Target::ContentVisit:
              ads.tapBannerContent();
              break;
            case Target::ContentClose:
              ads.closeBannerContent();
              break;
            case Target::AdBody:
              ads.tapInterstitial();
              break;
            case Target::AdClose:
              ads.closeInterstitial();
              break;
          }
          break;
        }
        default:
          break;
      }
    };

    while (!quit && !app.exited()) {
      std::optional<SteadyTime> wake;
      if (playhead.playing()) wake = clock.nextDeadline();
      if (auto due = ads.nextDue(); due && (!wake || *due < *wake)) wake = due;
      SDL_Event e;
      bool got = false;
      if (wake) {
        const auto left = *wake - std::chrono::steady_clock::now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        got = SDL_WaitEventTimeout(&e, static_cast<int>(std::max<std::int64_t>(0, ms))) == 1;
      } else {
        got = SDL_WaitEvent(&e) == 1;  // a held frame sleeps here until something happens
      }
      if (got) {
        handle(e);
        while (!quit && !app.exited() && SDL_PollEvent(&e)) handle(e);
      }
      if (quit || app.exited()) break;
      ads.deliverDue();
      if (app.exited()) break;
      if (playhead.playing()) {
        // Every frame that is due is entered (its entry may matter) and the last one drawn.
        const std::int64_t due = clock.due(std::chrono::steady_clock::now());
        for (std::int64_t i = 0; i < due && playhead.playing() && !app.exited(); ++i) {
          playhead.tick();
          clock.stepped();
          w.dirty = true;
        }
      }
      if (w.dirty && !app.exited()) present();
    }
    w.ads = nullptr;
    status = 0;
  }
  window.reset();
  IMG_Quit();
  TTF_Quit();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  return status;
}

}  // namespace story

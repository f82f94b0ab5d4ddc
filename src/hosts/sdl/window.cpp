// The story in a window: SDL's events translated into calls on the Session, and the painter's
// picture drawn through an SDL canvas into a portrait 9:16 picture that scales and letterboxes.
//
// Implements: the host's loop (a held frame sleeps in SDL's event wait; the wait has a timeout
// only when the session has something due), mouse and touch presses as pointer presses in
// picture coordinates, key presses, closing the window, high-DPI output, the frame log, and the
// art pack's pictures loaded along the story (the picture plan's order, decoded on loader
// threads, drawn when they arrive; the clock never waits for them).
// Does not: any play logic (the session has it all) or drawing of its own.
#include "hosts/sdl/window.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "artpack/layout_file.h"
#include "artpack/pack_files.h"
#include "hosts/posix/xdg_link_opener.h"
#include "hosts/sdl/desktop_sound_switch.h"
#include "hosts/sdl/mixer_sound.h"
#include "hosts/sdl/sdl_canvas.h"
#include "hosts/sdl/sdl_handles.h"
#include "player/painter.h"
#include "player/picture_plan.h"
#include "player/presentation.h"
#include "player/session.h"
#include "shell/stream_sinks.h"

namespace story {

namespace {

std::int64_t nanos(SteadyTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::int64_t cpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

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

RendererPtr createRenderer(SDL_Window* window) {
  RendererPtr renderer;
  if (!graphicsDevice()) {
    // Nothing to accelerate with: SDL's own software renderer, straight to the window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
  }
  if (!renderer) renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED));
  if (renderer && softwareGl(renderer.get())) {
    // OpenGL drawn by the processor costs more than SDL's own software renderer.
    renderer.reset();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
  }
  if (!renderer) renderer.reset(SDL_CreateRenderer(window, -1, 0));
  return renderer;
}

// The frames' pictures held as textures at once, in bytes: about 16 full-size pictures, two
// thirds of a second of a play segment ahead of the clock.
constexpr std::uint64_t kPictureBudget = 32ull * 1024 * 1024;
constexpr std::size_t kPlannedFrames = 48;  // the plan looks no further than this
constexpr int kPictureThreads = 2;          // one decodes a picture in ~15 ms; a segment needs 24/s
// An ad's picture is waited for this long at most (it is asked for first, at launch, and small);
// past it the ad is drawn without it until it comes.
constexpr int kAdWaitMs = 40;

// SDL and its libraries for the window's life; what was started is stopped, in reverse.
struct SdlLibraries {
  bool video = false, ttf = false, image = false;
  ~SdlLibraries() {
    if (image) IMG_Quit();
    if (ttf) TTF_Quit();
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
};

// The window's picture: the letterboxed viewport, the frame log and the house ads' pictures.
struct WindowScreen final : HouseAdScreen {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SdlCanvas canvas;
  double pixelsPerPoint = 1;  // renderer pixels per window point (2 on a high-DPI screen)
  int logFd = -1;
  std::string lastTargets;

  WindowScreen(SDL_Window* w, SDL_Renderer* r, const std::filesystem::path& assets,
               Warnings& warnings)
      : window(w), renderer(r), canvas(r, assets, warnings) {}
  ~WindowScreen() override {
    if (logFd >= 0) ::close(logFd);
  }

  void resized() {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    pixelsPerPoint = ww > 0 ? static_cast<double>(ow) / ww : 1;
    canvas.setViewport(fitPicture(ow, oh));
  }

  // A window point in picture coordinates.
  void toPicture(int px, int py, int* x, int* y) const {
    canvas.viewport().toPicture(static_cast<int>(px * pixelsPerPoint),
                                static_cast<int>(py * pixelsPerPoint), x, y);
  }

  void logLine(const std::string& line) {
    if (logFd < 0) return;
    const std::string l = line + '\n';
    [[maybe_unused]] const ssize_t n = ::write(logFd, l.data(), l.size());
  }

  // "targets FRAME NAME:X,Y,W,H ..." in window points, whenever they change.
  void logTargets(const Session& session) {
    if (logFd < 0) return;
    std::string where;
    for (const auto& [name, rect] : session.targets()) {
      const Rect w = canvas.viewport().toWindow(rect);
      const auto pt = [&](int v) { return std::to_string(static_cast<int>(v / pixelsPerPoint)); };
      where += " " + name + ":" + pt(w.x) + "," + pt(w.y) + "," + pt(w.w) + "," + pt(w.h);
    }
    if (where != lastTargets) logLine("targets " + std::to_string(session.frame()) + where);
    lastTargets = where;
  }

  // The pack's ad pictures are kept from launch on (asked for first); a broken one is warned
  // about and the ad drawn without it.
  std::optional<std::string> prepare(HouseAd ad) override {
    canvas.pictures().pin(ad == HouseAd::Banner ? "ads/banner.png" : "ads/interstitial.png",
                          kAdWaitMs);
    return std::nullopt;
  }
  void adsChanged() override {}
};

}  // namespace

bool runWindow(const SceneTable& table, const Settings& settings, CheckpointStore& store,
               const PlayerOptions& options, std::string* whyNot, StoryFeed* feed) {
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // touches arrive as left-button presses
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!chosen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    *whyNot = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  SdlLibraries libraries;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *whyNot = SDL_GetError();
    return false;
  }
  libraries.video = true;
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!chosen && (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
    *whyNot = "no display, only SDL's " + std::string(driver) + " video driver";
    return false;
  }
  StreamWarnings warnings(std::cerr);
  WindowPtr window(SDL_CreateWindow("school-story", SDL_WINDOWPOS_UNDEFINED,
                                    SDL_WINDOWPOS_UNDEFINED, kPictureWidth, kPictureHeight,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  RendererPtr renderer = window ? createRenderer(window.get()) : nullptr;
  if (!window || !renderer) {
    *whyNot = SDL_GetError();
    return false;
  }
  libraries.ttf = TTF_Init() == 0;
  if (!libraries.ttf) warnings.warn(std::string("cannot start SDL_ttf: ") + TTF_GetError());
  // PNG for a pack as drawn, WebP for a packed one.
  const int readers = IMG_INIT_PNG | IMG_INIT_WEBP;
  const int started = IMG_Init(readers);
  libraries.image = started != 0;
  if ((started & readers) != readers)
    warnings.warn(std::string("cannot start SDL_image's ") +
                  ((started & IMG_INIT_PNG) ? "WebP" : "PNG") + " reader: " + IMG_GetError());

  {
    WindowScreen screen(window.get(), renderer.get(), options.assets, warnings);
    if (!options.frameLog.empty()) {
      screen.logFd =
          ::open(options.frameLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (screen.logFd < 0) warnings.warn("cannot write the frame log " + options.frameLog);
    }
    screen.resized();
    PictureCache& pictures = screen.canvas.pictures();
    // SDL learns the CPU's features on their first use, with no lock: the picture loaders'
    // first blits and the sound loader's first conversion asking at once could leave it without
    // SSE2, and then every sample conversion of the run fails ("No conversion from source
    // format to float available"). Learnt here, before any of those threads starts.
    SDL_HasSSE2();
    const Uint32 picturesArrived = SDL_RegisterEvents(1);
    pictures.startLoader(kPictureThreads, picturesArrived, kPictureBudget);
    pictures.pin("ads/banner.png", 0);
    pictures.pin("ads/interstitial.png", 0);
    const LayoutFile layout = readLayoutFile(options.assets, warnings);
    const Storyboard storyboard(table, builtinPresentation());
    MixerSound sound(options.assets.empty() ? std::filesystem::path() : options.assets / "sounds",
                     warnings);
    DesktopSoundSwitch soundSwitch(sound, defaultSettingsFile(), warnings);
    XdgLinkOpener links(warnings);
    StreamDebugLog log(std::cerr);
    StreamTrace trace(std::cerr);
    SessionServices services{
        sound, store, links, screen, log, warnings, options.trace ? &trace : nullptr};
    services.layout = &layout;
    services.soundSwitch = &soundSwitch;
    std::optional<bool> soundLogged;  // the frame log's sound line: at the start and on a change
    // Optional only so that a feed can replace them with a new story's (see swapStory).
    std::optional<Session> sessionSlot;
    std::optional<Painter> painterSlot;
    std::optional<PicturePlan> planSlot;
    const PaintOptions paintOptions{options.showFrames || options.trace, true};
    sessionSlot.emplace(table, storyboard, settings, services);
    painterSlot.emplace(storyboard, table.controls(), paintOptions);
    planSlot.emplace(table);
    Session* session = &*sessionSlot;
    Painter* painter = &*painterSlot;

    // The pictures the story can reach next, asked for whenever the frame or its state changes.
    StandInPicture standIn;
    Frame plannedFrame = -1;
    bool plannedPlaying = false;
    const auto planPictures = [&] {
      const Playhead& playhead = session->main().playhead();
      if (playhead.current() == plannedFrame && playhead.playing() == plannedPlaying) return;
      plannedFrame = playhead.current();
      plannedPlaying = playhead.playing();
      const std::vector<Frame> order = planSlot->order(playhead, kPlannedFrames);
      std::vector<std::string> names;
      for (Frame f : withinBudget(order, kPictureBudget,
                                  [&](Frame f) { return pictures.bytesOf(framePictureName(f)); }))
        names.push_back(framePictureName(f));
      pictures.want(names);
    };
    bool morePictures = false;
    const auto collectPictures = [&] {
      const std::string onScreen = framePictureName(session->frame());
      for (const std::string& name : pictures.collect(&morePictures)) {
        const std::optional<Frame> frame = frameOfPicture(name);
        if (name == onScreen || name.rfind("ads/", 0) == 0 ||
            (frame &&
             standIn.loaded(*frame, session->frame(), session->playing(), session->segmentStart())))
          session->invalidate();
      }
    };

    // The frame log: "present FRAME TIME_NS CPU_NS DRAW_NS ART" for each picture put on screen,
    // ART the frame whose picture was drawn (its own, or a stand-in), 0 for the storyboard art.
    const auto present = [&] {
      const SteadyTime begin = std::chrono::steady_clock::now();
      int ow = 0, oh = 0;
      SDL_GetRendererOutputSize(renderer.get(), &ow, &oh);
      const Rect& picture = screen.canvas.viewport().picture;
      if (picture.w < ow || picture.h < oh) {  // the letterbox bars
        SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer.get());
      }
      const Frame frame = session->frame();
      const auto borrowed = standIn.forFrame(frame, session->playing(), session->segmentStart());
      screen.canvas.setStandIn(borrowed ? std::optional(framePictureName(*borrowed))
                                        : std::nullopt);
      // Nothing drawn past the picture's edge (the backdrop's stars and houses reach over it)
      // lands on the letterbox bars.
      const SDL_Rect clip{picture.x, picture.y, picture.w, picture.h};
      SDL_RenderSetClipRect(renderer.get(), &clip);
      painter->paint(screen.canvas, session->screen());
      if (feed) feed->drawOver(screen.canvas);
      SDL_RenderSetClipRect(renderer.get(), nullptr);
      SDL_RenderPresent(renderer.get());
      session->drawn();
      const std::string& drawn = screen.canvas.framePictureDrawn();
      const bool own = drawn == framePictureName(frame);
      standIn.drawn(frame, own, session->playing(), session->segmentStart());
      const Frame art = own ? frame : drawn.empty() ? 0 : borrowed.value_or(0);
      const SteadyTime end = std::chrono::steady_clock::now();
      screen.logLine("present " + std::to_string(frame) + " " + std::to_string(nanos(end)) + " " +
                     std::to_string(cpuNanos()) + " " + std::to_string(nanos(end) - nanos(begin)) +
                     " " + std::to_string(art));
      screen.logTargets(*session);
      // "sound on|off VOLUME" first and whenever the switch changes: the mixer's own volume
      // then (-1 while the device is still opening).
      if (const bool on = session->soundOn().value_or(true); on != soundLogged) {
        soundLogged = on;
        screen.logLine(std::string("sound ") + (on ? "on " : "off ") +
                       std::to_string(sound.masterVolume()));
      }
    };

    // A feed's story in a fresh session, the old one's sounds stopped first.
    const auto swapStory = [&](const StoryFeed::Story& next) {
      sound.stopAll();
      sessionSlot.reset();
      painterSlot.reset();
      sessionSlot.emplace(next.table, next.storyboard, settings, services);
      painterSlot.emplace(next.storyboard, next.table.controls(), paintOptions);
      planSlot.emplace(next.table);
      plannedFrame = -1;
      session = &*sessionSlot;
      painter = &*painterSlot;
      session->start();
      session->goTo(next.frame, next.playing);
    };

    session->start();
    planPictures();
    present();
    sound.open();  // after the first frame is up; a cue before it opens the device itself

    const auto pointer = [&](int px, int py, int* x, int* y) { screen.toPicture(px, py, x, y); };
    const auto handle = [&](const SDL_Event& e) {
      int x = 0, y = 0;
      switch (e.type) {
        case SDL_QUIT:
          session->close();
          break;
        case SDL_KEYDOWN:
          session->key();
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_RESIZED)
            screen.resized();
          session->invalidate();
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          screen.canvas.dropTextures();
          session->invalidate();
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (e.button.button != SDL_BUTTON_LEFT) break;
          pointer(e.button.x, e.button.y, &x, &y);
          session->pointerPress(x, y);
          break;
        case SDL_MOUSEMOTION:
          pointer(e.motion.x, e.motion.y, &x, &y);
          session->pointerMove(x, y);
          break;
        case SDL_MOUSEBUTTONUP: {
          if (e.button.button != SDL_BUTTON_LEFT) break;
          pointer(e.button.x, e.button.y, &x, &y);
          const SteadyTime now = std::chrono::steady_clock::now();
          if (session->pointerRelease(x, y)) screen.logLine("tap " + std::to_string(nanos(now)));
          break;
        }
        default:
          break;
      }
    };

    while (!session->exited()) {
      SDL_Event e;
      bool got = false;
      if (morePictures) {
        got = SDL_PollEvent(&e) == 1;  // textures still to make: look, but do not sleep
      } else if (const auto wake =
                     feed ? feed->soonest(session->nextWake()) : session->nextWake()) {
        const auto left = *wake - std::chrono::steady_clock::now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        got = SDL_WaitEventTimeout(&e, static_cast<int>(std::max<std::int64_t>(0, ms))) == 1;
      } else {
        got = SDL_WaitEvent(&e) == 1;  // a held frame sleeps here until something happens
      }
      if (got) {
        handle(e);
        while (!session->exited() && SDL_PollEvent(&e)) handle(e);
      }
      session->step(std::chrono::steady_clock::now());
      if (session->exited()) break;
      bool redraw = false;
      if (feed)
        if (const auto next = feed->next(session->frame(), session->playing(), &redraw))
          swapStory(*next);
      if (redraw) session->invalidate();
      planPictures();
      if (session->needsDraw()) present();
      // After the picture is up, so that a tap never waits behind a texture being made.
      collectPictures();
      if (session->needsDraw()) present();
    }
  }
  return true;
}

}  // namespace story

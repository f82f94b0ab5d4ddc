// The story in a browser: the page's events (page/input.js, page/story.js) translated into calls on
// the Session. The page owns the loop: it calls story_step and story_draw when something is due
// (story_next_wake) or the player did something, and schedules nothing on a held frame; the
// pictures painted go to its renderer as drawing commands.
//
// Implements: the web's services for the session (Web Audio sound by handle, the checkpoint
// kept in IndexedDB by the page, links in a new tab, the debug log, warnings and the trace on
// the console), pointer presses in CSS pixels, key presses and the back gesture, a hidden page,
// the test interface's state/stage/targets and the accessible controls. Does not: block, read
// files, or keep any play logic of its own.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "artpack/layout_file.h"
#include "artpack/limits.h"
#include "artpack/pack_files.h"
#include "content/builtin_snapshot.h"
#include "engine/playhead_report.h"
#include "engine/scene_snapshot.h"
#include "engine/text.h"
#include "hosts/web/web_abi.h"
#include "hosts/web/web_canvas.h"
#include "hosts/web/web_story.h"
#include "player/painter.h"
#include "player/presentation.h"
#include "player/reader_text.h"
#include "player/session.h"
#include "player/sound_synth.h"
#include "shell/json_text.h"
#include "shell/links.h"
#include "shell/log_text.h"
#include "shell/settings.h"

namespace story {

namespace {

// clang-format off
EM_JS(void, jsSoundPlay, (double handle, const char* asset, int startMs, int loops), {
  Module.host.soundPlay(handle, UTF8ToString(asset), startMs, loops);
});
EM_JS(void, jsSoundStop, (double handle), { Module.host.soundStop(handle); });
EM_JS(void, jsSoundStopAll, (), { Module.host.soundStopAll(); });
EM_JS(void, jsSoundMuted, (int muted), { Module.host.soundMuted(muted); });
EM_JS(void, jsStorePut, (double value), { Module.host.storePut(value); });
EM_JS(void, jsOpenLink, (const char* url), { Module.host.openLink(UTF8ToString(url)); });
// kind: 0 the debug log, 1 a warning, 2 a trace line.
EM_JS(void, jsLine, (int kind, const char* line), { Module.host.line(kind, UTF8ToString(line)); });
EM_JS(void, jsPrepareAd, (int interstitial), { Module.host.prepareAd(interstitial); });
// The loop's clock, which stays the page's when the story moves to a worker.
EM_JS(double, jsNow, (), { return Module.host.now(); });
// The text's width in device pixels for each pixel of font size: the page measures it at one
// size, and widths grow in proportion to the size.
EM_JS(double, jsMeasure, (const char* text, int bold), {
  return Module.host.measure(UTF8ToString(text), bold);
});
// Whether the renderer holds the picture: 1 it does, 2 not yet but it may come, 0 it never will.
EM_JS(int, jsPicture, (const char* name), { return Module.host.picture(UTF8ToString(name)); });
// clang-format on

SteadyTime fromMs(double ms) {
  return SteadyTime{} + std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6));
}

double toMs(SteadyTime t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

SteadyTime now() {
  return fromMs(jsNow());
}

constexpr WebCanvasHost kCanvasHost{
    [](const char* text, bool bold) { return jsMeasure(text, bold ? 1 : 0); }, jsPicture};

class WebSound final : public SoundPlayer {
 public:
  SoundHandle play(std::string_view asset, std::int32_t startMs, std::int32_t loops) override {
    const SoundHandle handle = ++last_;
    jsSoundPlay(static_cast<double>(handle), std::string(asset).c_str(), startMs, loops);
    return handle;
  }
  void stop(SoundHandle handle) override { jsSoundStop(static_cast<double>(handle)); }
  void stopAll() override { jsSoundStopAll(); }

 private:
  SoundHandle last_ = 0;
};

// The checkpoint as the page read it from IndexedDB before the story started; each put is
// handed to the page, which writes it with strict durability, in order.
class WebStore final : public CheckpointStore {
 public:
  StoredValue read;
  bool open(std::string_view) override { return true; }
  StoredValue get(std::string_view) override { return read; }
  void put(std::string_view, std::int64_t value) override {
    read = {StoredValue::Kind::Integer, value};
    jsStorePut(static_cast<double>(value));
  }
};

struct WebLinks final : LinkOpener {
  void open(std::string_view url) override { jsOpenLink(std::string(url).c_str()); }
};

struct ConsoleLines final : DebugLog, Warnings, TraceSink {
  void debug(std::string_view line) override { jsLine(0, std::string(line).c_str()); }
  void warn(std::string_view line) override {
    jsLine(1, ("school-story: warning: " + std::string(line)).c_str());
  }
  void traceLine(std::string_view line) override { jsLine(2, std::string(line).c_str()); }
};

struct WebAdScreen final : HouseAdScreen {
  std::optional<std::string> prepare(HouseAd ad) override {
    jsPrepareAd(ad == HouseAd::Interstitial ? 1 : 0);
    return std::nullopt;
  }
  void adsChanged() override {}
};

// The page's sound switch: the setting is the page's own (local storage, apart from the
// checkpoint's database), told before the start; a change goes to the page's Web Audio gain.
struct WebSoundSwitch final : SoundSwitch {
  bool isMuted = false;
  bool muted() const override { return isMuted; }
  void setMuted(bool m) override {
    isMuted = m;
    jsSoundMuted(m ? 1 : 0);
  }
};

bool gMutedAtStart = false;  // the page's setting, told before story_start

// Everything the page's one story holds, made at story_start.
struct WebStory {
  std::unique_ptr<SceneTable> table;  // where the storyboard was made for it
  std::unique_ptr<Storyboard> storyboard;
  WebSound sound;
  WebStore store;
  WebLinks links;
  ConsoleLines console;
  WebAdScreen adScreen;
  WebSoundSwitch soundSwitch;
  WebCanvas canvas;
  Session session;
  Painter painter;
  StandInPicture standIn;  // what a frame whose own picture is on its way is drawn with
  ReaderText reader;
  Viewport view;
  double dpr = 1;

  WebStory(std::unique_ptr<SceneTable> t, std::unique_ptr<Storyboard> board,
           const Settings& settings, const LayoutFile& layout, StoredValue stored, bool trace,
           bool showFrames)
      : table(std::move(t)),
        storyboard(std::move(board)),
        store(),
        canvas(kCanvasHost),
        session(*table, *storyboard, settings,
                SessionServices{sound, store, links, adScreen, console, console,
                                trace ? &console : nullptr, now, &layout, &soundSwitch}),
        painter(*storyboard, table->controls(), PaintOptions{showFrames, true}) {
    store.read = stored;
    soundSwitch.isMuted = gMutedAtStart;
  }
};

Settings gSettings;
std::unique_ptr<WebStory> gStory;
std::string gText;  // the last string handed to the page
std::vector<float> gSamples;

Rect toCss(const Rect& r) {
  const Rect d = gStory->view.toWindow(r);
  const auto css = [](int v) { return static_cast<int>(std::lround(v / gStory->dpr)); };
  return Rect{css(d.x), css(d.y), css(d.x + d.w) - css(d.x), css(d.y + d.h) - css(d.y)};
}

std::string rectJson(const Rect& r) {
  return "[" + decimal(r.x) + "," + decimal(r.y) + "," + decimal(r.w) + "," + decimal(r.h) + "]";
}

}  // namespace

namespace web {

PreviewLoad gPreview;
LayoutFile gLayout;

std::optional<PlayingStory> playing() {
  if (!gStory) return std::nullopt;
  return PlayingStory{gStory->session, *gStory->table, *gStory->storyboard, gStory->standIn};
}

Warnings& consoleWarnings() {
  static ConsoleLines console;
  return console;
}

const char* give(std::string s) {
  gText = std::move(s);
  return gText.c_str();
}

}  // namespace web

}  // namespace story

using namespace story;
using namespace story::web;

extern "C" {

// One setting of the site before the story starts: "bannerUnit", "interstitialUnit", or a
// link's name with its host.
void story_setting(const char* name, const char* value) {
  const std::string n = name;
  if (n == "bannerUnit") {
    gSettings.bannerUnit = value;
  } else if (n == "interstitialUnit") {
    gSettings.interstitialUnit = value;
  } else {
    gSettings.linkHosts[n] = value;
  }
}

// Starts the story with the stored value the page read (kind: 0 nothing, 1 null, 2 a whole
// number, 3 anything else): "" when it runs, else why it cannot. `showFrames`: each frame's
// number small in a corner, for makers.
const char* story_start(int kind, double value, int trace, int showFrames) {
  if (auto problem = validateSettings(gSettings)) return give("the site's settings: " + *problem);
  // Made and checked at build time, as a launch checks them: parsing the scene files here was
  // most of the page's start-up.
  std::unique_ptr<SceneTable> owned;
  const Presentation* presentation = nullptr;
  std::string_view storyboard = builtinStoryboardSnapshot();
  const bool preview = gPreview.table != nullptr;
  if (preview) {
    owned = std::move(gPreview.table);
    presentation = &*gPreview.presentation;
    storyboard = gPreview.storyboard;
  } else {
    std::optional<SceneTable> table = sceneTableFromSnapshot(builtinSceneSnapshot());
    if (!table) return give("the story's built-in scene table is damaged");
    owned = std::make_unique<SceneTable>(std::move(*table));
    static const std::optional<Presentation> builtin =
        Presentation::fromSnapshot(builtinPresentationSnapshot());
    if (!builtin) return give("the story's built-in presentation is damaged");
    presentation = &*builtin;
  }
  // A whole number in JavaScript may be far beyond 64 bits (1e308): it is judged before any
  // cast, and one out of range is never named as a frame.
  StoredValue stored;
  if (kind == 2)
    stored = storedNumber(value);
  else
    stored.kind = kind == 1   ? StoredValue::Kind::Null
                  : kind == 3 ? StoredValue::Kind::Other
                              : StoredValue::Kind::Missing;
  // The storyboard from its snapshot alone: the passes that would work it out are not linked.
  std::unique_ptr<Storyboard> board = Storyboard::restore(*owned, *presentation, storyboard);
  if (!board)
    return give(preview ? "the preview's storyboard cannot be read"
                        : "the story's built-in storyboard is damaged");
  gStory = std::make_unique<WebStory>(std::move(owned), std::move(board), gSettings, gLayout,
                                      stored, trace != 0, showFrames != 0);
  gStory->session.start();
  return give("");
}

// When the session next has something to do, in performance.now() milliseconds; -1: nothing
// until the player does something.
double story_next_wake() {
  if (!gStory) return -1;
  const auto wake = gStory->session.nextWake();
  return wake ? toMs(*wake) : -1;
}

void story_step(double nowMs) {
  if (gStory) gStory->session.step(fromMs(nowMs));
}

// Paints the picture if anything changed: 0 when nothing did, else where four numbers stand
// for the page's renderer: the drawing commands' address and count (32-bit numbers), then the
// texts' address and length in bytes.
const std::int32_t* story_draw() {
  if (!gStory || !gStory->session.needsDraw()) return nullptr;
  WebCanvas& canvas = gStory->canvas;
  Session& session = gStory->session;
  const Frame frame = session.frame();
  const auto borrowed = gStory->standIn.forFrame(frame, session.playing(), session.segmentStart());
  canvas.begin();
  canvas.setStandIn(borrowed ? std::optional(framePictureName(*borrowed)) : std::nullopt);
  gStory->painter.paint(canvas, session.screen());
  gStory->standIn.drawn(frame, canvas.framePictureDrawn() == framePictureName(frame),
                        session.playing(), session.segmentStart());
  session.drawn();
  static std::int32_t picture[4];
  picture[0] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(canvas.ops().data()));
  picture[1] = static_cast<std::int32_t>(canvas.ops().size());
  picture[2] = static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(canvas.texts().data()));
  picture[3] = static_cast<std::int32_t>(canvas.texts().size());
  return picture;
}

// The canvas's size in CSS pixels and the device's pixel ratio; answers the picture's place in
// device pixels as "x y w h scale", the scale in millionths.
const char* story_resize(double cssWidth, double cssHeight, double dpr) {
  if (!gStory) return give("");
  gStory->dpr = dpr > 0 ? dpr : 1;
  gStory->view = fitPicture(static_cast<int>(std::lround(cssWidth * gStory->dpr)),
                            static_cast<int>(std::lround(cssHeight * gStory->dpr)));
  gStory->canvas.setScale(gStory->view.scale);
  gStory->session.invalidate();
  const Rect& p = gStory->view.picture;
  return give(decimal(p.x) + " " + decimal(p.y) + " " + decimal(p.w) + " " + decimal(p.h) + " " +
              decimal(std::llround(gStory->view.scale * 1e6)));
}

// A pointer event in CSS pixels of the canvas (phase 0 down, 1 move, 2 up, 3 cancel): 1 when
// it completed a tap.
int story_pointer(int phase, double cssX, double cssY) {
  if (!gStory) return 0;
  int x = 0, y = 0;
  gStory->view.toPicture(static_cast<int>(cssX * gStory->dpr), static_cast<int>(cssY * gStory->dpr),
                         &x, &y);
  Session& s = gStory->session;
  switch (phase) {
    case 0:
      s.pointerPress(x, y);
      return 0;
    case 1:
      s.pointerMove(x, y);
      return 0;
    case 2:
      return s.pointerRelease(x, y) ? 1 : 0;
    default:
      s.pointerCancel();
      return 0;
  }
}

// A tap from an accessible button over the canvas (a screen reader's activation), on what it
// names: 1 when a press could reach it now, so that nothing under an advert is tapped through it.
int story_tap(const char* name) {
  if (!gStory) return 0;
  for (const OverlayPart& part : gStory->session.reachable())
    if (targetName(part.target, gStory->table->controls()) == name)
      return gStory->session.activate(part.target) ? 1 : 0;
  return 0;
}

// Something the picture shows arrived (an art pack's picture): draw again.
void story_invalidate() {
  if (gStory) gStory->session.invalidate();
}

void story_key() {
  if (gStory) gStory->session.key();
}

// The page's sound setting: before the start it is the switch's first state.
void story_sound_muted(int muted) {
  gMutedAtStart = muted != 0;
  if (!gStory) return;
  gStory->soundSwitch.isMuted = muted != 0;
  gStory->session.invalidate();
}

const char* story_next_time() {
  return give(gStory ? gStory->session.nextTime() : std::string());
}

void story_suspend(double nowMs) {
  if (gStory) gStory->session.suspend(fromMs(nowMs));
}

void story_resume(double nowMs) {
  if (gStory) gStory->session.resume(fromMs(nowMs));
}

int story_exited() {
  return gStory && gStory->session.exited() ? 1 : 0;
}

// "state F held" or "state F playing", as the headless state command prints.
const char* story_state() {
  if (!gStory) return give("");
  return give(stateLine(gStory->session.main().playhead()));
}

// "stage" and the names on stage sorted by byte value, as the headless stage command prints.
const char* story_stage() {
  if (!gStory) return give("");
  return give(stageLine(gStory->session.main().playhead(), gStory->table->controls()));
}

// What a press can reach now, as JSON: name -> [x, y, w, h] in CSS pixels of the canvas.
const char* story_targets() {
  if (!gStory) return give("{}");
  std::string out = "{";
  for (const auto& [name, rect] : gStory->session.targets())
    out += (out.size() > 1 ? "," : "") + jsonString(name) + ":" + rectJson(toCss(rect));
  return give(out + "}");
}

// What a press can reach, for the accessible buttons over the canvas, as JSON:
// [{"name", "label", "rect"}] in reading order, CSS pixels. Under the interstitial or the
// maker's page only their own parts: the story's controls are out of reach there, as for a tap.
const char* story_controls() {
  if (!gStory) return give("[]");
  std::string out = "[";
  for (const ReachablePart& part :
       gStory->reader.reachable(gStory->session, *gStory->storyboard, gStory->table->controls()))
    out += (out.size() > 1 ? "," : "") + std::string("{\"name\":") + jsonString(part.name) +
           ",\"label\":" + jsonString(part.label) + ",\"rect\":" + rectJson(toCss(part.rect)) + "}";
  return give(out + "]");
}

// Where the player is, in words, for the screen reader's live region.
const char* story_description() {
  if (!gStory) return give("");
  return give(gStory->reader.description(gStory->session, *gStory->storyboard));
}

// The asset synthesised at `rate` samples a second; its samples stay valid until the next call.
const float* story_synthesise(const char* asset, int rate) {
  gSamples = synthesiseSound(asset, rate);
  return gSamples.data();
}

int story_synthesised_length() {
  return static_cast<int>(gSamples.size());
}

}  // extern "C"

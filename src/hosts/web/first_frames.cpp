// story-first-frames: the first pictures of a first launch (the title sequence's opening
// frames), painted at build time by the same session and painter as the web module, through the
// same drawing-command canvas, with text measured in DejaVu Sans by the tools' Cairo canvas at
// the one size the page sets text in. The site's build inlines them in the page, which draws
// them at once, before its module and workers have started (page/first_frames.js).
//   story-first-frames OUT.json FRAMES DEVICE_WIDTH DEVICE_HEIGHT
// writes {"width", "height", "frames": [...]}: the picture's size in picture units and, for
// frames 1 to FRAMES as a first launch plays them (fewer where the sequence holds sooner), the
// drawing commands (web_canvas.h) and their texts, measured at the scale of a DEVICE_WIDTH x
// DEVICE_HEIGHT canvas. A frame is [ops, texts], or [changes] where it differs from the frame
// before only in some of the commands' numbers: changes = [index, number, index, number, ...]
// (from one frame of the title sequence to the next, its progress bar's width alone).
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/builtin_snapshot.h"
#include "engine/scene_snapshot.h"
#include "hosts/web/web_canvas.h"
#include "player/frame_clock.h"
#include "player/painter.h"
#include "player/presentation.h"
#include "player/session.h"
#include "shell/json_text.h"
#include "tools/cairo_canvas.h"

using namespace story;

namespace {

// The page measures text at this size and scales it (page/main.js, FONT_PX).
constexpr int kMeasurePx = 100;

CairoCanvas* gMeasurer = nullptr;

double widthPerPx(const char* text, bool bold) {
  return gMeasurer->measure(text, kMeasurePx, bold).w / static_cast<double>(kMeasurePx);
}

// No art pack at build time: the storyboard art is drawn.
int noPicture(const char*) {
  return 0;
}

SteadyTime gNow{};
SteadyTime clockNow() {
  return gNow;
}

struct Quiet final : SoundPlayer, CheckpointStore, HouseAdScreen, DebugLog, Warnings {
  SoundHandle play(std::string_view, std::int32_t, std::int32_t) override { return ++last; }
  void stop(SoundHandle) override {}
  void stopAll() override {}
  bool open(std::string_view) override { return true; }
  StoredValue get(std::string_view) override { return {}; }  // a first launch: nothing stored
  void put(std::string_view, std::int64_t) override {}
  std::optional<std::string> prepare(HouseAd) override { return std::nullopt; }
  void adsChanged() override {}
  void debug(std::string_view) override {}
  void warn(std::string_view line) override { std::cerr << "story-first-frames: " << line << "\n"; }
  SoundHandle last = 0;
};

struct NoLinks final : LinkOpener {
  void open(std::string_view) override {}
};

struct SoundOn final : SoundSwitch {
  bool muted() const override { return false; }
  void setMuted(bool) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: story-first-frames OUT.json FRAMES DEVICE_WIDTH DEVICE_HEIGHT\n";
    return 2;
  }
  const int frames = std::atoi(argv[2]);
  const int deviceW = std::atoi(argv[3]), deviceH = std::atoi(argv[4]);
  if (frames < 1 || deviceW < 1 || deviceH < 1) {
    std::cerr << "story-first-frames: FRAMES and the device's size must be positive\n";
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  CairoCanvas measurer(cr, "");
  gMeasurer = &measurer;

  auto table = sceneTableFromSnapshot(builtinSceneSnapshot());
  const auto presentation = Presentation::fromSnapshot(builtinPresentationSnapshot());
  if (!table || !presentation) {
    std::cerr << "story-first-frames: the built-in snapshots cannot be read\n";
    return 1;
  }
  const auto board = Storyboard::restore(*table, *presentation, builtinStoryboardSnapshot());
  if (!board) {
    std::cerr << "story-first-frames: the built-in storyboard cannot be read\n";
    return 1;
  }
  Quiet quiet;
  NoLinks links;
  SoundOn sound;
  Settings settings;
  Session session(*table, *board, settings,
                  SessionServices{quiet, quiet, links, quiet, quiet, quiet, nullptr, clockNow,
                                  nullptr, &sound});
  Painter painter(*board, table->controls(), PaintOptions{false, true});
  WebCanvas canvas(WebCanvasHost{widthPerPx, noPicture});
  canvas.setScale(fitPicture(deviceW, deviceH).scale);

  // The frames as the loop steps them, each at its deadline from frame 1's start.
  FrameClock deadlines(kFrameRate);
  deadlines.startSegment(gNow);
  session.start();
  std::string out = "{\"width\":" + std::to_string(kPictureWidth) +
                    ",\"height\":" + std::to_string(kPictureHeight) + ",\"frames\":[";
  std::vector<std::int32_t> lastOps;
  std::string lastTexts;
  for (int f = 1; f <= frames; ++f) {
    if (f > 1) {
      if (!session.playing()) break;
      gNow = deadlines.deadline(f - 1);
      session.step(gNow);
    }
    canvas.begin();
    painter.paint(canvas, session.screen());
    session.drawn();
    const std::vector<std::int32_t>& ops = canvas.ops();
    out += f > 1 ? ",[[" : "[[";
    if (f > 1 && ops.size() == lastOps.size() && canvas.texts() == lastTexts) {
      bool first = true;
      for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == lastOps[i]) continue;
        out += (first ? "" : ",") + std::to_string(i) + "," + std::to_string(ops[i]);
        first = false;
      }
      out += "]]";
    } else {
      for (std::size_t i = 0; i < ops.size(); ++i) out += (i ? "," : "") + std::to_string(ops[i]);
      out += "]," + jsonString(canvas.texts()) + "]";
    }
    lastOps = ops;
    lastTexts = canvas.texts();
  }
  out += "]}\n";
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  std::ofstream file(argv[1], std::ios::binary);
  file << out;
  if (!file.flush()) {
    std::cerr << "story-first-frames: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

// Figures for the engine and shell on the shipped story: a tap that shows a frame, one frame
// interval of a play segment, a scripted pass from launch to frame 243, start-up, and the
// storyboard's view of a drawn frame and its making.
#include <benchmark/benchmark.h>

#include <sstream>

#include "engine/playhead.h"
#include "engine/scene_loader.h"
#include "hosts/headless/headless.h"
#include "hosts/headless/headless_adapters.h"
#include "hosts/posix/scene_files.h"
#include "player/storyboard.h"
#include "shell/links.h"
#include "shell/memory_store.h"

namespace story {
namespace {

LoadOptions appLinks() {
  LoadOptions options;
  options.knownLinks.emplace();
  for (const auto& link : kLinkSettings) options.knownLinks->emplace_back(link.name);
  return options;
}

const SceneTable& story() {
  static const SceneTable table = *loadScenes(builtinSceneFiles(), appLinks()).table;
  return table;
}

class NullHost final : public SceneHost {
 public:
  void startupEntry() override {}
  void save(Frame) override {}
  void openLink(NameId) override {}
};

void BM_TapThatShowsAFrame(benchmark::State& state) {
  const SceneTable& table = story();
  HeadlessSound sound;
  SoundCues cues(table, sound, nullptr);
  NullHost host;
  Playhead playhead(table, cues, host, nullptr);
  playhead.show(131);  // 131..141 each show the next frame by button
  const ControlId button = *table.controls().find("button");
  for (auto _ : state) {
    playhead.tap(button);
    if (playhead.current() == 141) {
      state.PauseTiming();
      playhead.show(131);
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TapThatShowsAFrame);

void BM_PlaySegmentFrameInterval(benchmark::State& state) {
  const SceneTable& table = story();
  HeadlessSound sound;
  SoundCues cues(table, sound, nullptr);
  NullHost host;
  Playhead playhead(table, cues, host, nullptr);
  playhead.play(143);
  for (auto _ : state) {
    playhead.tick();
    if (!playhead.playing()) playhead.play(143);
  }
}
BENCHMARK(BM_PlaySegmentFrameInterval);

// Menu, prelude, choice point 1 by its second option, the closing run and the stretch to 243.
std::string repeat(const char* line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}
const std::string kLaunchTo243 = "run\ntap ButtonPlay\n" + repeat("tap button\n", 4) +
                                 "tap buttontest\n" + repeat("tap button\n", 4) + "tap one2\n" +
                                 repeat("tap button\n", 15) + "run\n";

void BM_ScriptedPassFromLaunchTo243(benchmark::State& state) {
  const SceneTable& table = story();
  for (auto _ : state) {
    MemoryCheckpointStore store;
    std::istringstream in(kLaunchTo243);
    std::ostringstream out, err;
    benchmark::DoNotOptimize(runHeadless(table, Settings{}, store, in, out, err));
  }
}
BENCHMARK(BM_ScriptedPassFromLaunchTo243)->Unit(benchmark::kMicrosecond);

void BM_LoadTheStory(benchmark::State& state) {
  const auto sources = builtinSceneFiles();
  const auto options = appLinks();
  for (auto _ : state) benchmark::DoNotOptimize(loadScenes(sources, options));
}
BENCHMARK(BM_LoadTheStory)->Unit(benchmark::kMicrosecond);

void BM_StoryboardDescribeAHub(benchmark::State& state) {
  const Storyboard board(story(), builtinPresentation());
  for (auto _ : state) benchmark::DoNotOptimize(board.describe(691));
}
BENCHMARK(BM_StoryboardDescribeAHub);

void BM_StoryboardOfTheWholeStory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Storyboard(story(), builtinPresentation()));
}
BENCHMARK(BM_StoryboardOfTheWholeStory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace story

BENCHMARK_MAIN();

// Figures for the makers' tools on the shipped story: the check's whole proof (every reachable
// state explored, with the number of states as a counter) and the map written as SVG.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/scene_loader.h"
#include "hosts/posix/scene_files.h"
#include "shell/links.h"
#include "tools/check.h"
#include "tools/story_map.h"

namespace story {
namespace {

const SceneTable& story() {
  static const SceneTable table = [] {
    LoadOptions options;
    options.knownLinks.emplace();
    for (const auto& link : kLinkSettings) options.knownLinks->emplace_back(link.name);
    return *loadScenes(builtinSceneFiles(), options).table;
  }();
  return table;
}

void BM_CheckTheWholeStory(benchmark::State& state) {
  std::size_t states = 0;
  for (auto _ : state) {
    const CheckResult result = checkStory(story(), builtinPresentation());
    states = result.summary.states;
    benchmark::DoNotOptimize(result.findings.data());
  }
  state.counters["states"] = static_cast<double>(states);
}
BENCHMARK(BM_CheckTheWholeStory)->Unit(benchmark::kMillisecond);

void BM_MapAsSvg(benchmark::State& state) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / "school-story-bench-map.svg";
  std::string why;
  for (auto _ : state)
    if (!writeStoryMap(story(), builtinPresentation(), {0, true}, out, &why))
      state.SkipWithError(why.c_str());
  std::filesystem::remove(out);
}
BENCHMARK(BM_MapAsSvg)->Unit(benchmark::kMillisecond);

void BM_OverviewAsPng(benchmark::State& state) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / "school-story-bench-overview.png";
  std::string why;
  for (auto _ : state)
    if (!writeStoryMap(story(), builtinPresentation(), {}, out, &why))
      state.SkipWithError(why.c_str());
  std::filesystem::remove(out);
}
BENCHMARK(BM_OverviewAsPng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace story

BENCHMARK_MAIN();

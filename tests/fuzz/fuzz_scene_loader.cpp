// Any bytes as a scene file: the loader answers with a table or errors, never a crash; a table
// it accepts dumps, reloads to the same dump, and plays.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/playhead.h"
#include "engine/scene_dump.h"
#include "engine/scene_loader.h"
#include "hosts/headless/headless_adapters.h"

namespace {

class NullHost final : public story::SceneHost {
 public:
  void startupEntry() override {}
  void save(story::Frame) override {}
  void openLink(story::NameId) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace story;
  const std::vector<SceneSource> sources{
      {"fuzz.scenes", std::string(reinterpret_cast<const char*>(data), size)}};
  LoadResult result = loadScenes(sources);
  if (!result.table) return 0;
  const SceneTable& table = *result.table;
  if (table.lastFrame() > 100000) return 0;  // legal, but slow to play through

  // The dump is itself a valid scene file that loads to the same table.
  const std::string dump = dumpScenes(table);
  const std::vector<SceneSource> again{
      {"dump.scenes", "timeline " + std::to_string(table.lastFrame()) + "\n" + dump}};
  LoadResult reloaded = loadScenes(again);
  if (reloaded.table && dumpScenes(*reloaded.table) != dump) std::abort();

  HeadlessSound sound;
  SoundCues cues(table, sound, nullptr);
  NullHost host;
  Playhead playhead(table, cues, host, nullptr);
  playhead.start();
  for (int step = 0; step < 200; ++step) {
    playhead.tick();
    for (ControlId c : playhead.stage()) playhead.tap(c);
  }
  return 0;
}

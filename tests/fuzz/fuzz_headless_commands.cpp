// Any bytes as a headless command stream on the shipped story: every line is run or refused
// with status 2, never a crash.
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "engine/scene_loader.h"
#include "hosts/headless/headless.h"
#include "hosts/posix/scene_files.h"
#include "shell/links.h"
#include "shell/memory_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace story;
  static const SceneTable table = [] {
    LoadOptions options;
    options.knownLinks.emplace();
    for (const auto& link : kLinkSettings) options.knownLinks->emplace_back(link.name);
    return std::move(*loadScenes(builtinSceneFiles(), options).table);
  }();
  MemoryCheckpointStore store(2294);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out, err;
  const int status = runHeadless(table, Settings{}, store, in, out, err);
  if (status != 0 && status != 2) std::abort();
  return 0;
}

// The scene files under src/content/, embedded into the binary at build time.
#pragma once

#include <span>
#include <string_view>

namespace story {

struct EmbeddedScene {
  std::string_view name;  // path below src/, e.g. "content/front/title.scenes"
  std::string_view text;
};

// In path order, so that errors and listings are stable.
std::span<const EmbeddedScene> embeddedScenes();

}  // namespace story

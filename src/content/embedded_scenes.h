// The content files under src/content/, embedded into the binary at build time: the scene
// files and the presentation file.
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
// The presentation file (story.presentation), in the same form.
std::span<const EmbeddedScene> embeddedPresentation();

}  // namespace story

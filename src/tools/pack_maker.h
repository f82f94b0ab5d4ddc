// `school-story make-pack -o DIR`: a synthetic art pack for tests and figures, written the same
// way every time. Its pictures compress as illustrations do (gradients, shapes, text and a grain
// over them, a scene's frames alike), one 540x960 PNG for every frame; its sounds are real Ogg
// Vorbis of plausible lengths (short stings, minutes of music); the two ads. A picture or a sound
// a core.
#pragma once

#include <filesystem>
#include <ostream>

#include "engine/scene_table.h"

namespace story {

struct MakePackOptions {
  Frame first = 1, last = 5185;  // the frames that get a picture
  bool small = false;            // music of a few seconds (a pack for tests)
  unsigned threads = 0;          // 0: every core
};

// The exit status: 0 written, 1 a file could not be written.
int makeArtPack(const std::filesystem::path& folder, const MakePackOptions& options,
                std::ostream& out, std::ostream& err);

}  // namespace story

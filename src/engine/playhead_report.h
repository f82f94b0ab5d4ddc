// The playhead in the words of the headless mode's `state` and `stage` commands, so that every
// host that reports it (the page's test interface too) prints the same lines.
#pragma once

#include <string>

#include "engine/playhead.h"
#include "engine/scene_table.h"

namespace story {

// "state FRAME held" or "state FRAME playing".
std::string stateLine(const Playhead& playhead);
// "stage" and the names of the controls on stage, sorted by byte value.
std::string stageLine(const Playhead& playhead, const NameTable& controls);

}  // namespace story

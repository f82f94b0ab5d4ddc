// The headless platform: sound, advertising, links and key presses driven by a command stream,
// with every effect written as a trace line. Authors and tests drive the story through it.
//
// Implements: the SoundPlayer (handles only; sounds never end by themselves), an AdClient whose
// events come from "ad" commands, a link opener that only reports, key presses from "key".
// Does not: draw, play audio or advance time by itself.
#pragma once

#include <iosfwd>

#include "engine/scene_table.h"
#include "shell/checkpoint_store.h"
#include "shell/settings.h"

namespace story {

// Where the commands come from. A script is strict: its first bad line ends the run. A person
// typing at a terminal gets the command list at the start and on "help" or "?", a "> " prompt
// before each line, and a bad line only costs a message. Help, prompts and messages go to the
// error stream, so the trace on the output stream is the same whoever writes the commands.
enum class HeadlessInput { Script, Typed };

// Reads commands until end of input (0) or a key press (0); a bad line of a script ends it with 2.
int runHeadless(const SceneTable& table, const Settings& settings, CheckpointStore& store,
                std::istream& in, std::ostream& out, std::ostream& err,
                HeadlessInput input = HeadlessInput::Script);

}  // namespace story

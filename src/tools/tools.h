// The makers' tools behind `school-story check|map|storyboard|pack|make-pack|pack-files`: what the
// command line hands them. The command line is school-story's; the tools themselves live in
// school-story-tools, which links Graphviz and Cairo so that school-story never loads them.
#pragma once

#include <optional>
#include <string>

#include "shell/settings.h"

namespace story {

inline constexpr const char* kToolsProgram = "school-story-tools";

enum class ToolCommand { Check, Map, Storyboard, Pack, MakePack, PackFiles };

struct ToolRequest {
  ToolCommand command = ToolCommand::Check;
  std::optional<std::string> scenes;     // the scene files on disk; none: the story built in
  std::optional<std::string> assets;     // check: the art pack to check; storyboard: its pictures
  Settings settings;                     // check: the link hosts
  bool json = false;                     // check
  std::optional<std::string> output;     // map: FILE.svg|.png|.pdf|.dot or DIR/; storyboard
  int episode = 0;                       // map: only this episode (1..17), 0 for the overview
  bool all = false;                      // map: every held frame of the whole story
  std::optional<std::string> source;     // pack, pack-files: the art pack (pack: -o says where to)
  std::optional<int> quality;            // pack: lossy WebP at this quality; lossless without
  bool small = false;                    // make-pack: short music, for tests
  int firstFrame = 1, lastFrame = 5185;  // make-pack: the frames that get a picture
};

// Loads the scene set and runs one tool on it; the exit status (1 for a story with errors or
// a failed write, 2 for scene files that cannot be read or loaded).
int runTool(const ToolRequest& request);

}  // namespace story

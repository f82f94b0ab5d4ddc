// The makers' tools behind `school-story check|map|storyboard`: what the command line hands
// them. The command line is school-story's; the tools themselves live in school-story-tools,
// which links Graphviz and Cairo so that school-story never loads them.
#pragma once

#include <optional>
#include <string>

#include "engine/scene_table.h"

namespace story {

inline constexpr const char* kToolsProgram = "school-story-tools";

enum class ToolCommand { Check, Map, Storyboard };

struct ToolRequest {
  ToolCommand command = ToolCommand::Check;
  std::optional<std::string> assets;  // check: the art pack to check; storyboard: its pictures
  bool json = false;                  // check
  std::optional<std::string> output;  // map: FILE.svg|FILE.dot; storyboard: FILE.pdf|DIR
  int episode = 0;                    // map: only this episode (1..17), 0 for the whole story
};

// Runs one tool on a loaded scene set; the exit status.
int runTool(const SceneTable& table, const ToolRequest& request);

}  // namespace story

// The command line shared by the three programs: school-story (headless, scene listing), the
// desktop program it starts for the window and terminal modes, and the tools program it starts
// for check, map and storyboard.
#pragma once

#include "hosts/posix/asset_folder.h"
#include "hosts/sdl/window.h"
#include "hosts/terminal/terminal_player.h"
#include "tools/preview.h"
#include "tools/tools.h"

namespace story {

inline constexpr const char* kDesktopProgram = "school-story-desktop";

// The modes only the desktop program links in.
struct DesktopModes {
  decltype(&story::runWindow) window;
  decltype(&story::runTerminal) terminal;
  decltype(&story::defaultAssetFolder) assetFolder;
  decltype(&story::runPreview) preview;
  decltype(&story::runWebPreview) webPreview;
};

// The makers' tools (check, map, storyboard), which only the tools program links in.
struct ToolModes {
  decltype(&story::runTool) run;
};

// Parses the options and runs the mode. Without desktop modes, a window or terminal mode starts
// the desktop program from the same folder with the same arguments; without tool modes, a tool
// command starts the tools program the same way.
int runCommandLine(int argc, char** argv, const DesktopModes* desktop,
                   const ToolModes* tools = nullptr);

}  // namespace story

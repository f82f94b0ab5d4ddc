// The command line shared by the two programs: school-story (headless, scene listing) and the
// desktop program it starts for the window and terminal modes.
#pragma once

#include "hosts/posix/asset_folder.h"
#include "hosts/sdl/window.h"
#include "hosts/terminal/terminal_player.h"

namespace story {

inline constexpr const char* kDesktopProgram = "school-story-desktop";

// The modes only the desktop program links in.
struct DesktopModes {
  decltype(&story::runWindow) window;
  decltype(&story::runTerminal) terminal;
  decltype(&story::defaultAssetFolder) assetFolder;
};

// Parses the options and runs the mode. Without desktop modes, a window or terminal mode starts
// the desktop program from the same folder with the same arguments.
int runCommandLine(int argc, char** argv, const DesktopModes* desktop);

}  // namespace story

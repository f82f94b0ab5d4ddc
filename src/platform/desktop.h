// The desktop modes: the story in a window (SDL2) or, without a display, in the terminal.
// Both run Main on the same adapters for sound, links, advertising and key presses.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/scene_table.h"
#include "shell/checkpoint_store.h"
#include "shell/settings.h"

namespace story {

struct DesktopOptions {
  std::filesystem::path assets;  // the art pack: frames/, layout.txt, sounds/, ads/
  bool trace = false;            // the headless trace lines on stderr
  std::string frameLog;          // window only: a line per frame presented, for measurements
};

// The window mode; nothing when no window can be opened here (no display), with the reason.
std::optional<int> runWindow(const SceneTable& table, const Settings& settings,
                             CheckpointStore& store, const DesktopOptions& options,
                             std::string* whyNot);

// The terminal mode on standard input and output.
int runTerminal(const SceneTable& table, const Settings& settings, CheckpointStore& store,
                const DesktopOptions& options);

// The art pack beside the binary: ../assets (a build tree) or ../share/school-story/assets.
std::filesystem::path defaultAssetFolder(const char* argv0);

}  // namespace story

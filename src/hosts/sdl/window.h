// The story in a window (SDL2): SDL's events translated into calls on the player's Session.
#pragma once

#include <optional>
#include <string>

#include "engine/scene_table.h"
#include "player/player_options.h"
#include "shell/checkpoint_store.h"
#include "shell/settings.h"

namespace story {

// The window mode's exit status; nothing when no window can be opened here (no display), with
// the reason in *whyNot.
std::optional<int> runWindow(const SceneTable& table, const Settings& settings,
                             CheckpointStore& store, const PlayerOptions& options,
                             std::string* whyNot);

}  // namespace story

// The story in a window (SDL2): SDL's events translated into calls on the player's Session.
#pragma once

#include <string>

#include "engine/scene_table.h"
#include "player/player_options.h"
#include "shell/checkpoint_store.h"
#include "shell/settings.h"

namespace story {

// Plays the story in a window until a key press or the window is closed: true. False when no
// window can be opened here (no display), with the reason in *whyNot.
bool runWindow(const SceneTable& table, const Settings& settings, CheckpointStore& store,
               const PlayerOptions& options, std::string* whyNot);

}  // namespace story

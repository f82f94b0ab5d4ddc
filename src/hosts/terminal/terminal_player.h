// The story in a terminal: standard input and output translated into calls on the Session.
#pragma once

#include "engine/scene_table.h"
#include "player/player_options.h"
#include "shell/checkpoint_store.h"
#include "shell/settings.h"

namespace story {

int runTerminal(const SceneTable& table, const Settings& settings, CheckpointStore& store,
                const PlayerOptions& options);

}  // namespace story

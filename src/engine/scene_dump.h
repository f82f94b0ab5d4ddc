// The canonical listing of a scene table, one line per scripted frame, for diffing against the
// story's tables: "F | ENTRY | BINDINGS".
#pragma once

#include <string>

#include "engine/scene_table.h"

namespace story {

std::string formatEntry(const SceneTable& table, const SceneRecord& record);
std::string formatBindings(const SceneTable& table, const SceneRecord& record);
std::string dumpScenes(const SceneTable& table);

}  // namespace story

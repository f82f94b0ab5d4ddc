// A checked scene table as bytes, made at build time, so that a host can start without parsing
// the scene files: the web build does, where parsing them was most of its start-up.
//
// Implements: the table to bytes and back, the same table to the last name and source line.
// Does not: check the story (the loader did, before the snapshot was made).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/scene_table.h"

namespace story {

// Kept: each record's file and line, for what names them (the makers' tools). LeftOut: none, for
// a player, which never names them: the table read has no file names and every record's file
// and line are 0.
enum class SnapshotSources { Kept, LeftOut };

std::string sceneSnapshot(const SceneTable& table, SnapshotSources sources = SnapshotSources::Kept);
// The table again; nothing when the bytes are not a whole snapshot of this form, or name a
// frame, control, stage, slot, asset or link the table does not have.
std::optional<SceneTable> sceneTableFromSnapshot(std::string_view bytes);

}  // namespace story

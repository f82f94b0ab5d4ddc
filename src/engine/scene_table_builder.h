// Assembles a SceneTable from checked rows: the registration table, the checkpoint frames and
// the stage of every frame. Only the scene loader and tests build tables.
#pragma once

#include <vector>

#include "engine/scene_table.h"

namespace story {

enum class RunKind { Carried, PlayedThrough };

// A range of plain frames: a carried run keeps the stage of the frame before it; a played-through
// stretch shows only the controls its row lists as carried.
struct FrameRun {
  Frame first = 0;
  Frame last = 0;
  RunKind kind = RunKind::Carried;
  std::vector<ControlId> carried;
};

class SceneTableBuilder {
 public:
  NameTable& controls() { return table_.controls_; }
  NameTable& slots() { return table_.slots_; }
  NameTable& assets() { return table_.assets_; }
  NameTable& links() { return table_.links_; }
  std::uint16_t addFile(std::string name);

  void setLastFrame(Frame last) { table_.lastFrame_ = last; }
  void addRecord(SceneRecord record) { table_.records_.push_back(std::move(record)); }
  void addRun(FrameRun run) { runs_.push_back(std::move(run)); }

  // Records and runs must lie in 1..lastFrame and not overlap (the loader checks this).
  SceneTable build();

 private:
  SceneTable table_;
  std::vector<FrameRun> runs_;
};

}  // namespace story

// Cue, silence and end: the sound side of the scene table, with one slot per named channel.
#pragma once

#include <vector>

#include "engine/scene_table.h"
#include "engine/sound_player.h"
#include "engine/trace.h"

namespace story {

class SoundCues {
 public:
  SoundCues(const SceneTable& table, SoundPlayer& player, TraceSink* trace);

  // Starts the cue's asset; a slotted cue replaces the slot's handle without stopping it.
  void cue(const Cue& cue);
  // Stops every sound; slots keep their (now stopped) handles.
  void silence();
  // Stops the sound kept in the slot, if any; a finished or empty slot is left alone.
  void end(SlotId slot);

  SoundHandle slotHandle(SlotId slot) const { return slots_[slot]; }

 private:
  const SceneTable& table_;
  SoundPlayer& player_;
  TraceSink* trace_;
  std::vector<SoundHandle> slots_;
};

}  // namespace story

// Slots keep handles by name; the player guarantees a stale handle stops nothing.
#include "engine/sound_cues.h"

#include <string>

#include "engine/text.h"

namespace story {

SoundCues::SoundCues(const SceneTable& table, SoundPlayer& player, TraceSink* trace)
    : table_(table), player_(player), trace_(trace), slots_(table.slots().size(), 0) {}

void SoundCues::cue(const Cue& cue) {
  const std::string& asset = table_.assets().name(cue.asset);
  if (trace_) {
    const std::string slot = cue.slot == kNoSlot ? "-" : table_.slots().name(cue.slot);
    trace_->traceLine("cue " + asset + " " + slot + " " + decimal(cue.startMs) + " " +
                      decimal(cue.loops));
  }
  const SoundHandle handle = player_.play(asset, cue.startMs, cue.loops);
  if (cue.slot != kNoSlot) slots_[cue.slot] = handle;
}

void SoundCues::silence() {
  if (trace_) trace_->traceLine("silence");
  player_.stopAll();
}

void SoundCues::end(SlotId slot) {
  if (trace_) trace_->traceLine("end " + table_.slots().name(slot));
  if (slots_[slot] != 0) player_.stop(slots_[slot]);
}

}  // namespace story

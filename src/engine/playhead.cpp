// Entering a frame, moves, taps and play segments.
#include "engine/playhead.h"

#include <algorithm>
#include <string>

#include "engine/text.h"

namespace story {

Playhead::Playhead(const SceneTable& table, SoundCues& sound, SceneHost& host, TraceSink* trace)
    : table_(table),
      sound_(sound),
      host_(host),
      trace_(trace),
      live_(table.controls().size()),
      registeredAt_(table.controls().size(), 0) {}

void Playhead::start() {
  playing_ = true;
  enter(1, Via::Play);
}

void Playhead::show(Frame target) {
  if (target == current_) {
    playing_ = false;
    return;
  }
  enter(target, Via::Show);
}

void Playhead::advance() {
  show(next(current_));
}

void Playhead::play(Frame target) {
  if (target == current_) {
    playing_ = true;
    return;
  }
  enter(target, Via::Play);
}

void Playhead::tick() {
  if (playing_) enter(next(current_), Via::Play);
}

TapResult Playhead::tap(ControlId control) {
  if (!table_.onStage(current_, control)) return TapResult::NotOnStage;
  // A move inside the tap replaces live bindings; the tap still runs the ones it arrived with.
  // The table outlives the playhead, so the action lists themselves stay valid.
  std::vector<const ActionList*> bindings;
  bindings.swap(tapScratch_);
  bindings.assign(live_[control].begin(), live_[control].end());
  for (const ActionList* actions : bindings)
    for (const ControlAction& action : *actions) runAction(action);
  bindings.clear();
  tapScratch_.swap(bindings);
  return TapResult::Ran;
}

void Playhead::runAction(const ControlAction& action) {
  switch (action.kind) {
    case ControlKind::Show:
      show(action.arg);
      break;
    case ControlKind::Advance:
      advance();
      break;
    case ControlKind::Play:
      play(action.arg);
      break;
    case ControlKind::End:
      sound_.end(static_cast<SlotId>(action.arg));
      break;
    case ControlKind::Open:
      host_.openLink(static_cast<NameId>(action.arg));
      break;
  }
}

void Playhead::enter(Frame frame, Via via) {
  const std::uint64_t move = ++moves_;
  current_ = frame;
  // Until the entry settles it, the playhead counts as held on a shown frame and playing inside
  // a segment; a move made by the entry itself settles it afresh.
  playing_ = via == Via::Play;
  if (trace_) trace_->traceLine("enter " + decimal(frame));
  dropOffStageBindings(frame);

  const SceneRecord* record = table_.record(frame);
  if (!record) return;
  runEntry(*record, move);
  if (moves_ != move) return;
  registerBindings(*record);
  if (record->holds) playing_ = false;
}

void Playhead::runEntry(const SceneRecord& record, std::uint64_t move) {
  for (const EntryAction& action : record.entry) {
    switch (action.kind) {
      case EntryKind::Hold:
        break;  // settled once the entry is done, wherever it is listed
      case EntryKind::Silence:
        sound_.silence();
        break;
      case EntryKind::Cue:
        sound_.cue(action.cue);
        break;
      case EntryKind::Save:
        host_.save(record.frame);
        break;
      case EntryKind::Startup:
        host_.startupEntry();
        break;
    }
    if (moves_ != move) return;
  }
}

void Playhead::dropOffStageBindings(Frame frame) {
  auto off = [&](ControlId c) {
    if (table_.onStage(frame, c)) return false;
    live_[c].clear();
    return true;
  };
  bound_.erase(std::remove_if(bound_.begin(), bound_.end(), off), bound_.end());
}

void Playhead::registerBindings(const SceneRecord& record) {
  // Registration replaces: the first binding of a control on this entry drops what it carried,
  // later bindings of the same control on the same frame add to it.
  for (const Binding& b : record.bindings) {
    auto& live = live_[b.control];
    if (registeredAt_[b.control] != moves_) {
      registeredAt_[b.control] = moves_;
      if (live.empty()) bound_.push_back(b.control);
      live.clear();
    }
    live.push_back(&b.actions);
  }
}

}  // namespace story

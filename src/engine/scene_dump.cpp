// Canonical forms: entry actions joined by "; ", bindings as "CTL: ACT, ACT; CTL: ACT".
#include "engine/scene_dump.h"

namespace story {

namespace {

std::string formatCue(const SceneTable& table, const Cue& cue) {
  std::string s = "cue " + table.assets().name(cue.asset);
  if (cue.slot != kNoSlot) s += " -> " + table.slots().name(cue.slot);
  if (cue.loops != 0) s += " loops " + std::to_string(cue.loops);
  if (cue.startMs != 0) s += " from " + std::to_string(cue.startMs) + " ms";
  return s;
}

std::string formatAction(const SceneTable& table, const ControlAction& a) {
  switch (a.kind) {
    case ControlKind::Show:
      return "show " + std::to_string(a.arg);
    case ControlKind::Advance:
      return "advance";
    case ControlKind::Play:
      return "play " + std::to_string(a.arg);
    case ControlKind::End:
      return "end " + table.slots().name(static_cast<SlotId>(a.arg));
    case ControlKind::Open:
      return "open " + table.links().name(static_cast<NameId>(a.arg));
  }
  return {};
}

}  // namespace

std::string formatEntry(const SceneTable& table, const SceneRecord& record) {
  if (record.entry.empty()) return "-";
  std::string s;
  for (const EntryAction& a : record.entry) {
    if (!s.empty()) s += "; ";
    switch (a.kind) {
      case EntryKind::Hold:
        s += "hold";
        break;
      case EntryKind::Silence:
        s += "silence";
        break;
      case EntryKind::Save:
        s += "save";
        break;
      case EntryKind::Startup:
        s += "startup";
        break;
      case EntryKind::Cue:
        s += formatCue(table, a.cue);
        break;
    }
  }
  return s;
}

std::string formatBindings(const SceneTable& table, const SceneRecord& record) {
  if (record.bindings.empty()) return "-";
  std::string s;
  for (const Binding& b : record.bindings) {
    if (!s.empty()) s += "; ";
    s += table.controls().name(b.control) + ":";
    bool first = true;
    for (const ControlAction& a : b.actions) {
      s += first ? " " : ", ";
      s += formatAction(table, a);
      first = false;
    }
  }
  return s;
}

std::string dumpScenes(const SceneTable& table) {
  std::string out;
  for (const SceneRecord& r : table.records())
    out += std::to_string(r.frame) + " | " + formatEntry(table, r) + " | " +
           formatBindings(table, r) + "\n";
  return out;
}

}  // namespace story

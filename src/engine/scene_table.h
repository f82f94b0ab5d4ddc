// The scene table: per scripted frame, the entry actions run on entering it and the bindings
// its controls get; plus which controls are on stage on every frame of the timeline.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace story {

using Frame = std::int32_t;
using ControlId = std::uint16_t;
using SlotId = std::uint16_t;
using NameId = std::uint16_t;

inline constexpr SlotId kNoSlot = 0xFFFF;

// A sound cue: a fresh instance of an asset, kept in a slot unless it has none.
struct Cue {
  NameId asset = 0;
  SlotId slot = kNoSlot;
  std::int32_t startMs = 0;
  std::int32_t loops = 0;
};

enum class EntryKind : std::uint8_t { Hold, Silence, Cue, Save, Startup };

struct EntryAction {
  EntryKind kind = EntryKind::Hold;
  Cue cue;  // only for EntryKind::Cue
};

enum class ControlKind : std::uint8_t { Show, Advance, Play, End, Open };

struct ControlAction {
  ControlKind kind = ControlKind::Show;
  std::int32_t arg = 0;  // frame for show/play, slot for end, link for open
};

using ActionList = std::vector<ControlAction>;

struct Binding {
  ControlId control = 0;
  ActionList actions;
};

// Where a row came from, so that errors found after parsing can still name file and line.
struct SourceLine {
  std::uint16_t file = 0;
  std::uint32_t line = 0;
};

struct SceneRecord {
  Frame frame = 0;
  std::vector<EntryAction> entry;
  std::vector<Binding> bindings;
  bool holds = false;  // any hold in the entry, wherever it stands and however often
  SourceLine where;
};

// A list of interned names; ids are positions in first-seen order.
class NameTable {
 public:
  NameId intern(std::string_view name);
  std::optional<NameId> find(std::string_view name) const;
  const std::string& name(NameId id) const { return names_[id]; }
  std::size_t size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
  std::map<std::string, NameId, std::less<>> ids_;
};

class SceneTable {
 public:
  Frame lastFrame() const { return lastFrame_; }

  // The registration table: index + 1 is the frame number; nullptr for a plain frame.
  const SceneRecord* record(Frame f) const {
    if (f < 1 || f > lastFrame_) return nullptr;
    const std::int32_t index = registration_[static_cast<std::size_t>(f - 1)];
    return index < 0 ? nullptr : &records_[static_cast<std::size_t>(index)];
  }
  std::span<const SceneRecord> records() const { return records_; }

  // Controls on stage on frame f, sorted by id; empty outside the timeline.
  std::span<const ControlId> stage(Frame f) const;
  bool onStage(Frame f, ControlId c) const;

  // Frames whose entry saves: the only values that count as a stored checkpoint.
  const std::vector<Frame>& checkpointFrames() const { return checkpointFrames_; }
  bool isCheckpointFrame(std::int64_t f) const;

  const NameTable& controls() const { return controls_; }
  const NameTable& slots() const { return slots_; }
  const NameTable& assets() const { return assets_; }
  const NameTable& links() const { return links_; }
  const std::vector<std::string>& files() const { return files_; }

 private:
  friend class SceneTableBuilder;
  friend struct SceneSnapshotAccess;  // writes and reads the build-time snapshot

  struct Stage {
    std::vector<ControlId> controls;
    std::vector<std::uint64_t> bits;
  };

  // The registration table and the checkpoint frames, from the records in frame order.
  void indexRecords();

  Frame lastFrame_ = 0;
  std::vector<SceneRecord> records_;         // in frame order
  std::vector<std::int32_t> registration_;   // index frame - 1 into records_, or -1
  std::vector<std::uint32_t> stageOfFrame_;  // index frame - 1 into stages_
  std::vector<Stage> stages_;
  std::vector<Frame> checkpointFrames_;
  NameTable controls_, slots_, assets_, links_;
  std::vector<std::string> files_;
};

}  // namespace story

// Name interning, stage lookups and the assembly of the registration table and stages.
#include "engine/scene_table.h"

#include <algorithm>
#include <map>

#include "engine/scene_table_builder.h"

namespace story {

NameId NameTable::intern(std::string_view name) {
  if (auto id = find(name)) return *id;
  const auto id = static_cast<NameId>(names_.size());
  names_.emplace_back(name);
  ids_.emplace(names_.back(), id);
  return id;
}

std::optional<NameId> NameTable::find(std::string_view name) const {
  auto it = ids_.find(name);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::span<const ControlId> SceneTable::stage(Frame f) const {
  if (f < 1 || f > lastFrame_) return {};
  return stages_[stageOfFrame_[static_cast<std::size_t>(f - 1)]].controls;
}

bool SceneTable::onStage(Frame f, ControlId c) const {
  if (f < 1 || f > lastFrame_) return false;
  const auto& bits = stages_[stageOfFrame_[static_cast<std::size_t>(f - 1)]].bits;
  const std::size_t word = c / 64;
  return word < bits.size() && ((bits[word] >> (c % 64)) & 1U) != 0;
}

bool SceneTable::isCheckpointFrame(std::int64_t f) const {
  return std::binary_search(checkpointFrames_.begin(), checkpointFrames_.end(), f);
}

void SceneTable::indexRecords() {
  registration_ = decltype(registration_)(static_cast<std::size_t>(lastFrame_), -1);
  checkpointFrames_.clear();
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const SceneRecord& r = records_[i];
    registration_[static_cast<std::size_t>(r.frame - 1)] = static_cast<std::int32_t>(i);
    for (const EntryAction& a : r.entry)
      if (a.kind == EntryKind::Save) {
        checkpointFrames_.push_back(r.frame);
        break;
      }
  }
}

std::uint16_t SceneTableBuilder::addFile(std::string name) {
  table_.files_.push_back(std::move(name));
  return static_cast<std::uint16_t>(table_.files_.size() - 1);
}

SceneTable SceneTableBuilder::build() {
  SceneTable& t = table_;
  const auto frames = static_cast<std::size_t>(t.lastFrame_);
  std::sort(t.records_.begin(), t.records_.end(),
            [](const SceneRecord& a, const SceneRecord& b) { return a.frame < b.frame; });
  t.indexRecords();

  std::vector<const FrameRun*> runOfFrame(frames, nullptr);
  for (const FrameRun& run : runs_)
    for (Frame f = run.first; f <= run.last; ++f)
      runOfFrame[static_cast<std::size_t>(f - 1)] = &run;

  // Stages are shared between frames: most frames show one of a few hundred control sets.
  std::map<std::vector<ControlId>, std::uint32_t> stageIds;
  auto stageId = [&](std::vector<ControlId> controls) {
    std::sort(controls.begin(), controls.end());
    controls.erase(std::unique(controls.begin(), controls.end()), controls.end());
    auto [it, inserted] =
        stageIds.try_emplace(controls, static_cast<std::uint32_t>(t.stages_.size()));
    if (inserted) {
      SceneTable::Stage stage;
      stage.bits = decltype(stage.bits)((t.controls_.size() + 63) / 64, 0);
      for (ControlId c : controls) stage.bits[c / 64] |= std::uint64_t{1} << (c % 64);
      stage.controls = std::move(controls);
      t.stages_.push_back(std::move(stage));
    }
    return it->second;
  };

  t.stages_.clear();
  const std::uint32_t empty = stageId({});
  t.stageOfFrame_ = decltype(t.stageOfFrame_)(frames, empty);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint32_t before = i == 0 ? empty : t.stageOfFrame_[i - 1];
    if (const SceneRecord* r = t.record(static_cast<Frame>(i + 1))) {
      if (r->bindings.empty()) {
        t.stageOfFrame_[i] = before;
      } else {
        std::vector<ControlId> bound;
        for (const Binding& b : r->bindings) bound.push_back(b.control);
        t.stageOfFrame_[i] = stageId(std::move(bound));
      }
    } else if (const FrameRun* run = runOfFrame[i]) {
      t.stageOfFrame_[i] = run->kind == RunKind::Carried ? before : stageId(run->carried);
    }
  }
  return std::move(table_);
}

}  // namespace story

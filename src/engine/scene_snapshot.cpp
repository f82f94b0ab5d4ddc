// The snapshot's bytes: a heading, the name lists and file names, the shared stages and each
// frame's stage, then the records in frame order (each of their facts as a column: frames,
// files, lines, holds, entries, bindings, which gzip finds more alike than the records one by
// one). The registration table, the checkpoint frames and the stages' bit sets are worked out
// again on reading, as the builder works them out.
#include "engine/scene_snapshot.h"

#include <algorithm>
#include <cstdint>

#include "engine/snapshot_bytes.h"

namespace story {

namespace {

constexpr std::string_view kHeading = "school-story scenes 3\n";
constexpr std::uint64_t kMostFrames = 1 << 22;

// Shows and plays name a frame, mostly one near their own: kept as the step from it.
bool targetsFrame(ControlKind kind) {
  return kind == ControlKind::Show || kind == ControlKind::Play;
}

void writeNames(ByteWriter& w, const NameTable& names) {
  w.number(names.size());
  TextsWriter texts(w);
  for (std::size_t i = 0; i < names.size(); ++i) texts.text(names.name(static_cast<NameId>(i)));
}

// Ids are positions, so a name that came twice would move every id after it.
void readNames(ByteReader& r, NameTable& names) {
  const std::size_t n = r.count();
  if (n > 0xFFFF) r.fail();
  TextsReader texts(r);
  for (std::size_t i = 0; i < n && r.ok(); ++i) names.intern(texts.text());
  if (names.size() != n) r.fail();
}

}  // namespace

struct SceneSnapshotAccess {
  static std::string write(const SceneTable& t, SnapshotSources sources) {
    const bool withSources = sources == SnapshotSources::Kept && !t.files_.empty();
    ByteWriter w;
    w.raw(kHeading);
    w.number(static_cast<std::uint64_t>(t.lastFrame_));
    for (const NameTable* names : {&t.controls_, &t.slots_, &t.assets_, &t.links_})
      writeNames(w, *names);
    w.number(withSources ? t.files_.size() : 0);
    TextsWriter files(w);
    if (withSources)
      for (const std::string& file : t.files_) files.text(file);
    w.number(t.stages_.size());
    for (const SceneTable::Stage& s : t.stages_) {
      // Sorted, each once: each as the step past the one before.
      w.number(s.controls.size());
      int before = -1;
      for (ControlId c : s.controls) {
        w.number(static_cast<std::uint64_t>(c - before - 1));
        before = c;
      }
    }
    // Frames come in runs that share a stage: each run as its stage and its length. Stages are
    // numbered as they first come: one not seen before is 0, any other its number + 1.
    std::uint32_t unseen = 0;
    for (std::size_t i = 0; i < t.stageOfFrame_.size();) {
      std::size_t j = i;
      while (j < t.stageOfFrame_.size() && t.stageOfFrame_[j] == t.stageOfFrame_[i]) ++j;
      const std::uint32_t stage = t.stageOfFrame_[i];
      w.number(stage == unseen ? 0 : stage + 1U);
      if (stage == unseen) ++unseen;
      w.number(j - i);
      i = j;
    }
    w.number(t.records_.size());
    Frame frameBefore = 0;
    for (const SceneRecord& r : t.records_) {
      w.number(static_cast<std::uint64_t>(r.frame - frameBefore));
      frameBefore = r.frame;
    }
    // Without file names, no record names a file or a line.
    if (withSources) {
      for (const SceneRecord& r : t.records_) w.number(r.where.file);
      std::int64_t lineBefore = 0;
      for (const SceneRecord& r : t.records_) {
        w.signedNumber(std::int64_t{r.where.line} - lineBefore);
        lineBefore = r.where.line;
      }
    }
    for (const SceneRecord& r : t.records_) w.number(r.holds ? 1 : 0);
    for (const SceneRecord& r : t.records_) {
      w.number(r.entry.size());
      for (const EntryAction& a : r.entry) {
        w.number(static_cast<std::uint64_t>(a.kind));
        if (a.kind != EntryKind::Cue) continue;
        w.number(a.cue.asset);
        w.number(a.cue.slot);
        w.signedNumber(a.cue.startMs);
        w.signedNumber(a.cue.loops);
      }
    }
    for (const SceneRecord& r : t.records_) {
      w.number(r.bindings.size());
      // A control bound is on the frame's stage, and named by its place there + 1 (any other
      // as 0 and its id).
      const std::vector<ControlId>& stage =
          t.stages_[t.stageOfFrame_[static_cast<std::size_t>(r.frame - 1)]].controls;
      for (const Binding& b : r.bindings) {
        const auto at = std::find(stage.begin(), stage.end(), b.control);
        w.number(at == stage.end() ? 0 : static_cast<std::uint64_t>(at - stage.begin()) + 1);
        if (at == stage.end()) w.number(b.control);
        w.number(b.actions.size());
        for (const ControlAction& a : b.actions) {
          w.number(static_cast<std::uint64_t>(a.kind));
          w.signedNumber(targetsFrame(a.kind) ? std::int64_t{a.arg} - r.frame : a.arg);
        }
      }
    }
    return w.bytes();
  }

  static std::optional<SceneTable> read(std::string_view bytes) {
    ByteReader r(bytes);
    r.expect(kHeading);
    SceneTable t;
    // A bound well past any story's length, so that a damaged count cannot ask for gigabytes.
    const std::uint64_t frames = r.upTo(kMostFrames);
    t.lastFrame_ = static_cast<Frame>(frames);
    for (NameTable* names : {&t.controls_, &t.slots_, &t.assets_, &t.links_}) readNames(r, *names);
    const std::size_t files = r.count();
    if (files > 0x10000) r.fail();  // a row names its file in 16 bits
    t.files_.resize(r.ok() ? files : 0);
    TextsReader fileNames(r);
    for (std::string& file : t.files_) file = fileNames.text();

    const std::size_t controls = t.controls_.size(), slots = t.slots_.size();
    t.stages_.resize(r.count());
    const std::size_t words = (controls + 63) / 64;
    for (SceneTable::Stage& s : t.stages_) {
      s.controls.resize(r.count());
      s.bits = decltype(s.bits)(words, 0);
      std::uint64_t next = 0;  // sorted, each once
      for (ControlId& c : s.controls) {
        next += r.below(controls - next);
        if (!r.ok()) return std::nullopt;
        c = static_cast<ControlId>(next++);
        s.bits[c / 64] |= std::uint64_t{1} << (c % 64);
      }
    }
    t.stageOfFrame_.reserve(static_cast<std::size_t>(t.lastFrame_));
    std::uint64_t unseen = 0;
    while (r.ok() && t.stageOfFrame_.size() < static_cast<std::size_t>(t.lastFrame_)) {
      const std::uint64_t code = r.upTo(t.stages_.size());
      const std::uint64_t stage = code ? code - 1 : unseen++;
      if (stage >= t.stages_.size()) r.fail();
      const std::uint64_t run = r.upTo(t.lastFrame_ - t.stageOfFrame_.size());
      if (run == 0) r.fail();
      t.stageOfFrame_.insert(t.stageOfFrame_.end(), static_cast<std::size_t>(run),
                             static_cast<std::uint32_t>(stage));
    }
    if (!r.ok()) return std::nullopt;  // every frame has its stage, which the records read
    t.records_.resize(r.count());
    Frame before = 0;
    for (SceneRecord& rec : t.records_) {
      // In frame order, each once.
      const std::uint64_t step = r.upTo(static_cast<std::uint64_t>(t.lastFrame_ - before));
      if (step == 0) r.fail();
      if (!r.ok()) return std::nullopt;
      rec.frame = before += static_cast<Frame>(step);
    }
    // A table without file names has no file or line for any record (each stays 0).
    if (!t.files_.empty()) {
      for (SceneRecord& rec : t.records_)
        rec.where.file = static_cast<std::uint16_t>(r.below(t.files_.size()));
      std::int64_t lineBefore = 0;
      for (SceneRecord& rec : t.records_) {
        const std::int64_t line = lineBefore + r.signedNumber();
        if (line < 0 || line > 0xFFFFFFFF) r.fail();
        rec.where.line = static_cast<std::uint32_t>(lineBefore = line);
      }
    }
    for (SceneRecord& rec : t.records_) rec.holds = r.upTo(1) == 1;
    for (SceneRecord& rec : t.records_) {
      if (!r.ok()) return std::nullopt;
      rec.entry.resize(r.count());
      for (EntryAction& a : rec.entry) {
        a.kind = static_cast<EntryKind>(r.upTo(static_cast<std::uint64_t>(EntryKind::Startup)));
        if (a.kind != EntryKind::Cue) continue;
        a.cue.asset = static_cast<NameId>(r.below(t.assets_.size()));
        const std::uint64_t slot = r.number();
        a.cue.slot = slot == kNoSlot ? kNoSlot : static_cast<SlotId>(slot);
        if (slot != kNoSlot && slot >= slots) r.fail();
        a.cue.startMs = static_cast<std::int32_t>(r.signedNumber());
        a.cue.loops = static_cast<std::int32_t>(r.signedNumber());
      }
    }
    for (SceneRecord& rec : t.records_) {
      if (!r.ok()) return std::nullopt;
      rec.bindings.resize(r.count());
      const std::vector<ControlId>& stage =
          t.stages_[t.stageOfFrame_[static_cast<std::size_t>(rec.frame - 1)]].controls;
      for (Binding& b : rec.bindings) {
        const std::uint64_t at = r.upTo(stage.size());
        b.control = at ? stage[at - 1] : static_cast<ControlId>(r.below(controls));
        b.actions.resize(r.count());
        for (ControlAction& a : b.actions) {
          a.kind = static_cast<ControlKind>(r.upTo(static_cast<std::uint64_t>(ControlKind::Open)));
          const std::int64_t arg = r.signedNumber() + (targetsFrame(a.kind) ? rec.frame : 0);
          if (arg < INT32_MIN || arg > INT32_MAX) r.fail();
          a.arg = static_cast<std::int32_t>(arg);
          const bool named = a.kind == ControlKind::End || a.kind == ControlKind::Open;
          const std::size_t names = a.kind == ControlKind::End ? slots : t.links_.size();
          if (named && (a.arg < 0 || static_cast<std::size_t>(a.arg) >= names)) r.fail();
        }
      }
    }

    if (!r.atEnd()) return std::nullopt;
    t.indexRecords();
    return t;
  }
};

std::string sceneSnapshot(const SceneTable& table, SnapshotSources sources) {
  return SceneSnapshotAccess::write(table, sources);
}

std::optional<SceneTable> sceneTableFromSnapshot(std::string_view bytes) {
  return SceneSnapshotAccess::read(bytes);
}

}  // namespace story

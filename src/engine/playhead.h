// The playhead: the current frame, held or playing, and the live bindings of the controls on
// stage. It enters frames (entry actions, then bindings), runs taps and steps play segments.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/scene_table.h"
#include "engine/sound_cues.h"
#include "engine/trace.h"

namespace story {

// What entry actions outside the sound vocabulary call: frame 1's start-up entry, the checkpoint
// write and the outside links. The shell implements it.
class SceneHost {
 public:
  virtual ~SceneHost() = default;
  virtual void startupEntry() = 0;
  virtual void save(Frame frame) = 0;
  virtual void openLink(NameId link) = 0;
};

enum class TapResult { Ran, NotOnStage };

class Playhead {
 public:
  Playhead(const SceneTable& table, SoundCues& sound, SceneHost& host, TraceSink* trace);

  // The platform's first move: frame 1 entered with the playhead playing.
  void start();

  void show(Frame target);
  void advance();
  void play(Frame target);

  // Runs the control's live bindings as they stood when the tap arrived.
  TapResult tap(ControlId control);
  // One frame interval: a playing playhead enters the next frame (frame 1 after the last).
  void tick();

  Frame current() const { return current_; }
  bool playing() const { return playing_; }
  std::span<const ControlId> stage() const { return table_.stage(current_); }
  // The action lists the control holds right now, in binding order.
  const std::vector<const ActionList*>& liveBindings(ControlId control) const {
    return live_[control];
  }

 private:
  enum class Via { Show, Play };

  void enter(Frame frame, Via via);
  void runEntry(const SceneRecord& record, std::uint64_t move);
  void registerBindings(const SceneRecord& record);
  void dropOffStageBindings(Frame frame);
  void runAction(const ControlAction& action);
  Frame next(Frame frame) const { return frame >= table_.lastFrame() ? 1 : frame + 1; }

  const SceneTable& table_;
  SoundCues& sound_;
  SceneHost& host_;
  TraceSink* trace_;

  Frame current_ = 0;
  bool playing_ = false;
  // Counts entries, so an entry can tell that one of its own actions moved the playhead on
  // (frame 1's start-up entry shows the stored checkpoint) and leave the rest to that move.
  std::uint64_t moves_ = 0;

  std::vector<std::vector<const ActionList*>> live_;  // by control
  std::vector<ControlId> bound_;                      // controls whose live_ is not empty
  std::vector<std::uint64_t> registeredAt_;           // by control: the entry that last reset it
  std::vector<const ActionList*> tapScratch_;
};

}  // namespace story

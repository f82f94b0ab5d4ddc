// Walking the shipped story as a player would: a rig that runs Main on the headless adapters
// with a model of what is sounding, and a breadth-first explorer over the player's choices.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "hosts/headless/headless_adapters.h"
#include "shell/main.h"
#include "shell/memory_store.h"
#include "test_support.h"

namespace story::testing {

// Keeps which sounds are playing: nothing ends by itself, as in the headless mode.
class ModelSound final : public SoundPlayer {
 public:
  SoundHandle play(std::string_view asset, std::int32_t, std::int32_t) override;
  void stop(SoundHandle handle) override;
  void stopAll() override;
  // Assets playing now, sorted; tracks leave out the stings betul and salah.
  std::vector<std::string> playing(bool tracksOnly) const;

 private:
  struct Sound {
    std::string asset;
    bool playing = true;
  };
  std::vector<Sound> sounds_;  // handle - 1
};

class StoryRig {
 public:
  // Launches the story with the store holding `stored` (or nothing).
  explicit StoryRig(const SceneTable& table, std::optional<Frame> stored = std::nullopt);

  // Taps a control on stage, then lets any play segment run to its hold, as a player waits.
  // False when the control is not on stage.
  bool tapAndWait(const std::string& control);
  // Frame intervals until the playhead holds (two passes of the timeline at most).
  void waitForHold();

  Playhead& playhead() { return main_.playhead(); }
  std::vector<std::string> stage();
  std::vector<std::string> tracks() const { return sound_.playing(true); }
  std::vector<std::string> sounds() const { return sound_.playing(false); }
  std::optional<std::int64_t> storedCheckpoint();
  RecordingTrace& trace() { return trace_; }
  HeadlessAds& ads() { return ads_; }
  // Frame, playhead state, live bindings on stage and tracks: equal keys behave alike.
  std::string stateKey();

 private:
  const SceneTable& table_;
  RecordingTrace trace_;
  ModelSound sound_;
  MemoryCheckpointStore store_;
  HeadlessAds ads_;
  HeadlessLinks links_;
  KeyHandlers app_;
  struct : DebugLog {
    void debug(std::string_view) override {}
  } log_;
  struct : Warnings {
    void warn(std::string_view) override {}
  } warnings_;
  Main main_;
};

// What a breadth-first walk from a resumed checkpoint found: every state the player can reach
// by tapping (never `restart`), stopping where a different checkpoint frame is saved or where
// `arrived` says the walk has got where it was going.
struct Exploration {
  struct Arrival {
    Frame frame;  // the checkpoint saved, or the frame held on when `arrived` said so
    std::vector<std::string> tracks;  // sounding once the checkpoint's entry has run
    std::vector<std::string> path;
  };
  std::vector<Arrival> arrivals;
  std::set<Frame> framesHeldOn;
  // The tracks sounding on each frame held on, over every way there.
  std::map<Frame, std::set<std::vector<std::string>>> tracksOn;
  std::size_t states = 0;
  // Paths to states from which no arrival can be reached: the player would be stranded.
  std::vector<std::vector<std::string>> stranded;
};

Exploration explore(const SceneTable& table, Frame checkpoint,
                    const std::function<bool(StoryRig&)>& arrived = {},
                    const std::set<std::string>& avoid = {"restart"});

// The shortest tap path from a resume at `checkpoint` to a state where `goal` holds.
std::optional<std::vector<std::string>> shortestPath(const SceneTable& table, Frame checkpoint,
                                                     const std::function<bool(StoryRig&)>& goal,
                                                     const std::set<std::string>& avoid = {
                                                         "restart"});

// A rig resumed at `checkpoint` and tapped by the shortest way to a hold on `frame`, with its
// trace cleared; nothing when the frame cannot be reached.
std::unique_ptr<StoryRig> rigHeldOn(const SceneTable& table, Frame checkpoint, Frame frame);

// Taps each control in turn, as tapAndWait does, writing "untapped NAME" into the trace for one
// that is not on stage; returns the whole trace.
std::string tapInTurn(StoryRig& rig, const std::vector<std::string>& controls);

// A few taps from a frame and the trace they must leave, as the step tables write them.
struct StepCase {
  const char* what;
  Frame checkpoint;  // resumed at, then tapped by the shortest way to a hold on `from`
  Frame from;
  std::vector<std::string> taps;
  const char* trace;  // from the first tap on
};
std::ostream& operator<<(std::ostream& out, const StepCase& c);
// Runs the case, failing the current test where the trace differs.
void expectStep(const StepCase& c);

std::string describePath(const std::vector<std::string>& path);

}  // namespace story::testing

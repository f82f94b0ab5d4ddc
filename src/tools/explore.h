// Every state a player can reach, proved by driving the real playhead: from a first launch and
// from a launch that reads each checkpoint frame, through every tap on a control with live
// bindings, and through every play segment to its hold. A state is the frame, held or playing,
// the live bindings on stage, the looping sounds by slot and the stored checkpoint.
//
// Implements: the exploration and the findings a maker must know of, each naming the row that
// causes it. Does not: know what a frame looks like or is called; the caller says which frames
// count as an ending or the credits.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene_table.h"

namespace story {

enum class FindingKind {
  // Errors: the story cannot be played through as meant.
  SoftLock,               // a held state where no tap moves the story
  Trap,                   // states that never again reach a checkpoint, an ending or the credits
  NeverHolds,             // a play segment that runs on for ever
  UnreachableCheckpoint,  // a checkpoint frame that no way through the story enters
  // Warnings: worth a look, often meant.
  OrphanedLoop,        // a looping sound whose slot a new cue takes while it still plays
  UnenteredRow,        // a scripted row that no reachable state enters
  PathDependentMusic,  // a frame held on with different looping tracks, by the way there
  EndOfUncuedSlot,     // an `end` of a slot that nothing has cued on any way there
  BoundOffStage,       // a binding of a control that is not on stage on its frame
  // An error, last so that the others keep their order: the proof is not complete.
  GaveUp,  // more states than the bound: nothing was proved about the rest
};

bool isError(FindingKind kind);
// "soft-lock", "trap", ... as the reports name them.
const char* findingName(FindingKind kind);

struct Finding {
  FindingKind kind = FindingKind::SoftLock;
  SourceLine where;  // the row that causes it
  Frame frame = 0;
  std::string message;
};

struct ExploreOptions {
  // Entering such a frame counts as reaching an ending or the credits; so does a play segment
  // that runs past the last frame, and every checkpoint save.
  std::function<bool(Frame)> goal;
  // Past this many states the exploration stops and says so (each state it keeps costs a few
  // kilobytes; the shipped story has under 3,000).
  std::size_t maxStates = 100000;
};

// One way from a frame to the next the player sees, over every state on those frames: a tap on a
// control, or (from a playing frame) waiting for the segment to go on.
struct FrameStep {
  Frame from = 0;
  bool fromPlaying = false;
  std::optional<ControlId> control;  // none: waiting
  Frame to = 0;
  bool toPlaying = false;
  auto operator<=>(const FrameStep&) const = default;
};

struct Exploration {
  std::vector<Finding> findings;  // in file and line order
  std::size_t states = 0;         // distinct reachable states, held or playing
  std::size_t transitions = 0;
  bool gaveUp = false;            // stopped at maxStates: only the GaveUp finding is sure
  std::vector<Frame> heldFrames;  // frames some reachable state holds on, in order
  std::vector<FrameStep> steps;   // in order, each once
};

Exploration explore(const SceneTable& table, const ExploreOptions& options = {});

// The row a frame's behaviour comes from: its own record, or for a plain frame the nearest
// scripted frame before it (whose stage a carried run keeps).
SourceLine rowOf(const SceneTable& table, Frame frame);

}  // namespace story

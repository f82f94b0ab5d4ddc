// The exploration copies the real playhead at every state it finds and taps each copy once; the
// sounds are followed through the playhead's own trace of cues, silences and ends, so that
// nothing here re-implements a rule of the engine.
#include "tools/explore.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "engine/playhead.h"
#include "engine/sound_cues.h"

namespace story {

bool isError(FindingKind kind) {
  switch (kind) {
    case FindingKind::SoftLock:
    case FindingKind::Trap:
    case FindingKind::NeverHolds:
    case FindingKind::UnreachableCheckpoint:
    case FindingKind::GaveUp:
      return true;
    default:
      return false;
  }
}

const char* findingName(FindingKind kind) {
  switch (kind) {
    case FindingKind::SoftLock:
      return "soft-lock";
    case FindingKind::Trap:
      return "trap";
    case FindingKind::NeverHolds:
      return "never-holds";
    case FindingKind::UnreachableCheckpoint:
      return "unreachable-checkpoint";
    case FindingKind::OrphanedLoop:
      return "orphaned-loop";
    case FindingKind::UnenteredRow:
      return "unentered-row";
    case FindingKind::PathDependentMusic:
      return "path-dependent-music";
    case FindingKind::EndOfUncuedSlot:
      return "end-of-uncued-slot";
    case FindingKind::BoundOffStage:
      return "bound-off-stage";
    case FindingKind::GaveUp:
      return "gave-up";
  }
  return "?";
}

SourceLine rowOf(const SceneTable& table, Frame frame) {
  for (Frame f = std::min(frame, table.lastFrame()); f >= 1; --f)
    if (const SceneRecord* record = table.record(f)) return record->where;
  return {};
}

namespace {

// A looping sound still playing: the slot it is kept in, or kNoSlot once no end can reach it.
struct Loop {
  NameId asset = 0;
  SlotId slot = kNoSlot;
  SourceLine cuedAt;
  auto order() const { return std::pair{slot, asset}; }
};

struct EndEvent {
  SlotId slot = 0;
  SourceLine where;
  bool cuedBefore = false;  // by an earlier entry of the same step
};

// What one step (a launch, a tap or a wait) did on its way to the next state.
struct Step {
  std::vector<Frame> entered;
  bool goal = false;
  std::vector<SlotId> cued;
  std::vector<EndEvent> ends;
};

struct Node {
  std::optional<Playhead> playhead;  // kept until the node is expanded
  std::vector<Loop> loops;
  std::optional<Frame> stored;
  Frame frame = 0;
  bool playing = false;
  SourceLine origin;  // a playing node's: the row whose play started the segment
};

struct Edge {
  std::size_t from = 0, to = 0;
  bool goal = false;
  bool moved = false;
  bool wait = false;
  std::vector<SlotId> cued;
  std::vector<EndEvent> ends;
  std::vector<Frame> entered;
  SourceLine via;  // a tap's: the row of the binding that moved
};

constexpr std::size_t kLaunch = static_cast<std::size_t>(-1);  // an edge's from: a launch
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kNeverHolds = 0;  // the node a segment that never holds leads to

class Explorer final : public TraceSink, public SceneHost, public SoundPlayer {
 public:
  Explorer(const SceneTable& table, const ExploreOptions& options)
      : table_(table), options_(options), cues_(table, *this, this) {
    for (const SceneRecord& record : table.records())
      for (const Binding& b : record.bindings) {
        bindingIndex_.emplace(&b.actions, static_cast<std::uint32_t>(bindingIndex_.size()));
        bindingRow_.emplace(&b.actions, record.where);
      }
    nodes_.emplace_back();  // kNeverHolds
  }

  Exploration run() {
    launch(std::nullopt);
    for (Frame f : table_.checkpointFrames()) launch(f);
    while (!queue_.empty() && !gaveUp_) {
      const std::size_t id = queue_.front();
      queue_.pop_front();
      expand(id);
    }
    Exploration result;
    result.states = nodes_.size() - 1;
    result.transitions = edges_.size();
    result.gaveUp = gaveUp_;
    if (gaveUp_) {
      giveUp(result);
    } else {
      analyse(result);
    }
    return result;
  }

  // The playhead's trace: frames entered and the sound actions, in the order they happen.
  void traceLine(std::string_view line) override {
    if (line.starts_with("enter ")) {
      entering_ = static_cast<Frame>(std::stol(std::string(line.substr(6))));
      step_->entered.push_back(entering_);
      if (options_.goal && options_.goal(entering_)) step_->goal = true;
    } else if (line.starts_with("cue ")) {
      onCue(line.substr(4));
    } else if (line == "silence") {
      loops_.clear();
    } else if (line.starts_with("end ")) {
      onEnd(line.substr(4));
    }
  }

  void startupEntry() override {
    cues_.silence();
    if (stored_) active_->show(*stored_);
  }
  void save(Frame frame) override {
    stored_ = frame;
    step_->goal = true;
  }
  void openLink(NameId) override {}

  SoundHandle play(std::string_view, std::int32_t, std::int32_t) override { return ++handles_; }
  void stop(SoundHandle) override {}
  void stopAll() override {}

 private:
  void onCue(std::string_view text) {
    // "ASSET SLOT START LOOPS", the slot "-" for none.
    std::vector<std::string_view> parts;
    while (!text.empty()) {
      const std::size_t space = text.find(' ');
      parts.push_back(text.substr(0, space));
      text = space == std::string_view::npos ? "" : text.substr(space + 1);
    }
    if (parts.size() != 4) return;
    const NameId asset = *table_.assets().find(parts[0]);
    const SlotId slot = parts[1] == "-" ? kNoSlot : *table_.slots().find(parts[1]);
    const bool loops = parts[3] != "0";
    const SourceLine here = rowOf(table_, entering_);
    if (slot != kNoSlot) {
      step_->cued.push_back(slot);
      for (Loop& old : loops_)
        if (old.slot == slot) {
          old.slot = kNoSlot;
          note(FindingKind::OrphanedLoop, here, entering_,
               "the cue of " + std::string(parts[0]) + " takes slot " + std::string(parts[1]) +
                   " while the looping " + table_.assets().name(old.asset) + " cued into it at " +
                   place(old.cuedAt) +
                   " still plays: no end can stop that one any more, only a silence");
        }
    } else if (loops) {
      note(FindingKind::OrphanedLoop, here, entering_,
           "the looping cue of " + std::string(parts[0]) +
               " keeps no slot: no end can stop it, only a silence");
    }
    if (loops) loops_.push_back({asset, slot, here});
  }

  void onEnd(std::string_view slotName) {
    const SlotId slot = *table_.slots().find(slotName);
    std::erase_if(loops_, [&](const Loop& l) { return l.slot == slot; });
    SourceLine where;
    for (const ActionList* actions : tapping_)
      for (const ControlAction& a : *actions)
        if (a.kind == ControlKind::End && a.arg == slot) where = bindingRow_.at(actions);
    const bool before =
        std::find(step_->cued.begin(), step_->cued.end(), slot) != step_->cued.end();
    step_->ends.push_back({slot, where, before});
  }

  std::string place(SourceLine where) const {
    return table_.files()[where.file] + ":" + std::to_string(where.line);
  }

  void note(FindingKind kind, SourceLine where, Frame frame, std::string message) {
    const auto key = std::tuple{static_cast<int>(kind), where.file, where.line};
    if (!noted_.insert(key).second) return;
    findings_.push_back({kind, where, frame, std::move(message)});
  }

  bool tappable(const Playhead& ph) const {
    for (ControlId c : ph.stage())
      if (!ph.liveBindings(c).empty()) return true;
    return false;
  }

  void tick(Playhead& ph) {
    if (ph.current() >= table_.lastFrame()) step_->goal = true;  // runs past the end
    ph.tick();
  }

  // Lets a playing playhead run until it holds or can be tapped; false if it never holds.
  bool settle(Playhead& ph) {
    const std::int64_t limit = 2 * static_cast<std::int64_t>(table_.lastFrame()) + 2;
    for (std::int64_t ticks = 0; ph.playing() && !tappable(ph); ++ticks) {
      if (ticks > limit) return false;
      tick(ph);
    }
    return true;
  }

  void begin(Playhead& ph, const std::vector<Loop>& loops, std::optional<Frame> stored,
             Step* step) {
    active_ = &ph;
    loops_ = loops;
    stored_ = stored;
    step_ = step;
    entering_ = ph.current();
    tapping_.clear();
  }

  std::string keyOf(const Playhead& ph) const {
    std::string key;
    const auto put = [&key](std::uint32_t v) {
      char bytes[sizeof v];
      std::memcpy(bytes, &v, sizeof v);
      key.append(bytes, sizeof v);
    };
    put(static_cast<std::uint32_t>(ph.current()));
    put(ph.playing() ? 1 : 0);
    put(stored_ ? static_cast<std::uint32_t>(*stored_) : 0xFFFFFFFFu);
    for (ControlId c : ph.stage()) {
      const auto& live = ph.liveBindings(c);
      if (live.empty()) continue;
      put(c);
      put(static_cast<std::uint32_t>(live.size()));
      for (const ActionList* a : live) put(bindingIndex_.at(a));
    }
    put(0xFFFFFFFFu);
    for (const Loop& l : loops_) put(static_cast<std::uint32_t>(l.asset) << 16 | l.slot);
    return key;
  }

  // The state the step left, found or made; a segment that never holds leads to kNeverHolds.
  std::size_t arrive(const Playhead& ph, bool held, SourceLine origin) {
    if (!held) {
      note(FindingKind::NeverHolds, origin, 0,
           "the play segment started here never holds: no frame it runs through holds or "
           "can be tapped");
      return kNeverHolds;
    }
    std::sort(loops_.begin(), loops_.end(),
              [](const Loop& a, const Loop& b) { return a.order() < b.order(); });
    loops_.erase(std::unique(loops_.begin(), loops_.end(),
                             [](const Loop& a, const Loop& b) { return a.order() == b.order(); }),
                 loops_.end());
    std::string key = keyOf(ph);
    if (auto it = index_.find(key); it != index_.end()) return it->second;
    if (nodes_.size() > options_.maxStates) {
      gaveUp_ = true;  // the rest of this expansion still runs, but nothing more is kept
      return kNeverHolds;
    }
    const std::size_t id = nodes_.size();
    index_.emplace(std::move(key), id);
    Node node;
    node.playhead.emplace(ph);
    node.loops = loops_;
    node.stored = stored_;
    node.frame = ph.current();
    node.playing = ph.playing();
    node.origin = origin;
    nodes_.push_back(std::move(node));
    queue_.push_back(id);
    return id;
  }

  void record(std::size_t from, std::size_t to, Step& step, bool moved, bool wait,
              std::optional<ControlId> control = std::nullopt, SourceLine via = {}) {
    for (Frame f : step.entered) entered_.insert(f);
    if (from != kLaunch && to != kNeverHolds && moved)
      steps_.insert({nodes_[from].frame, nodes_[from].playing, control, nodes_[to].frame,
                     nodes_[to].playing});
    edges_.push_back({from, to, step.goal, moved, wait, std::move(step.cued), std::move(step.ends),
                      std::move(step.entered), via});
    if (from == kLaunch) {
      launches_.back().edge = edges_.size() - 1;
    } else {
      out_[from].push_back(edges_.size() - 1);
    }
  }

  void launch(std::optional<Frame> stored) {
    Playhead ph(table_, cues_, *this, this);
    Step step;
    begin(ph, {}, stored, &step);
    ph.start();
    const SourceLine origin = rowOf(table_, 1);
    const std::size_t to = arrive(ph, settle(ph), origin);
    launches_.push_back({stored, to, 0});
    out_.resize(nodes_.size());
    record(kLaunch, to, step, true, false);
  }

  void expand(std::size_t id) {
    const Playhead base = std::move(*nodes_[id].playhead);
    nodes_[id].playhead.reset();
    const std::vector<Loop> loops = nodes_[id].loops;
    const std::optional<Frame> stored = nodes_[id].stored;
    const bool playing = nodes_[id].playing;
    const SourceLine origin = nodes_[id].origin;
    for (ControlId c : base.stage()) {
      if (base.liveBindings(c).empty()) continue;
      Playhead ph(base);
      Step step;
      begin(ph, loops, stored, &step);
      tapping_ = base.liveBindings(c);
      SourceLine started = rowOf(table_, ph.current());
      std::optional<SourceLine> via;
      for (const ActionList* a : tapping_)
        for (const ControlAction& action : *a) {
          if (action.kind == ControlKind::Play) started = bindingRow_.at(a);
          if (action.kind != ControlKind::End && action.kind != ControlKind::Open && !via)
            via = bindingRow_.at(a);
        }
      ph.tap(c);
      const bool moved = !step.entered.empty() || ph.playing() != playing;
      const std::size_t to = arrive(ph, settle(ph), started);
      out_.resize(nodes_.size());
      record(id, to, step, moved, false, c, via.value_or(rowOf(table_, base.current())));
    }
    if (playing) {
      Playhead ph(base);
      Step step;
      begin(ph, loops, stored, &step);
      tick(ph);
      const std::size_t to = arrive(ph, settle(ph), origin);
      out_.resize(nodes_.size());
      record(id, to, step, true, true);
    }
  }

  void analyse(Exploration& result);
  void giveUp(Exploration& result);
  void findCycles(std::vector<bool>& onWaitCycle);
  void findBottoms(const std::vector<bool>& onWaitCycle);
  void findUnreachedCheckpoints();
  void findUncuedEnds();

  const SceneTable& table_;
  const ExploreOptions& options_;
  SoundCues cues_;
  std::unordered_map<const ActionList*, std::uint32_t> bindingIndex_;
  std::unordered_map<const ActionList*, SourceLine> bindingRow_;

  // The step being run.
  Playhead* active_ = nullptr;
  std::vector<Loop> loops_;
  std::optional<Frame> stored_;
  Step* step_ = nullptr;
  Frame entering_ = 0;
  std::vector<const ActionList*> tapping_;
  SoundHandle handles_ = 0;

  std::vector<Node> nodes_;
  std::unordered_map<std::string, std::size_t> index_;
  std::deque<std::size_t> queue_;
  std::vector<Edge> edges_;
  std::vector<std::vector<std::size_t>> out_;  // edge indices by node
  struct Launch {
    std::optional<Frame> stored;
    std::size_t node = 0, edge = 0;
  };
  std::vector<Launch> launches_;
  std::set<Frame> entered_;
  std::set<FrameStep> steps_;

  bool gaveUp_ = false;
  std::vector<Finding> findings_;
  std::set<std::tuple<int, std::uint16_t, std::uint32_t>> noted_;
};

// Wait edges make a playing node's one way on: a cycle of them is a segment running for ever.
void Explorer::findCycles(std::vector<bool>& onWaitCycle) {
  std::vector<std::size_t> waitNext(nodes_.size(), kNone);
  for (const Edge& e : edges_)
    if (e.wait) waitNext[e.from] = e.to;
  std::vector<int> colour(nodes_.size(), 0);  // 0 new, 1 on the current path, 2 done
  for (std::size_t start = 1; start < nodes_.size(); ++start) {
    std::vector<std::size_t> path;
    std::size_t n = start;
    while (n != kNone && colour[n] == 0) {
      colour[n] = 1;
      path.push_back(n);
      n = waitNext[n];
    }
    if (n != kNone && colour[n] == 1) {
      const auto cycleStart = std::find(path.begin(), path.end(), n);
      std::size_t first = n;
      for (auto it = cycleStart; it != path.end(); ++it) {
        onWaitCycle[*it] = true;
        first = std::min(first, *it);
      }
      note(FindingKind::NeverHolds, nodes_[first].origin, nodes_[first].frame,
           "the play segment started here never holds: it comes round to frame " +
               std::to_string(nodes_[first].frame) + " again and again");
    }
    for (std::size_t p : path) colour[p] = 2;
  }
}

// Strongly connected parts of the state graph that nothing leaves: where a player ends up. One
// that reaches no checkpoint, ending or credits is a soft-lock (held on one frame) or a trap.
void Explorer::findBottoms(const std::vector<bool>& onWaitCycle) {
  const std::size_t n = nodes_.size();
  std::vector<std::size_t> component(n, kNone), low(n, 0), order(n, kNone);
  std::vector<bool> onStack(n, false);
  std::vector<std::size_t> stack;
  std::size_t counter = 0, components = 0;
  struct Call {
    std::size_t node, next;
  };
  for (std::size_t root = 1; root < n; ++root) {
    if (order[root] != kNone) continue;
    std::vector<Call> calls{{root, 0}};
    order[root] = low[root] = counter++;
    stack.push_back(root);
    onStack[root] = true;
    while (!calls.empty()) {
      Call& call = calls.back();
      const std::size_t v = call.node;
      if (call.next < out_[v].size()) {
        const std::size_t w = edges_[out_[v][call.next++]].to;
        if (order[w] == kNone) {
          order[w] = low[w] = counter++;
          stack.push_back(w);
          onStack[w] = true;
          calls.push_back({w, 0});
        } else if (onStack[w]) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      if (low[v] == order[v]) {
        std::size_t w;
        do {
          w = stack.back();
          stack.pop_back();
          onStack[w] = false;
          component[w] = components;
        } while (w != v);
        ++components;
      }
      calls.pop_back();
      if (!calls.empty()) low[calls.back().node] = std::min(low[calls.back().node], low[v]);
    }
  }
  std::vector<bool> leaves(components, false), goal(components, false), moves(components, false),
      explained(components, false);
  for (const Edge& e : edges_) {
    if (e.from == kLaunch) continue;
    const std::size_t c = component[e.from];
    if (e.to == kNeverHolds || component[e.to] != c) {
      leaves[c] = true;
      continue;
    }
    goal[c] = goal[c] || e.goal;
    moves[c] = moves[c] || e.moved;
  }
  std::vector<std::vector<std::size_t>> members(components);
  for (std::size_t v = 1; v < n; ++v) {
    members[component[v]].push_back(v);
    if (onWaitCycle[v]) explained[component[v]] = true;
  }
  for (std::size_t c = 0; c < components; ++c) {
    if (leaves[c] || goal[c] || explained[c] || members[c].empty()) continue;
    const Node& first = nodes_[members[c].front()];
    std::set<Frame> frames;
    for (std::size_t v : members[c]) frames.insert(nodes_[v].frame);
    if (frames.size() == 1 && !moves[c]) {
      note(FindingKind::SoftLock, rowOf(table_, first.frame), first.frame,
           "frame " + std::to_string(first.frame) +
               " holds with no tap that moves the story on: the player is stuck there; bind a "
               "control on stage there to a show, an advance or a play");
      continue;
    }
    std::string list;
    std::size_t shown = 0;
    for (Frame f : frames) {
      if (shown++ == 8) {
        list += ", ...";
        break;
      }
      list += (list.empty() ? "" : ", ") + std::to_string(f);
    }
    // The row to mend is the one whose tap leads back into the round: of the taps inside it
    // that go to a frame no later than their own, the one from the latest frame.
    SourceLine where = rowOf(table_, first.frame);
    std::string back;
    Frame latest = 0;
    for (std::size_t v : members[c])
      for (std::size_t e : out_[v]) {
        const Edge& edge = edges_[e];
        if (edge.wait || component[edge.to] != c) continue;
        const Frame from = nodes_[v].frame, to = nodes_[edge.to].frame;
        if (to <= from && from > latest) {
          latest = from;
          where = edge.via;
          back = ": the tap on frame " + std::to_string(from) + " leads back to frame " +
                 std::to_string(to);
        }
      }
    note(FindingKind::Trap, where, first.frame,
         "from frame " + std::to_string(first.frame) + " the player can only go round frames " +
             list + back + "; no checkpoint, ending or credits can be reached any more: let one " +
             "of these taps lead on");
  }
}

void Explorer::findUnreachedCheckpoints() {
  // A checkpoint counts as reached when a way that did not start by resuming there enters it.
  std::map<Frame, bool> reached;
  for (Frame f : table_.checkpointFrames()) reached[f] = false;
  for (const Launch& launch : launches_) {
    const auto credit = [&](const std::vector<Frame>& entered) {
      for (Frame f : entered)
        if (f != launch.stored)
          if (auto it = reached.find(f); it != reached.end()) it->second = true;
    };
    credit(edges_[launch.edge].entered);
    std::vector<bool> seen(nodes_.size(), false);
    std::deque<std::size_t> queue{launch.node};
    seen[launch.node] = true;
    while (!queue.empty()) {
      const std::size_t v = queue.front();
      queue.pop_front();
      if (v == kNeverHolds) continue;
      for (std::size_t e : out_[v]) {
        credit(edges_[e].entered);
        if (!seen[edges_[e].to]) {
          seen[edges_[e].to] = true;
          queue.push_back(edges_[e].to);
        }
      }
    }
  }
  for (const auto& [f, yes] : reached)
    if (!yes)
      note(FindingKind::UnreachableCheckpoint, table_.record(f)->where, f,
           "checkpoint frame " + std::to_string(f) +
               " is entered by no way through the story: only a stored checkpoint resumes there");
}

void Explorer::findUncuedEnds() {
  // Which slots may have been cued on some way to each state: grown until nothing changes.
  const std::size_t words = (table_.slots().size() + 63) / 64;
  std::vector<std::vector<std::uint64_t>> cued(nodes_.size(), std::vector<std::uint64_t>(words, 0));
  auto add = [&](std::vector<std::uint64_t>& into, const std::vector<std::uint64_t>& from,
                 const std::vector<SlotId>& more) {
    bool changed = false;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t next = into[w] | from[w];
      changed |= next != into[w];
      into[w] = next;
    }
    for (SlotId s : more) {
      const std::uint64_t bit = std::uint64_t{1} << (s % 64);
      changed |= !(into[s / 64] & bit);
      into[s / 64] |= bit;
    }
    return changed;
  };
  const std::vector<std::uint64_t> none(words, 0);
  std::deque<std::size_t> queue;
  for (const Edge& e : edges_)
    if (e.from == kLaunch && add(cued[e.to], none, e.cued)) queue.push_back(e.to);
  for (std::size_t v = 1; v < nodes_.size(); ++v) queue.push_back(v);
  while (!queue.empty()) {
    const std::size_t v = queue.front();
    queue.pop_front();
    for (std::size_t e : out_[v])
      if (add(cued[edges_[e].to], cued[v], edges_[e].cued)) queue.push_back(edges_[e].to);
  }
  std::map<std::pair<std::uint16_t, std::uint32_t>, std::pair<bool, SlotId>> ends;  // by row
  for (const Edge& e : edges_)
    for (const EndEvent& end : e.ends) {
      const bool before = end.cuedBefore || (e.from != kLaunch &&
                                             (cued[e.from][end.slot / 64] >> (end.slot % 64)) & 1);
      auto& entry = ends[{end.where.file, end.where.line}];
      entry.first = entry.first || before;
      entry.second = end.slot;
    }
  for (const auto& [row, entry] : ends)
    if (!entry.first)
      note(FindingKind::EndOfUncuedSlot, {row.first, row.second}, 0,
           "end " + table_.slots().name(entry.second) +
               ": nothing has cued into that slot on any way here, so it stops nothing");
}

// Too many states to prove anything: where they pile up is where the story multiplies them
// (a hub whose places each start a sound of their own, kept in a slot of its own).
void Explorer::giveUp(Exploration& result) {
  std::map<Frame, std::size_t> perFrame;
  for (std::size_t v = 1; v < nodes_.size(); ++v) ++perFrame[nodes_[v].frame];
  const auto most = std::max_element(perFrame.begin(), perFrame.end(),
                                     [](auto& a, auto& b) { return a.second < b.second; });
  const Frame frame = most == perFrame.end() ? 1 : most->first;
  std::set<std::string> loops;
  for (std::size_t v = 1; v < nodes_.size(); ++v)
    if (nodes_[v].frame == frame)
      for (const Loop& l : nodes_[v].loops) loops.insert(table_.assets().name(l.asset));
  std::string sounds;
  for (const std::string& l : loops) sounds += (sounds.empty() ? "" : ", ") + l;
  note(FindingKind::GaveUp, rowOf(table_, frame), frame,
       "the check gave up after " + std::to_string(nodes_.size() - 1) + " states (the bound is " +
           std::to_string(options_.maxStates) + "), " +
           std::to_string(most == perFrame.end() ? 0 : most->second) + " of them on frame " +
           std::to_string(frame) +
           (sounds.empty() ? std::string()
                           : ", held with different sets of looping sounds (" + sounds + ")") +
           ": nothing is proved about the story; a silence on this frame, or fewer slots, " +
           "keeps the states few");
  result.findings = std::move(findings_);
}

void Explorer::analyse(Exploration& result) {
  std::vector<bool> onWaitCycle(nodes_.size(), false);
  findCycles(onWaitCycle);
  findBottoms(onWaitCycle);
  findUnreachedCheckpoints();
  findUncuedEnds();

  for (const SceneRecord& record : table_.records()) {
    if (!entered_.contains(record.frame))
      note(FindingKind::UnenteredRow, record.where, record.frame,
           "frame " + std::to_string(record.frame) +
               " is never entered: no reachable state gets there");
    for (const Binding& b : record.bindings)
      if (!table_.onStage(record.frame, b.control))
        note(FindingKind::BoundOffStage, record.where, record.frame,
             table_.controls().name(b.control) + " is bound on frame " +
                 std::to_string(record.frame) + " but never on stage there");
  }

  // The looping tracks sounding on each frame held on, over every way there.
  std::map<Frame, std::set<std::vector<std::string>>> music;
  std::set<Frame> held;
  for (std::size_t v = 1; v < nodes_.size(); ++v) {
    if (nodes_[v].playing) continue;
    std::vector<std::string> tracks;
    for (const Loop& l : nodes_[v].loops) tracks.push_back(table_.assets().name(l.asset));
    std::sort(tracks.begin(), tracks.end());
    tracks.erase(std::unique(tracks.begin(), tracks.end()), tracks.end());
    music[nodes_[v].frame].insert(tracks);
    held.insert(nodes_[v].frame);
  }
  // One warning for each run of held frames that share the same choice of music.
  std::vector<Frame> run;
  const auto tell = [&] {
    if (run.empty()) return;
    std::string list;
    for (const auto& tracks : music[run.front()]) {
      std::string one;
      for (const std::string& t : tracks) one += (one.empty() ? "" : " + ") + t;
      list += (list.empty() ? "" : " or ") + (one.empty() ? std::string("no music") : one);
    }
    const std::string frames = run.size() == 1
                                   ? "frame " + std::to_string(run.front())
                                   : "frames " + std::to_string(run.front()) + "-" +
                                         std::to_string(run.back()) + " (" +
                                         std::to_string(run.size()) + " held frames) are";
    note(FindingKind::PathDependentMusic, rowOf(table_, run.front()), run.front(),
         frames + (run.size() == 1 ? " is" : "") + " held on with " + list + ", by the way there");
    run.clear();
  };
  for (Frame frame : held) {
    const auto& variants = music[frame];
    if (variants.size() < 2 || (!run.empty() && music[run.back()] != variants)) tell();
    if (variants.size() >= 2) run.push_back(frame);
  }
  tell();
  result.heldFrames.assign(held.begin(), held.end());
  result.steps.assign(steps_.begin(), steps_.end());

  std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
    return std::tuple{a.where.file, a.where.line, static_cast<int>(a.kind)} <
           std::tuple{b.where.file, b.where.line, static_cast<int>(b.kind)};
  });
  result.findings = std::move(findings_);
}

}  // namespace

Exploration explore(const SceneTable& table, const ExploreOptions& options) {
  Explorer explorer(table, options);
  return explorer.run();
}

}  // namespace story

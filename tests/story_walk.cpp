// The rig replays tap paths from a fresh launch: simple, and fast enough for a few hundred
// states per episode.
#include "story_walk.h"

#include <algorithm>
#include <deque>
#include <map>

#include <gtest/gtest.h>

namespace story::testing {

// The returned handle is the new entry's index plus one, so the first sound gets 1 and 0 is never
// handed out. Entries are not erased, which keeps every earlier handle pointing at its own sound.
SoundHandle ModelSound::play(std::string_view asset, std::int32_t, std::int32_t) {
  sounds_.push_back({std::string(asset), true});
  return sounds_.size();
}

void ModelSound::stop(SoundHandle handle) {
  // Handle 0 and handles past the end are ignored. The entry is only marked as silent, because
  // removing it would shift the sounds that later handles refer to.
  if (handle >= 1 && handle <= sounds_.size()) sounds_[handle - 1].playing = false;
}

void ModelSound::stopAll() {
  for (Sound& s : sounds_) s.playing = false;
}

std::vector<std::string> ModelSound::playing(bool tracksOnly) const {
  std::vector<std::string> out;
  // An asset started twice and not stopped is listed twice, so doubled playback shows up in the
  // results.
  for (const Sound& s : sounds_)
    if (s.playing && !(tracksOnly && (s.asset == "betul" || s.asset == "salah")))
      out.push_back(s.asset);
  // Sorting makes the result independent of the order in which sounds were started, so two ways to
  // the same mix compare equal.
  std::sort(out.begin(), out.end());
  return out;
}

StoryRig::StoryRig(const SceneTable& table, std::optional<Frame> stored)
    : table_(table),
      store_(stored ? MemoryCheckpointStore(*stored) : MemoryCheckpointStore()),
      main_(table, Settings{},
            Platform{sound_, store_, ads_, links_, app_, log_, warnings_, &trace_}) {
  // The store is seeded before Main is built, so entering the first frame already sees the stored
  // checkpoint. The wait then brings the playhead to its first hold before a test looks at the
  // rig.
  main_.enterFirstFrame();
  waitForHold();
}

bool StoryRig::tapAndWait(const std::string& control) {
  const auto id = table_.controls().find(control);
  // An unknown name and a control that is off stage both give false. Any other tap result counts
  // as a tap, even if the frame stays the same.
  if (!id || playhead().tap(*id) == TapResult::NotOnStage) return false;
  waitForHold();
  return true;
}

void StoryRig::waitForHold() {
  // The bound keeps a timeline that loops without a hold from hanging the test: with a last frame
  // of 40 the loop gives up after 80 ticks, and the playhead is then still playing.
  for (Frame i = 0; i < 2 * table_.lastFrame() && playhead().playing(); ++i) playhead().tick();
}

std::vector<std::string> StoryRig::stage() {
  std::vector<std::string> names;
  for (ControlId c : playhead().stage()) names.push_back(table_.controls().name(c));
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::int64_t> StoryRig::storedCheckpoint() {
  const StoredValue v = store_.get(kCheckpointKey);
  // A key that holds something other than an integer reads the same as no checkpoint at all.
  if (v.kind != StoredValue::Kind::Integer) return std::nullopt;
  return v.integer;
}

std::string StoryRig::stateKey() {
  // Held on frame 691 the key starts "691h", and still playing there it starts "691p", so the two
  // never merge into one state.
  std::string key = std::to_string(playhead().current()) + (playhead().playing() ? "p" : "h");
  for (ControlId c : playhead().stage()) {
    key += ";" + std::to_string(c) + ":";
    for (const ActionList* a : playhead().liveBindings(c))
      key += std::to_string(reinterpret_cast<std::uintptr_t>(a)) + ",";
  }
  for (const std::string& t : tracks()) key += "|" + t;
  return key;
}

namespace {

// Replays a path from a fresh launch; the rig is left in the state the path leads to.
std::unique_ptr<StoryRig> replay(const SceneTable& table, Frame checkpoint,
                                 const std::vector<std::string>& path) {
  auto rig = std::make_unique<StoryRig>(table, checkpoint);
  // The result of each tap is dropped, so a caller should pass only controls that were on stage
  // when the path was recorded.
  for (const std::string& control : path) rig->tapAndWait(control);
  return rig;
}

std::optional<Frame> newCheckpointSaved(StoryRig& rig, Frame from) {
  const auto stored = rig.storedCheckpoint();
  // The store starts out holding `from`, so saving that same frame again goes unnoticed. Resumed
  // at 96, a stored 96 gives nothing and a stored 243 gives 243.
  if (stored && *stored != from) return static_cast<Frame>(*stored);
  return std::nullopt;
}

}  // namespace

// Runs in two passes: a breadth-first walk that numbers each distinct state and records which
// states its taps lead to, then a search backwards along those links from the arrivals to find the
// states that cannot reach one.
Exploration explore(const SceneTable& table, Frame checkpoint,
                    const std::function<bool(StoryRig&)>& arrived,
                    const std::set<std::string>& avoid) {
  Exploration result;
  struct Node {
    std::vector<std::string> path;
    std::vector<std::size_t> next;
    bool arrival = false;
  };
  std::vector<Node> nodes;
  std::map<std::string, std::size_t> index;
  std::deque<std::size_t> queue;

  auto visit = [&](StoryRig& rig, std::vector<std::string> path) -> std::size_t {
    const std::string key = rig.stateKey();
    // A known state keeps its first path, which is a shortest one because the walk is
    // breadth-first. The caller still gets the id, so the link to it is recorded.
    if (auto it = index.find(key); it != index.end()) return it->second;
    const std::size_t id = nodes.size();
    index.emplace(key, id);
    Node node{std::move(path), {}, false};
    // A newly saved checkpoint wins over `arrived`. Neither kind of arrival is queued, so the walk
    // does not go beyond it.
    if (auto saved = newCheckpointSaved(rig, checkpoint)) {
      node.arrival = true;
      result.arrivals.push_back({*saved, rig.tracks(), node.path});
    } else if (arrived && arrived(rig)) {
      node.arrival = true;
      result.arrivals.push_back({rig.playhead().current(), rig.tracks(), node.path});
    } else {
      result.framesHeldOn.insert(rig.playhead().current());
      result.tracksOn[rig.playhead().current()].insert(rig.tracks());
      queue.push_back(id);
    }
    nodes.push_back(std::move(node));
    return id;
  };

  {
    StoryRig start(table, checkpoint);
    visit(start, {});
  }
  while (!queue.empty()) {
    const std::size_t id = queue.front();
    queue.pop_front();
    // Copied, since `visit` appends to `nodes` and may move the node this path belongs to.
    const std::vector<std::string> path = nodes[id].path;
    std::vector<std::string> controls = replay(table, checkpoint, path)->stage();
    for (const std::string& control : controls) {
      if (avoid.contains(control)) continue;
      // Each control needs its own replay, because a tap changes the rig for good.
      auto rig = replay(table, checkpoint, path);
      if (!rig->tapAndWait(control)) continue;
      std::vector<std::string> longer = path;
      longer.push_back(control);
      const std::size_t to = visit(*rig, std::move(longer));
      nodes[id].next.push_back(to);
    }
  }
  result.states = nodes.size();

  // Backwards from the arrivals: every state should reach one.
  std::vector<std::vector<std::size_t>> into(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (std::size_t j : nodes[i].next) into[j].push_back(i);
  std::vector<bool> reaches(nodes.size(), false);
  std::deque<std::size_t> back;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].arrival) {
      reaches[i] = true;
      back.push_back(i);
    }
  while (!back.empty()) {
    const std::size_t i = back.front();
    back.pop_front();
    for (std::size_t j : into[i])
      if (!reaches[j]) {
        reaches[j] = true;
        back.push_back(j);
      }
  }
  // Arrivals reach themselves and are not listed. With no arrival at all, every state is stranded.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!reaches[i]) result.stranded.push_back(nodes[i].path);
  return result;
}

std::optional<std::vector<std::string>> shortestPath(const SceneTable& table, Frame checkpoint,
                                                     const std::function<bool(StoryRig&)>& goal,
                                                     const std::set<std::string>& avoid) {
  std::deque<std::vector<std::string>> queue{{}};
  std::set<std::string> seen;
  while (!queue.empty()) {
    std::vector<std::string> path = std::move(queue.front());
    queue.pop_front();
    auto rig = replay(table, checkpoint, path);
    // States are checked when taken from the queue, not when added, so several paths to one state
    // may wait there; the first one out is the shortest.
    if (!seen.insert(rig->stateKey()).second) continue;
    // The goal is tested before the checkpoint, so a state that has just saved a new one can still
    // be the answer, though nothing beyond it is searched.
    if (goal(*rig)) return path;
    if (newCheckpointSaved(*rig, checkpoint)) continue;
    for (const std::string& control : rig->stage()) {
      if (avoid.contains(control)) continue;
      std::vector<std::string> longer = path;
      longer.push_back(control);
      queue.push_back(std::move(longer));
    }
  }
  return std::nullopt;
}

std::unique_ptr<StoryRig> rigHeldOn(const SceneTable& table, Frame checkpoint, Frame frame) {
  const auto path = shortestPath(table, checkpoint, [&](StoryRig& rig) {
    // Merely passing through the frame is not enough, as the playhead must have stopped there.
    return rig.playhead().current() == frame && !rig.playhead().playing();
  });
  if (!path) return nullptr;
  auto rig = replay(table, checkpoint, *path);
  rig->trace().clear();
  return rig;
}

std::string tapInTurn(StoryRig& rig, const std::vector<std::string>& controls) {
  for (const std::string& control : controls)
    if (!rig.tapAndWait(control)) rig.trace().lines.push_back("untapped " + control);
  return rig.trace().joined();
}

std::ostream& operator<<(std::ostream& out, const StepCase& c) {
  return out << c.what;
}

void expectStep(const StepCase& c) {
  auto rig = rigHeldOn(builtinStory(), c.checkpoint, c.from);
  // The assertion leaves only this function, before the null rig is used; the calling test runs
  // on.
  ASSERT_TRUE(rig) << c.what << ": frame " << c.from << " is not reachable";
  EXPECT_EQ(tapInTurn(*rig, c.taps), c.trace) << c.what;
}

std::string describePath(const std::vector<std::string>& path) {
  std::string s;
  for (const std::string& control : path) s += (s.empty() ? "" : " ") + control;
  return s.empty() ? "(no taps)" : s;
}

}  // namespace story::testing

// Storyboard views, worked out once per scene table: each frame's sort by the controls on stage,
// the go-on tap of each frame, the hubs' places (sub-scenes that return, places into the same
// network, the place that leads on), the branches of each choice point until they rejoin, and
// the runs of dialogue joined by go-on taps that give the position "k / n".
#include "player/storyboard.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "engine/snapshot_bytes.h"
#include "engine/text.h"

namespace story {

namespace {

// What a frame is, as far as the scene table tells.
enum class Sort { Fixed, Played, Dialogue, Choice, Hub, Confirmation };

struct Move {
  Frame to = 0;
  bool play = false;
};

// The move of an action list: show and advance hold on their frame, play runs on from it.
std::optional<Move> moveOf(const ActionList& actions, Frame from) {
  for (const ControlAction& a : actions) {
    if (a.kind == ControlKind::Show) return Move{a.arg, false};
    if (a.kind == ControlKind::Advance) return Move{from + 1, false};
    if (a.kind == ControlKind::Play) return Move{a.arg, true};
  }
  return std::nullopt;
}

bool storyScreen(ScreenKind k) {
  return k == ScreenKind::Prelude || k == ScreenKind::Episode || k == ScreenKind::RouteSelection ||
         k == ScreenKind::Route;
}

std::string partOf(const char* what, const FrameRange& r) {
  std::string s = what;
  if (r.parts > 1) s += ", part " + decimal(r.part) + " of " + decimal(r.parts);
  return s;
}

// Where a frame stands: a label ("Option 2 of choice point 1", "Hub 2 of 5") by its place in a
// list of labels (0: none), and "k / n" along a run of two frames or more (n 0: none).
struct Position {
  std::uint32_t label = 0;
  std::uint32_t k = 0, n = 0;
  bool given() const { return label != 0 || n != 0; }
};

std::string formatPosition(const Position& p, const std::vector<std::string>& labels) {
  const std::string run = p.n ? decimal(p.k) + " / " + decimal(p.n) : "";
  const std::string& label = labels[p.label];
  return label.empty() ? run : run.empty() ? label : label + " \xC2\xB7 " + run;
}

struct StaticBinding {
  ControlId control;
  const ActionList* actions;
};

class Builder {
 public:
  Builder(const SceneTable& t, const Presentation& p)
      : t_(t), p_(p), last_(t.lastFrame()), size_(static_cast<std::size_t>(last_) + 2) {}

  // The story-wide passes; each frame's view is made from them when it is first asked for.
  FrameView frameView(Frame f) const { return view(f); }
  bool isHub(Frame f) const { return inside(f) && sort_[at(f)] == Sort::Hub; }

  void build() {
    prepare();
    bindStatically();
    sortFrames();
    findGoOnTaps();
    walkHubs();
    numberHubs();
    walkChoicePoints();
    findRuns();
  }

  // The passes' results, for a snapshot made at build time: the positions' labels listed once,
  // then a row for each frame (its sort, sub-scene and branch marks as one number, its go-on
  // control, where that tap holds as a step from the frame, its label and its place along a
  // run), each told as little as it differs from the frame before; this keeps the bytes few and
  // alike for the page that downloads them (2.4 KB gzipped, against 4.1 KB as a column a fact).
  void write(ByteWriter& w) const {
    w.raw(kSnapshotHeading);
    w.number(static_cast<std::uint64_t>(last_));
    w.number(t_.controls().size());
    w.number(labels_.size() - 1);
    TextsWriter labels(w);
    for (std::size_t i = 1; i < labels_.size(); ++i) labels.text(labels_[i]);
    std::uint32_t labelBefore = 0;
    Position before;
    for (Frame f = 1; f <= last_; ++f) {
      w.number(static_cast<std::uint64_t>(sort_[at(f)]) + kSorts * subScene_[at(f)] +
               2 * kSorts * branch_[at(f)]);
      // The go-on control by its place on the frame's stage + 1 (one off it: past them, by id).
      const std::span<const ControlId> stage = t_.stage(f);
      const auto on = std::find(stage.begin(), stage.end(), goOn_[at(f)]);
      w.number(goOn_[at(f)] == kNone ? 0
               : on != stage.end()   ? static_cast<std::uint64_t>(on - stage.begin()) + 1
                                     : stage.size() + 1 + goOn_[at(f)]);
      w.number(next_[at(f)] ? zigzag(next_[at(f)] - f) + 1 : 0);
      // The label: none (0), the last one given again (1), the one after it (2), or any.
      const std::uint32_t label = position_[at(f)].label;
      w.number(!label ? 0 : label == labelBefore ? 1 : label == labelBefore + 1 ? 2 : label + 2);
      if (label) labelBefore = label;
      // Along a run: the next place on the run the frame before stands on (0), or any.
      const Position& p = position_[at(f)];
      if (before.n && p.n == before.n && p.k == before.k + 1) {
        w.number(0);
      } else {
        w.number(p.n + 1);
        w.number(p.k);
      }
      before = p;
    }
    w.number(leadsOn_.size());
    Frame hubBefore = 0;
    for (const auto& [hub, controls] : leadsOn_) {
      w.number(static_cast<std::uint64_t>(hub - hubBefore));
      hubBefore = hub;
      w.number(controls.size());
      for (ControlId c : controls) w.number(c);
    }
  }

  // The passes' results from a snapshot of this table; false when it is not one (the builder is
  // then half-read, and of no further use).
  bool read(std::string_view bytes) {
    ByteReader r(bytes);
    r.expect(kSnapshotHeading);
    const std::uint64_t controls = t_.controls().size();
    if (r.number() != static_cast<std::uint64_t>(last_) || r.number() != controls) return false;
    sort_ = decltype(sort_)(size_, Sort::Fixed);
    goOn_ = decltype(goOn_)(size_, kNone);
    next_ = decltype(next_)(size_, 0);
    subScene_ = decltype(subScene_)(size_, 0);
    branch_ = decltype(branch_)(size_, 0);
    position_ = decltype(position_)(size_, Position{});
    labels_.resize(1);
    TextsReader labels(r);
    for (std::size_t n = r.count(), i = 0; i < n && r.ok(); ++i) labels_.push_back(labels.text());
    std::uint64_t labelBefore = 0;
    Position before;
    for (Frame f = 1; f <= last_ && r.ok(); ++f) {
      const std::uint64_t marks = r.upTo(4 * kSorts - 1);
      sort_[at(f)] = static_cast<Sort>(marks % kSorts);
      subScene_[at(f)] = static_cast<std::uint8_t>(marks / kSorts % 2);
      branch_[at(f)] = static_cast<std::uint8_t>(marks / (2 * kSorts));
      const std::span<const ControlId> stage = t_.stage(f);
      if (const std::uint64_t c = r.upTo(stage.size() + controls))
        goOn_[at(f)] =
            c <= stage.size() ? stage[c - 1] : static_cast<ControlId>(c - stage.size() - 1);
      if (const std::uint64_t step = r.number()) {
        const std::int64_t to = f + unzigzag(step - 1);
        if (to < 1 || to > last_) r.fail();
        next_[at(f)] = static_cast<Frame>(to);
      }
      const std::uint64_t code = r.number();
      const std::uint64_t label = code == 0 ? 0 : code <= 2 ? labelBefore + code - 1 : code - 2;
      if (label >= labels_.size() || (code && !label)) r.fail();
      if (label) labelBefore = label;
      Position& p = position_[at(f)];
      p.label = static_cast<std::uint32_t>(label);
      if (const std::uint64_t n = r.upTo(static_cast<std::uint64_t>(last_) + 1)) {
        p.n = static_cast<std::uint32_t>(n - 1);
        p.k = static_cast<std::uint32_t>(r.upTo(p.n));
      } else if (before.n && before.k < before.n) {
        p.n = before.n;
        p.k = before.k + 1;
      } else {
        r.fail();
      }
      before = p;
    }
    Frame hub = 0;
    for (std::size_t n = r.count(), i = 0; i < n && r.ok(); ++i) {
      hub += static_cast<Frame>(r.upTo(static_cast<std::uint64_t>(last_ - hub)));
      std::set<ControlId>& leads = leadsOn_[hub];
      for (std::size_t m = r.count(), j = 0; j < m && r.ok(); ++j)
        leads.insert(static_cast<ControlId>(r.below(controls)));
    }
    if (!r.atEnd()) return false;
    prepare();
    return true;
  }

 private:
  static constexpr ControlId kNone = 0xFFFF;
  static constexpr std::string_view kSnapshotHeading = "school-story storyboard 4\n";
  static constexpr std::uint64_t kSorts = static_cast<std::uint64_t>(Sort::Confirmation) + 1;

  // What every view asks for, cheap enough to work out again from a snapshot.
  void prepare() {
    for (std::size_t c = 0; c < t_.controls().size(); ++c)
      facts_.push_back(&p_.control(t_.controls().name(static_cast<ControlId>(c))));
  }

  std::size_t at(Frame f) const { return static_cast<std::size_t>(f); }
  bool inside(Frame f) const { return f >= 1 && f <= last_; }
  ControlRole role(ControlId c) const { return facts_[c]->role; }

  const ActionList* bindingOf(Frame f, ControlId c) const {
    if (!inside(f)) return nullptr;
    if (!bind_.empty()) {
      for (const StaticBinding& b : bind_[at(f)])
        if (b.control == c) return b.actions;
      return nullptr;
    }
    // Restored from a snapshot, which leaves only the confirmations to ask: worked out when
    // asked, back through the frames the control stays on stage, as bindStatically() carries it.
    if (!t_.onStage(f, c)) return nullptr;
    for (Frame g = f;; --g) {
      if (const SceneRecord* record = t_.record(g))
        for (const Binding& b : record->bindings)
          if (b.control == c) return &b.actions;
      if (g == 1 || !t_.onStage(g - 1, c)) return nullptr;
    }
  }

  std::optional<Move> moveOf(Frame f, ControlId c) const {
    const ActionList* actions = bindingOf(f, c);
    return actions ? story::moveOf(*actions, f) : std::nullopt;
  }

  // A control's binding on a frame: the frame's own, or the one it carries from the frame
  // before while it stays on stage.
  void bindStatically() {
    bind_.resize(size_);
    for (Frame f = 1; f <= last_; ++f) {
      const SceneRecord* record = t_.record(f);
      for (ControlId c : t_.stage(f)) {
        const ActionList* actions = nullptr;
        if (record)
          for (const Binding& b : record->bindings)
            if (b.control == c) {
              actions = &b.actions;
              break;
            }
        if (!actions && f > 1 && t_.onStage(f - 1, c)) actions = bindingOf(f - 1, c);
        if (actions) bind_[at(f)].push_back({c, actions});
      }
    }
  }

  void sortFrames() {
    sort_ = decltype(sort_)(size_, Sort::Fixed);
    for (Frame f = 1; f <= last_; ++f) {
      if (!storyScreen(p_.rangeOf(f).kind)) continue;
      bool option = false, yes = false, place = false;
      for (ControlId c : t_.stage(f)) {
        option |= role(c) == ControlRole::Option;
        yes |= role(c) == ControlRole::Yes;
        place |= role(c) == ControlRole::Place;
      }
      Sort& s = sort_[at(f)];
      if (option) {
        s = Sort::Choice;
      } else if (yes) {
        s = Sort::Confirmation;
      } else if (place) {
        s = Sort::Hub;
      } else {
        s = t_.stage(f).empty() ? Sort::Played : Sort::Dialogue;
      }
    }
  }

  // The control a player taps to go on from a frame that is not a hub: Next before a branch's
  // control, before Skip, before a control drawn for the scene. A dialogue frame's go-on tap
  // leads to the frame it holds on: the one it shows, or where the segment it plays stops.
  void findGoOnTaps() {
    goOn_ = decltype(goOn_)(size_, kNone);
    next_ = decltype(next_)(size_, 0);
    constexpr std::array<ControlRole, 4> kOrder = {ControlRole::Dialogue, ControlRole::Branch,
                                                   ControlRole::Skip, ControlRole::Story};
    for (Frame f = 1; f <= last_; ++f) {
      if (sort_[at(f)] == Sort::Hub) continue;
      for (ControlRole wanted : kOrder) {
        for (ControlId c : t_.stage(f))
          if (role(c) == wanted && moveOf(f, c)) {
            goOn_[at(f)] = c;
            break;
          }
        if (goOn_[at(f)] != kNone) break;
      }
      if (goOn_[at(f)] == kNone || sort_[at(f)] != Sort::Dialogue) continue;
      const Move m = *moveOf(f, goOn_[at(f)]);
      next_[at(f)] = m.play ? heldAfterPlay(m.to) : inside(m.to) ? m.to : 0;
    }
  }

  // Where a play from a frame holds: the first frame on whose entry it stops; 0 past the end.
  Frame heldAfterPlay(Frame from) const {
    for (Frame f = std::max(from, 1); f <= last_; ++f)
      if (const SceneRecord* r = t_.record(f); r && r->holds) return f;
    return 0;
  }

  // Hubs are numbered in frame order within their range, in words that say what is counted:
  // "Exploring spot 2 of 5 in this episode".
  void numberHubs() {
    std::map<const FrameRange*, std::vector<Frame>> hubs;
    for (Frame f = 1; f <= last_; ++f)
      if (sort_[at(f)] == Sort::Hub) hubs[&p_.rangeOf(f)].push_back(f);
    for (const auto& [range, frames] : hubs) {
      const char* within = range->kind == ScreenKind::Route            ? " on this route"
                           : range->kind == ScreenKind::RouteSelection ? " before the routes"
                                                                       : " in this episode";
      for (std::size_t i = 0; i < frames.size(); ++i)
        position_[at(frames[i])] = Position{
            labelOf("Exploring spot " + decimal(i + 1) + " of " + decimal(frames.size()) + within)};
    }
  }

  struct Walk {
    std::vector<Frame> frames;  // the dialogue walked through
    Frame end = 0;              // the first frame that is not dialogue, or 0 (a dead end)
  };

  // Go-on taps from a frame through dialogue.
  Walk walk(Frame start) const {
    Walk w;
    std::set<Frame> seen;
    for (Frame f = start; inside(f);) {
      if (sort_[at(f)] != Sort::Dialogue) {
        w.end = f;
        break;
      }
      if (!seen.insert(f).second) break;
      w.frames.push_back(f);
      f = next_[at(f)];
    }
    return w;
  }

  // The place of each frame along a run, unless it has one.
  void markRun(const std::vector<Frame>& frames, std::uint32_t label) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      Position& p = position_[at(frames[i])];
      if (p.given() || claimed_[at(frames[i])]) continue;
      p.label = label;
      if (frames.size() > 1) {
        p.k = static_cast<std::uint32_t>(i + 1);
        p.n = static_cast<std::uint32_t>(frames.size());
      }
      claimed_[at(frames[i])] = true;
    }
  }

  std::uint32_t labelOf(std::string text) {
    const auto [it, added] =
        labelIds_.try_emplace(text, static_cast<std::uint32_t>(labels_.size()));
    if (added) labels_.push_back(std::move(text));
    return it->second;
  }

  // Each hub's places: a sub-scene returns to the hub, a place into another hub of the same
  // network (hubs that reach each other) stays in it, anything else leads on.
  void walkHubs() {
    claimed_ = decltype(claimed_)(size_, false);
    position_ = decltype(position_)(size_, Position{});
    subScene_ = decltype(subScene_)(size_, 0);
    std::map<Frame, std::vector<std::pair<ControlId, Frame>>> destinations;  // 0: leads on
    std::map<Frame, std::set<Frame>> edges;
    for (Frame h = 1; h <= last_; ++h) {
      if (sort_[at(h)] != Sort::Hub) continue;
      for (ControlId c : t_.stage(h)) {
        if (role(c) != ControlRole::Place && role(c) != ControlRole::Story) continue;
        const auto m = moveOf(h, c);
        if (!m) continue;
        Frame dest = 0;
        if (!m->play && inside(m->to) && sort_[at(m->to)] == Sort::Hub) {
          dest = m->to;
        } else if (!m->play) {
          const Walk w = walk(m->to);
          if (w.end == h) {
            for (Frame f : w.frames) subScene_[at(f)] = 1;
            markRun(w.frames, 0);
          }
          if (w.end && sort_[at(w.end)] == Sort::Hub) dest = w.end;
        }
        destinations[h].emplace_back(c, dest);
        if (dest) edges[h].insert(dest);
      }
    }
    const auto reach = [&](Frame from) {
      std::set<Frame> seen{from};
      std::deque<Frame> queue{from};
      while (!queue.empty()) {
        const Frame f = queue.front();
        queue.pop_front();
        for (Frame g : edges[f])
          if (seen.insert(g).second) queue.push_back(g);
      }
      return seen;
    };
    std::map<Frame, std::set<Frame>> reaches;
    for (const auto& [h, list] : destinations) reaches[h] = reach(h);
    for (const auto& [h, list] : destinations)
      for (const auto& [c, dest] : list) {
        const bool network = dest && reaches[h].contains(dest) && reach(dest).contains(h);
        if (!network) leadsOn_[h].insert(c);
      }
  }

  // Each choice point's options, walked until the branches rejoin.
  void walkChoicePoints() {
    branch_ = decltype(branch_)(size_, 0);
    for (Frame f = 1; f <= last_; ++f) {
      if (sort_[at(f)] != Sort::Choice) continue;
      std::vector<std::pair<const ControlFacts*, Walk>> walks;
      std::map<Frame, int> count;
      for (ControlId c : t_.stage(f)) {
        if (role(c) != ControlRole::Option) continue;
        const auto m = moveOf(f, c);
        if (!m || m->play) continue;
        walks.emplace_back(facts_[c], walk(m->to));
        for (Frame g : walks.back().second.frames) ++count[g];
      }
      for (auto& [facts, w] : walks) {
        auto rejoin =
            std::find_if(w.frames.begin(), w.frames.end(), [&](Frame g) { return count[g] > 1; });
        w.frames.erase(rejoin, w.frames.end());
        for (Frame g : w.frames) branch_[at(g)] = 1;
        markRun(w.frames, labelOf("Option " + decimal(facts->option) + " of choice point " +
                                  facts->choicePoint));
      }
    }
  }

  // The rest of the dialogue: chains of go-on taps within one range. Where several frames lead
  // into one, it goes on the longest chain; the others end before it.
  void findRuns() {
    const auto free = [&](Frame f) {
      return inside(f) && sort_[at(f)] == Sort::Dialogue && !claimed_[at(f)];
    };
    const auto succ = [&](Frame f) -> Frame {
      const Frame g = next_[at(f)];
      if (!free(g) || t_.isCheckpointFrame(g) || &p_.rangeOf(g) != &p_.rangeOf(f)) return 0;
      return g;
    };
    std::vector<int> indegree(size_, 0), depth(size_, 0);
    std::vector<Frame> chosen(size_, 0);
    std::vector<bool> done(size_, false);
    for (Frame f = 1; f <= last_; ++f)
      if (free(f))
        if (Frame g = succ(f)) ++indegree[at(g)];
    std::deque<Frame> queue;
    for (Frame f = 1; f <= last_; ++f)
      if (free(f) && indegree[at(f)] == 0) queue.push_back(f);
    while (!queue.empty()) {
      const Frame f = queue.front();
      queue.pop_front();
      done[at(f)] = true;
      const Frame g = succ(f);
      if (!g) continue;
      if (depth[at(f)] + 1 > depth[at(g)]) {
        depth[at(g)] = depth[at(f)] + 1;
        chosen[at(g)] = f;
      }
      if (--indegree[at(g)] == 0) queue.push_back(g);
    }
    // Frames on a loop of taps: the loop is cut where it is first met.
    for (Frame f = 1; f <= last_; ++f) {
      if (!free(f) || done[at(f)]) continue;
      for (Frame g = f; g && !done[at(g)]; g = succ(g)) {
        done[at(g)] = true;
        if (Frame h = succ(g); h && !done[at(h)]) chosen[at(h)] = g;
      }
    }
    for (Frame f = 1; f <= last_; ++f) {
      if (!free(f) || chosen[at(f)]) continue;
      std::vector<Frame> run{f};
      for (Frame g = succ(f); g && chosen[at(g)] == run.back(); g = succ(g)) run.push_back(g);
      markRun(run, 0);
    }
  }

  FrameView view(Frame f) const {
    const FrameRange& r = p_.rangeOf(f);
    FrameView v;
    v.kind = r.kind;
    v.where = r.title;
    v.episode = r.episode;
    v.palette = r.palette;
    v.backdrop = r.backdrop;
    v.checkpoint = t_.isCheckpointFrame(f);
    v.branch = inside(f) && branch_[at(f)];
    const Sort s = inside(f) ? sort_[at(f)] : Sort::Fixed;
    if (inside(f)) v.position = formatPosition(position_[at(f)], labels_);
    switch (s) {
      case Sort::Fixed:
        v.what = fixedWhat(r);
        break;
      case Sort::Played:
        v.what = "Playing";
        break;
      case Sort::Dialogue:
        v.what = subScene_[at(f)] ? "Sub-scene" : "Dialogue";
        break;
      case Sort::Choice:
        v.what = "Choice point " + choicePointOn(f);
        break;
      case Sort::Hub:
        v.what = "Explore: pick a place or a person";
        break;
      case Sort::Confirmation:
        v.what = confirmationOn(f);
        break;
    }
    if (!inside(f)) return v;

    const auto leads = leadsOn_.find(f);
    std::optional<ControlId> apart;
    if (s == Sort::Hub && leads != leadsOn_.end() && leads->second.size() == 1)
      apart = *leads->second.begin();
    std::vector<PlacedControl> placed =
        placeControls(f, t_.stage(f), t_.controls(), p_, LayoutFile{}, apart);
    sortInReadingOrder(placed);
    int place = 0;
    for (const PlacedControl& p : placed) {
      ControlView c{p.control, role(p.control), facts_[p.control]->label, false};
      if (s == Sort::Hub && (c.role == ControlRole::Place || c.role == ControlRole::Story)) {
        c.goesOn = leads != leadsOn_.end() && leads->second.contains(p.control);
        c.label = c.goesOn ? "Leave and go on" : "Place " + decimal(++place);
      } else if (s != Sort::Hub) {
        c.goesOn = p.control == goOn_[at(f)];
      }
      v.controls.push_back(std::move(c));
    }
    return v;
  }

  static std::string fixedWhat(const FrameRange& r) {
    switch (r.kind) {
      case ScreenKind::TitleSequence:
        return "Opening titles";
      case ScreenKind::MainMenu:
        return "Tap Play to begin";
      case ScreenKind::CreditsScreen:
        return "With thanks to the sources of the pictures and music";
      case ScreenKind::CutScene:
        return partOf("Cut-scene", r);
      case ScreenKind::Ending:
        return partOf("Ending", r);
      case ScreenKind::ClosingCredits:
        return "The end: thank you for playing";
      default:
        return "Playing";
    }
  }

  std::string choicePointOn(Frame f) const {
    for (ControlId c : t_.stage(f))
      if (role(c) == ControlRole::Option) return facts_[c]->choicePoint;
    return {};
  }

  // A confirmation names the route its yes leads into.
  std::string confirmationOn(Frame f) const {
    for (ControlId c : t_.stage(f))
      if (role(c) == ControlRole::Yes)
        if (const auto m = moveOf(f, c); m && inside(m->to))
          return "Take the " + p_.rangeOf(m->to).title + "?";
    return "Take this route?";
  }

  const SceneTable& t_;
  const Presentation& p_;
  const Frame last_;
  const std::size_t size_;
  std::vector<const ControlFacts*> facts_;        // by control
  std::vector<std::vector<StaticBinding>> bind_;  // by frame; none when restored
  std::vector<Sort> sort_;
  std::vector<ControlId> goOn_;          // by frame: the go-on control, or kNone
  std::vector<Frame> next_;              // by dialogue frame: where its go-on tap holds, or 0
  std::vector<bool> claimed_;            // by frame: its position is given
  std::vector<std::uint8_t> subScene_;   // by frame: 1 for a sub-scene's (bytes: read at the
                                         // page's start, where a bit vector's fill showed)
  std::vector<std::uint8_t> branch_;     // by frame: 1 on a choice point's branch
  std::vector<Position> position_;       // by frame
  std::vector<std::string> labels_{""};  // the positions' labels; 0: none
  std::map<std::string, std::uint32_t> labelIds_{{"", 0}};  // while the passes run
  std::map<Frame, std::set<ControlId>> leadsOn_;            // by hub
};

}  // namespace

struct Storyboard::Analysis {
  Builder builder;
};

Storyboard::Storyboard(const SceneTable& table, const Presentation& presentation, Unbuilt)
    : table_(table),
      presentation_(presentation),
      analysis_(std::make_unique<Analysis>(Analysis{Builder(table, presentation)})),
      views_(static_cast<std::size_t>(table.lastFrame()) + 2) {}

Storyboard::Storyboard(const SceneTable& table, const Presentation& presentation,
                       std::string_view snapshot)
    : Storyboard(table, presentation, Unbuilt{}) {
  restored_ = !snapshot.empty() && analysis_->builder.read(snapshot);
  if (!restored_) {
    // A snapshot that does not fit leaves a half-read builder behind: start from a fresh one.
    analysis_ = std::make_unique<Analysis>(Analysis{Builder(table, presentation)});
    analysis_->builder.build();
  }
}

std::unique_ptr<Storyboard> Storyboard::restore(const SceneTable& table,
                                                const Presentation& presentation,
                                                std::string_view snapshot) {
  std::unique_ptr<Storyboard> board(new Storyboard(table, presentation, Unbuilt{}));
  if (snapshot.empty() || !board->analysis_->builder.read(snapshot)) return nullptr;
  board->restored_ = true;
  return board;
}

std::string Storyboard::snapshot() const {
  ByteWriter w;
  analysis_->builder.write(w);
  return w.bytes();
}

Storyboard::~Storyboard() = default;

FrameView Storyboard::describe(Frame frame) const {
  const Frame f = std::clamp(frame, 1, table_.lastFrame() + 1);
  std::optional<FrameView>& view = views_[static_cast<std::size_t>(f)];
  // Made on first use: a launch draws a few frames, not the thousands of the whole story.
  if (!view) view = analysis_->builder.frameView(f);
  return *view;
}

std::optional<ControlId> Storyboard::setApart(Frame frame) const {
  if (!isHub(frame)) return std::nullopt;
  std::optional<ControlId> leads;
  for (const ControlView& c : describe(frame).controls) {
    if (!c.goesOn) continue;
    if (leads) return std::nullopt;  // more than one way on: none stands apart
    leads = c.control;
  }
  return leads;
}

std::vector<PlacedControl> Storyboard::place(Frame frame, const LayoutFile& file) const {
  return placeControls(frame, table_.stage(frame), table_.controls(), presentation_, file,
                       setApart(frame));
}

bool Storyboard::isHub(Frame frame) const {
  return analysis_->builder.isHub(frame);
}

}  // namespace story

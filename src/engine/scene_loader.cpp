// Parsing and checking of scene files. Parsing keeps going after an error so that one run
// reports every broken line; the checks that need the whole set run once all files are read.
#include "engine/scene_loader.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "engine/scene_table_builder.h"
#include "engine/text.h"

namespace story {

std::string LoadError::format() const {
  return file + ":" + std::to_string(line) + ": " + message;
}

namespace {

// Far above any real frame count or cue option, low enough that sums cannot overflow.
constexpr std::int64_t kMaxNumber = 10'000'000;
constexpr std::size_t kMaxErrors = 50;

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::optional<std::int64_t> parseNumber(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size() || value < 0 || value > kMaxNumber)
    return std::nullopt;
  return value;
}

// Names may be written bare or in backticks, as in the story's tables.
std::optional<std::string_view> parseName(std::string_view s) {
  if (s.size() >= 2 && s.front() == '`' && s.back() == '`') s = s.substr(1, s.size() - 2);
  if (s.empty() || s.size() > 64) return std::nullopt;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (!isAlpha(s.front()) && s.front() != '_') return std::nullopt;
  for (char c : s)
    if (!isAlpha(c) && !isDigit(c) && c != '_') return std::nullopt;
  return s;
}

// Splits "a b  c" into words.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::string_view w : split(s, ' '))
    if (!w.empty()) out.push_back(w);
  return out;
}

struct ParsedError {
  std::uint16_t file;
  std::uint32_t line;
  std::string message;
};

// A control annotated "(carried)": not a binding of the row, but a claim that the control is on
// stage there, checked once stages are known.
struct CarriedClaim {
  Frame first, last;
  ControlId control;
  SourceLine where;
};

struct RowSpan {
  Frame first, last;
  SourceLine where;
};

struct TargetRef {
  Frame from;
  ControlAction action;
  SourceLine where;
};

class Loader {
 public:
  explicit Loader(const LoadOptions& options) : options_(options) {}

  LoadResult load(std::span<const SceneSource> sources) {
    for (const SceneSource& source : sources) {
      const std::uint16_t file = builder_.addFile(source.name);
      files_.push_back(source.name);
      forEachLine(source.text, [&](std::string_view line, std::uint32_t lineNo) {
        parseLine(line, SourceLine{file, lineNo});
      });
    }
    if (sources.empty()) errors_.push_back({0, 0, "no scene files were given"});
    if (errors_.empty()) checkWholeSet();

    LoadResult result;
    if (errors_.empty()) {
      SceneTable table = builder_.build();
      checkCarriedClaims(table);
      if (errors_.empty()) result.table.emplace(std::move(table));
    }
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const ParsedError& a, const ParsedError& b) {
                       return a.file != b.file ? a.file < b.file : a.line < b.line;
                     });
    for (ParsedError& e : errors_) {
      if (result.errors.size() == kMaxErrors) break;
      result.errors.push_back(
          {files_.empty() ? std::string("(scene set)") : files_[e.file], e.line, e.message});
    }
    return result;
  }

 private:
  void error(SourceLine where, std::string message) {
    errors_.push_back({where.file, where.line, std::move(message)});
  }

  std::string place(SourceLine where) const {
    return files_[where.file] + ":" + std::to_string(where.line);
  }

  void parseLine(std::string_view line, SourceLine where) {
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) return;

    if (startsWith(line, "timeline")) {
      parseTimeline(line, where);
      return;
    }
    const auto cells = split(line, '|');
    if (cells.size() != 3) {
      error(where, "a row has three cells, 'FRAME | ENTRY | CONTROLS'; found " +
                       std::to_string(cells.size()) + " in " + quoted(line));
      return;
    }
    auto frames = parseFrames(cells[0], where);
    if (!frames) return;
    const std::string_view entry = cells[1];
    if (entry == "plain" || entry == "(plain)") {
      parseRun(*frames, RunKind::Carried, cells[2], where);
    } else if (entry == "played through" || entry == "(played through)") {
      parseRun(*frames, RunKind::PlayedThrough, cells[2], where);
    } else if (frames->first != frames->second) {
      error(where, "a range of frames is either 'plain' or 'played through', not " + quoted(entry));
    } else {
      parseRecord(frames->first, entry, cells[2], where);
    }
  }

  void parseTimeline(std::string_view line, SourceLine where) {
    const auto w = words(line);
    std::optional<std::int64_t> last;
    if (w.size() == 2) last = parseNumber(w[1]);
    if (w.size() != 2 || w[0] != "timeline" || !last || *last < 1) {
      error(where, "expected 'timeline LAST_FRAME' with a frame number, found " + quoted(line));
      return;
    }
    if (timelineWhere_) {
      error(where, "the timeline is already given at " + place(*timelineWhere_));
      return;
    }
    timelineWhere_ = where;
    builder_.setLastFrame(static_cast<Frame>(*last));
    lastFrame_ = static_cast<Frame>(*last);
  }

  std::optional<std::pair<Frame, Frame>> parseFrames(std::string_view cell, SourceLine where) {
    std::string_view firstText = cell, lastText = cell;
    if (auto dash = cell.find("\xE2\x80\x93"); dash != std::string_view::npos) {  // en dash
      firstText = trim(cell.substr(0, dash));
      lastText = trim(cell.substr(dash + 3));
    } else if (auto hyphen = cell.find('-'); hyphen != std::string_view::npos) {
      firstText = trim(cell.substr(0, hyphen));
      lastText = trim(cell.substr(hyphen + 1));
    }
    const auto first = parseNumber(firstText), last = parseNumber(lastText);
    if (!first || !last || *first < 1 || *last < *first) {
      error(where, "expected a frame number or a range FIRST-LAST, found " + quoted(cell));
      return std::nullopt;
    }
    return std::pair{static_cast<Frame>(*first), static_cast<Frame>(*last)};
  }

  void claimFrames(Frame first, Frame last, SourceLine where) {
    spans_.push_back({first, last, where});
  }

  void parseRecord(Frame frame, std::string_view entry, std::string_view controls,
                   SourceLine where) {
    SceneRecord record;
    record.frame = frame;
    record.where = where;
    if (entry != "-" && entry != "(none)") {
      for (std::string_view action : split(entry, ';')) {
        if (auto parsed = parseEntryAction(action, frame, where)) {
          if (parsed->kind == EntryKind::Hold) record.holds = true;
          record.entry.push_back(*parsed);
        }
      }
    }
    parseControls(controls, frame, frame, where, &record.bindings);
    claimFrames(frame, frame, where);
    scriptedFrames_.push_back(frame);
    builder_.addRecord(std::move(record));
  }

  void parseRun(std::pair<Frame, Frame> frames, RunKind kind, std::string_view controls,
                SourceLine where) {
    FrameRun run{frames.first, frames.second, kind, {}};
    std::vector<Binding> bindings;
    const std::size_t claimsBefore = claims_.size();
    parseControls(controls, frames.first, frames.second, where, &bindings);
    if (!bindings.empty())
      error(where, "plain frames bind nothing: mark each control '(carried)' or write '-'");
    for (std::size_t i = claimsBefore; i < claims_.size(); ++i)
      run.carried.push_back(claims_[i].control);
    // A played-through stretch defines its stage by its carried controls; nothing to check there.
    if (kind == RunKind::PlayedThrough) claims_.resize(claimsBefore);
    claimFrames(frames.first, frames.second, where);
    builder_.addRun(std::move(run));
  }

  std::optional<EntryAction> parseEntryAction(std::string_view text, Frame frame,
                                              SourceLine where) {
    if (text == "hold") return EntryAction{EntryKind::Hold, {}};
    if (text == "silence") return EntryAction{EntryKind::Silence, {}};
    if (text == "save") return EntryAction{EntryKind::Save, {}};
    if (text == "startup") {
      if (frame != 1) {
        error(where, "'startup' is the entry of frame 1 only");
        return std::nullopt;
      }
      return EntryAction{EntryKind::Startup, {}};
    }
    if (startsWith(text, "cue ")) return parseCue(text, where);
    error(where, "unknown entry action " + quoted(text) +
                     " (expected hold, silence, save, startup or cue ASSET -> SLOT)");
    return std::nullopt;
  }

  std::optional<EntryAction> parseCue(std::string_view text, SourceLine where) {
    auto w = words(text);
    // w[0] is "cue"; then ASSET, optionally "->" SLOT, then options.
    auto bad = [&](const std::string& why) {
      error(where, "bad cue " + quoted(text) + ": " + why);
      return std::nullopt;
    };
    if (w.size() < 2) return bad("it names no asset");
    auto asset = parseName(w[1]);
    if (!asset) return bad("the asset name " + quoted(w[1]) + " is not a name");
    Cue cue;
    cue.asset = builder_.assets().intern(*asset);
    std::size_t i = 2;
    if (i < w.size() && (w[i] == "->" || w[i] == "\xE2\x86\x92")) {  // "->" or the arrow "→"
      if (i + 1 >= w.size()) return bad("the arrow names no slot");
      auto slot = parseName(w[i + 1]);
      if (!slot) return bad("the slot name " + quoted(w[i + 1]) + " is not a name");
      cue.slot = builder_.slots().intern(*slot);
      cuedSlots_.insert(cue.slot);
      i += 2;
    }
    bool hasLoops = false, hasFrom = false;
    while (i < w.size()) {
      if (w[i] == "loops" && !hasLoops && i + 1 < w.size()) {
        auto n = parseNumber(w[i + 1]);
        if (!n) return bad("loops takes a whole number");
        cue.loops = static_cast<std::int32_t>(*n);
        hasLoops = true;
        i += 2;
      } else if (w[i] == "from" && !hasFrom && i + 2 < w.size() && w[i + 2] == "ms") {
        auto n = parseNumber(w[i + 1]);
        if (!n) return bad("from takes a whole number of milliseconds");
        cue.startMs = static_cast<std::int32_t>(*n);
        hasFrom = true;
        i += 3;
      } else {
        return bad("expected 'loops N' or 'from N ms' at " + quoted(w[i]));
      }
    }
    return EntryAction{EntryKind::Cue, cue};
  }

  void parseControls(std::string_view cell, Frame first, Frame last, SourceLine where,
                     std::vector<Binding>* bindings) {
    if (cell == "-" || cell == "none") return;
    for (std::string_view item : split(cell, ';')) {
      const auto colon = item.find(':');
      if (colon == std::string_view::npos) {
        error(where, "a control is written 'NAME: ACTION, ...', found " + quoted(item));
        continue;
      }
      std::string_view nameText = trim(item.substr(0, colon));
      bool carried = false;
      constexpr std::string_view kCarried = "(carried)";
      if (nameText.size() > kCarried.size() &&
          nameText.substr(nameText.size() - kCarried.size()) == kCarried) {
        carried = true;
        nameText = trim(nameText.substr(0, nameText.size() - kCarried.size()));
      }
      auto name = parseName(nameText);
      if (!name) {
        error(where, "bad control name " + quoted(nameText));
        continue;
      }
      const ControlId control = builder_.controls().intern(*name);
      Binding binding{control, {}};
      if (!parseActions(trim(item.substr(colon + 1)), first, where, &binding.actions)) continue;
      if (carried) {
        claims_.push_back({first, last, control, where});
      } else {
        bindings->push_back(std::move(binding));
      }
    }
  }

  bool parseActions(std::string_view text, Frame frame, SourceLine where, ActionList* actions) {
    int moves = 0;
    bool ok = true;
    for (std::string_view a : split(text, ',')) {
      const auto w = words(a);
      ControlAction action;
      if (w.size() == 2 && (w[0] == "show" || w[0] == "play")) {
        auto n = parseNumber(w[1]);
        if (!n) {
          error(where, "bad frame number in " + quoted(a));
          ok = false;
          continue;
        }
        action = {w[0] == "show" ? ControlKind::Show : ControlKind::Play, static_cast<Frame>(*n)};
      } else if (w.size() == 1 && w[0] == "advance") {
        action = {ControlKind::Advance, 0};
      } else if (w.size() == 2 && (w[0] == "end" || w[0] == "open") && parseName(w[1])) {
        const auto name = *parseName(w[1]);
        if (w[0] == "end") {
          action = {ControlKind::End, builder_.slots().intern(name)};
        } else {
          action = {ControlKind::Open, builder_.links().intern(name)};
        }
      } else {
        error(where, "unknown control action " + quoted(a) +
                         " (expected show N, advance, play N, end SLOT or open LINK)");
        ok = false;
        continue;
      }
      const bool isMove = action.kind == ControlKind::Show || action.kind == ControlKind::Advance ||
                          action.kind == ControlKind::Play;
      if (isMove && ++moves > 1) {
        error(where, "a control makes one move at most: " + quoted(text));
        ok = false;
      }
      if (action.kind == ControlKind::End && moves > 0) {
        error(where, "'end' comes before the move in " + quoted(text));
        ok = false;
      }
      actions->push_back(action);
      targets_.push_back({frame, action, where});
    }
    if (actions->empty() && ok) {
      error(where, "a control needs at least one action");
      ok = false;
    }
    return ok;
  }

  void checkWholeSet() {
    if (!timelineWhere_) {
      errors_.push_back({0, 0, "no 'timeline LAST_FRAME' line in the scene set"});
      return;
    }
    std::sort(spans_.begin(), spans_.end(),
              [](const RowSpan& a, const RowSpan& b) { return a.first < b.first; });
    std::vector<bool> scripted(static_cast<std::size_t>(lastFrame_) + 1, false);
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      const RowSpan& s = spans_[i];
      if (s.last > lastFrame_) {
        error(s.where, "frame " + std::to_string(s.last) +
                           " is past the last frame of the timeline, " +
                           std::to_string(lastFrame_));
        continue;
      }
      if (i > 0 && spans_[i - 1].last >= s.first) {
        const RowSpan& before = spans_[i - 1];
        const bool beforeIsLater =
            std::pair{before.where.file, before.where.line} > std::pair{s.where.file, s.where.line};
        const RowSpan& later = beforeIsLater ? before : s;
        const RowSpan& earlier = beforeIsLater ? s : before;
        error(later.where, "frame " + std::to_string(std::max(s.first, before.first)) +
                               " is listed twice (also at " + place(earlier.where) + ")");
      }
    }
    for (Frame f : scriptedFrames_)
      if (f <= lastFrame_) scripted[static_cast<std::size_t>(f)] = true;

    for (const TargetRef& t : targets_) {
      const ControlAction& a = t.action;
      switch (a.kind) {
        case ControlKind::Show:
          if (a.arg > lastFrame_ || !scripted[static_cast<std::size_t>(a.arg)])
            error(t.where, "show " + std::to_string(a.arg) + ": frame " + std::to_string(a.arg) +
                               " is not a scripted frame");
          break;
        case ControlKind::Play:
          if (a.arg < 2 || a.arg > lastFrame_)
            error(t.where, "play " + std::to_string(a.arg) + ": the target must lie in 2.." +
                               std::to_string(lastFrame_));
          break;
        case ControlKind::End:
          if (!cuedSlots_.contains(static_cast<SlotId>(a.arg)))
            error(t.where, "end " + builder_.slots().name(static_cast<SlotId>(a.arg)) +
                               ": no cue writes that slot");
          break;
        case ControlKind::Open:
          if (options_.knownLinks) {
            const std::string& link = builder_.links().name(static_cast<NameId>(a.arg));
            const auto& known = *options_.knownLinks;
            if (std::find(known.begin(), known.end(), link) == known.end())
              error(t.where, "open " + link + ": not one of the app's links");
          }
          break;
        case ControlKind::Advance:
          break;
      }
    }
  }

  void checkCarriedClaims(const SceneTable& table) {
    for (const CarriedClaim& c : claims_)
      for (Frame f = c.first; f <= c.last; ++f)
        if (!table.onStage(f, c.control)) {
          error(c.where, table.controls().name(c.control) +
                             " (carried): the control is not on stage on frame " +
                             std::to_string(f) + ", so it carries no binding there");
          break;
        }
  }

  const LoadOptions& options_;
  SceneTableBuilder builder_;
  std::vector<std::string> files_;
  std::vector<ParsedError> errors_;
  std::optional<SourceLine> timelineWhere_;
  Frame lastFrame_ = 0;
  std::vector<RowSpan> spans_;
  std::vector<TargetRef> targets_;
  std::vector<CarriedClaim> claims_;
  std::set<SlotId> cuedSlots_;
  std::vector<Frame> scriptedFrames_;
};

}  // namespace

LoadResult loadScenes(std::span<const SceneSource> sources, const LoadOptions& options) {
  return Loader(options).load(sources);
}

}  // namespace story

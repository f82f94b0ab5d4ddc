// Parsing and checking of the presentation file; lookups of ranges and control facts.
// Parsing keeps going after an error so that one run reports every broken line.
#include "player/presentation.h"

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <charconv>

#include "content/embedded_scenes.h"
#include "engine/text.h"

namespace story {

namespace {

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::string_view w : split(s, ' '))
    if (!w.empty()) out.push_back(w);
  return out;
}

std::optional<int> parseNumber(std::string_view s) {
  if (s.size() > 7) return std::nullopt;
  const std::optional<int> v = wholeInt(s);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> parseColour(std::string_view s) {
  if (s.size() != 8 || s.substr(0, 2) != "0x") return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool isNameChar(char c, bool glob) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (glob && (c == '*' || c == '#'));
}

bool isName(std::string_view s, bool glob) {
  return !s.empty() && s.size() <= 64 &&
         std::all_of(s.begin(), s.end(), [&](char c) { return isNameChar(c, glob); });
}

bool isGlob(std::string_view s) {
  return s.find_first_of("*#") != std::string_view::npos;
}

// '*' matches any characters, '#' one digit.
bool globMatches(std::string_view glob, std::string_view name) {
  if (glob.empty()) return name.empty();
  if (glob.front() == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip)
      if (globMatches(glob.substr(1), name.substr(skip))) return true;
    return false;
  }
  if (name.empty()) return false;
  const bool one = glob.front() == '#' ? name.front() >= '0' && name.front() <= '9'
                                       : glob.front() == name.front();
  return one && globMatches(glob.substr(1), name.substr(1));
}

constexpr std::array<std::pair<std::string_view, ScreenKind>, 10> kKinds = {{
    {"title sequence", ScreenKind::TitleSequence},
    {"main menu", ScreenKind::MainMenu},
    {"credits screen", ScreenKind::CreditsScreen},
    {"prelude", ScreenKind::Prelude},
    {"episode", ScreenKind::Episode},
    {"route selection", ScreenKind::RouteSelection},
    {"route", ScreenKind::Route},
    {"cut-scene", ScreenKind::CutScene},
    {"ending", ScreenKind::Ending},
    {"closing credits", ScreenKind::ClosingCredits},
}};

constexpr std::array<std::pair<std::string_view, ControlRole>, 14> kRoles = {{
    {"dialogue", ControlRole::Dialogue},
    {"branch", ControlRole::Branch},
    {"option", ControlRole::Option},
    {"place", ControlRole::Place},
    {"story", ControlRole::Story},
    {"restart", ControlRole::Restart},
    {"yes", ControlRole::Yes},
    {"no", ControlRole::No},
    {"skip", ControlRole::Skip},
    {"play", ControlRole::Play},
    {"credits", ControlRole::Credits},
    {"social", ControlRole::Social},
    {"source", ControlRole::Source},
    {"back", ControlRole::Back},
}};

// A sting's kind names what it means on a branch.
constexpr std::array<std::pair<std::string_view, SoundKind>, 4> kSoundKinds = {{
    {"music", SoundKind::Music},
    {"bell", SoundKind::Bell},
    {"right", SoundKind::Correct},
    {"wrong", SoundKind::Wrong},
}};

bool isSting(SoundKind k) {
  return k == SoundKind::Correct || k == SoundKind::Wrong;
}

template <typename T, std::size_t N>
std::optional<T> lookUp(const std::array<std::pair<std::string_view, T>, N>& table,
                        std::string_view key) {
  for (const auto& [word, value] : table)
    if (word == key) return value;
  return std::nullopt;
}

}  // namespace

class PresentationParser {
 public:
  PresentationParse parse(std::span<const SceneSource> sources) {
    for (const SceneSource& source : sources) {
      file_ = source.name;
      forEachLine(source.text,
                  [&](std::string_view line, std::uint32_t lineNo) { parseLine(line, lineNo); });
    }
    checkRanges(sources.empty() ? std::string("(presentation)") : sources.back().name);
    PresentationParse result;
    result.errors = std::move(errors_);
    if (result.errors.empty()) result.presentation.emplace(std::move(out_));
    return result;
  }

 private:
  struct Placed {
    FrameRange range;
    std::string file;
    std::uint32_t line;
  };

  void error(std::uint32_t line, std::string message) {
    errors_.push_back({file_, line, std::move(message)});
  }

  void parseLine(std::string_view line, std::uint32_t lineNo) {
    if (auto hash = line.find('#'); hash != std::string_view::npos) {
      // '#' inside a control pattern is a digit wildcard; a comment starts at " #" or the start.
      while (hash != std::string_view::npos && hash > 0 && line[hash - 1] != ' ' &&
             line[hash - 1] != '\t')
        hash = line.find('#', hash + 1);
      if (hash != std::string_view::npos) line = line.substr(0, hash);
    }
    line = trim(line);
    if (line.empty()) return;
    const auto cells = split(line, '|');
    const auto head = words(cells[0]);
    if (head[0] == "range") {
      parseRange(head, cells, lineNo);
    } else if (head[0] == "control") {
      parseControl(head, cells, lineNo);
    } else if (head[0] == "choice") {
      parseChoice(head, cells, lineNo);
    } else if (head[0] == "sound") {
      parseSound(head, cells, lineNo);
    } else {
      error(lineNo,
            "unknown line " + quoted(head[0]) + " (expected range, control, choice or sound)");
    }
  }

  void parseRange(const std::vector<std::string_view>& head,
                  const std::vector<std::string_view>& cells, std::uint32_t lineNo) {
    if (head.size() != 2 || cells.size() != 6) {
      error(lineNo,
            "a range is 'range FIRST-LAST | KIND | TITLE | EPISODE | BACKDROP | SKY GROUND "
            "ACCENT INK'");
      return;
    }
    FrameRange r;
    const std::string_view frames = head[1];
    const auto dash = frames.find('-');
    const auto first = parseNumber(frames.substr(0, dash));
    const std::string_view lastText =
        dash == std::string_view::npos ? frames : frames.substr(dash + 1);
    const auto last = lastText == "end" ? FrameRange::kEndOfTimeline : parseNumber(lastText);
    if (!first || !last || *first < 1 || *last < *first) {
      error(lineNo, "bad range " + quoted(frames) + " (expected FIRST-LAST or FIRST-end)");
      return;
    }
    r.first = *first;
    r.last = *last;
    const auto kind = lookUp(kKinds, cells[1]);
    if (!kind) {
      error(lineNo, "unknown kind " + quoted(cells[1]));
      return;
    }
    r.kind = *kind;
    r.title = std::string(cells[2]);
    if (r.title.empty()) {
      error(lineNo, "a range needs a title");
      return;
    }
    if (cells[3] != "-") {
      const auto episode = parseNumber(cells[3]);
      if (!episode || *episode < 1 || *episode > 17) {
        error(lineNo, "bad episode " + quoted(cells[3]) + " (expected 1 to 17 or -)");
        return;
      }
      r.episode = *episode;
    }
    if (!isName(cells[4], false)) {
      error(lineNo, "bad backdrop " + quoted(cells[4]) + " (expected one word)");
      return;
    }
    r.backdrop = std::string(cells[4]);
    const auto colours = words(cells[5]);
    std::array<std::uint32_t*, 4> into = {&r.palette.sky, &r.palette.ground, &r.palette.accent,
                                          &r.palette.ink};
    if (colours.size() != into.size()) {
      error(lineNo, "a palette is four colours, SKY GROUND ACCENT INK");
      return;
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
      const auto c = parseColour(colours[i]);
      if (!c) {
        error(lineNo, "bad colour " + quoted(colours[i]) + " (expected 0xRRGGBB)");
        return;
      }
      *into[i] = *c;
    }
    ranges_.push_back({std::move(r), file_, lineNo});
  }

  void parseControl(const std::vector<std::string_view>& head,
                    const std::vector<std::string_view>& cells, std::uint32_t lineNo) {
    if (head.size() != 2 || cells.size() != 3) {
      error(lineNo, "a control line is 'control ROLE | LABEL | NAME ...'");
      return;
    }
    const auto role = lookUp(kRoles, head[1]);
    if (!role) {
      error(lineNo, "unknown role " + quoted(head[1]));
      return;
    }
    if (*role == ControlRole::Option) {
      error(lineNo, "options are given by 'choice' lines");
      return;
    }
    if (cells[1].empty()) {
      error(lineNo, "a control line needs a label");
      return;
    }
    const ControlFacts facts{*role, std::string(cells[1]), {}, 0};
    addNames(words(cells[2]), lineNo, [&](std::size_t) { return facts; });
  }

  void parseChoice(const std::vector<std::string_view>& head,
                   const std::vector<std::string_view>& cells, std::uint32_t lineNo) {
    if (head.size() != 2 || cells.size() != 2 || !isName(head[1], false)) {
      error(lineNo, "a choice line is 'choice ID | OPTION ...'");
      return;
    }
    const std::string id(head[1]);
    const auto names = words(cells[1]);
    for (std::string_view n : names)
      if (isGlob(n)) {
        error(lineNo, "a choice point's options are named one by one, not " + quoted(n));
        return;
      }
    addNames(names, lineNo, [&](std::size_t i) {
      const int option = static_cast<int>(i) + 1;
      return ControlFacts{ControlRole::Option, "Option " + std::to_string(option), id, option};
    });
  }

  void parseSound(const std::vector<std::string_view>& head,
                  const std::vector<std::string_view>& cells, std::uint32_t lineNo) {
    const auto kind = cells.size() >= 3 ? lookUp(kSoundKinds, cells[1]) : std::nullopt;
    if (head.size() != 2 || !isName(head[1], false) || cells.size() < 3 || cells.size() > 4) {
      error(lineNo, "a sound line is 'sound ASSET | KIND | CAPTION [| ON A BRANCH]'");
      return;
    }
    if (!kind) {
      error(lineNo,
            "unknown sound kind " + quoted(cells[1]) + " (expected music, bell, right or wrong)");
      return;
    }
    if (cells[2].empty() || (cells.size() == 4 && cells[3].empty())) {
      error(lineNo, "a sound line needs its caption");
      return;
    }
    if (isSting(*kind) != (cells.size() == 4)) {
      error(lineNo, isSting(*kind) ? "a right or wrong sting needs its caption on a branch too"
                                   : "only a right or wrong sting has a caption on a branch");
      return;
    }
    SoundFacts facts{*kind, std::string(cells[2]), cells.size() == 4 ? std::string(cells[3]) : ""};
    const std::string asset(head[1]);
    if (!out_.sounds_.try_emplace(asset, std::move(facts)).second)
      error(lineNo, "sound " + quoted(head[1]) + " is already captioned");
  }

  template <typename MakeFacts>
  void addNames(const std::vector<std::string_view>& names, std::uint32_t lineNo,
                MakeFacts makeFacts) {
    if (names.empty()) error(lineNo, "the line names no control");
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view n = names[i];
      if (!isName(n, true)) {
        error(lineNo, "bad control name " + quoted(n));
        continue;
      }
      if (isGlob(n)) {
        out_.patterns_.push_back({std::string(n), makeFacts(i)});
        continue;
      }
      auto [it, fresh] = out_.names_.try_emplace(std::string(n), makeFacts(i));
      if (fresh) {
        given_[std::string(n)] = file_ + ":" + std::to_string(lineNo);
      } else {
        error(lineNo, "control " + quoted(n) + " is already given at " + given_[std::string(n)]);
      }
    }
  }

  void checkRanges(const std::string& lastFile) {
    if (ranges_.empty()) {
      errors_.push_back({lastFile, 0, "no frame ranges are given"});
      return;
    }
    std::stable_sort(ranges_.begin(), ranges_.end(), [](const Placed& a, const Placed& b) {
      return a.range.first < b.range.first;
    });
    const auto at = [](const Placed& p) { return p.file + ":" + std::to_string(p.line); };
    const auto frames = [](Frame a, Frame b) {
      return a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b);
    };
    bool ok = true;
    const Placed* previous = nullptr;
    for (const Placed& p : ranges_) {
      const FrameRange& r = p.range;
      const Frame expected = previous ? previous->range.last + 1 : 1;
      if (previous && previous->range.last == FrameRange::kEndOfTimeline) {
        errors_.push_back(
            {p.file, p.line,
             "the range overlaps " + at(*previous) + ", which runs to the end of the timeline"});
        ok = false;
      } else if (r.first < expected) {
        errors_.push_back({p.file, p.line,
                           "frames " + frames(r.first, std::min(r.last, expected - 1)) +
                               " are in the range at " + at(*previous) + " too"});
        ok = false;
      } else if (r.first > expected) {
        errors_.push_back(
            {p.file, p.line, "frames " + frames(expected, r.first - 1) + " belong to no range"});
        ok = false;
      }
      if (!previous || r.last > previous->range.last) previous = &p;
    }
    if (previous->range.last != FrameRange::kEndOfTimeline) {
      errors_.push_back({previous->file, previous->line,
                         "the last range runs to the end of the timeline: write FIRST-end"});
      ok = false;
    }
    if (!ok) return;
    for (Placed& p : ranges_) out_.ranges_.push_back(std::move(p.range));
    // Neighbouring ranges of one kind and title are numbered as the parts of one stretch.
    auto& rs = out_.ranges_;
    for (std::size_t i = 0; i < rs.size();) {
      std::size_t j = i + 1;
      while (j < rs.size() && rs[j].kind == rs[i].kind && rs[j].title == rs[i].title) ++j;
      for (std::size_t k = i; k < j; ++k) {
        rs[k].part = static_cast<int>(k - i) + 1;
        rs[k].parts = static_cast<int>(j - i);
      }
      i = j;
    }
  }

  std::string file_;
  std::vector<Placed> ranges_;
  std::map<std::string, std::string> given_;  // exact control name -> "file:line"
  std::vector<LoadError> errors_;
  Presentation out_;
};

PresentationParse Presentation::parse(std::span<const SceneSource> sources) {
  return PresentationParser().parse(sources);
}

PresentationParse Presentation::parse(std::string_view text, std::string_view fileName) {
  const SceneSource source{std::string(fileName), std::string(text)};
  return parse(std::span<const SceneSource>(&source, 1));
}

const FrameRange& Presentation::rangeOf(Frame frame) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), frame,
                             [](Frame f, const FrameRange& r) { return f < r.first; });
  return it == ranges_.begin() ? ranges_.front() : *(it - 1);
}

const ControlFacts& Presentation::control(std::string_view name) const {
  if (auto it = names_.find(name); it != names_.end()) return it->second;
  for (const Pattern& p : patterns_)
    if (globMatches(p.glob, name)) return p.facts;
  return fallback_;
}

SoundCaption Presentation::soundCaption(std::string_view asset, bool onBranch) const {
  const auto it = sounds_.find(asset);
  if (it == sounds_.end()) return {};
  const SoundFacts& f = it->second;
  if (!isSting(f.kind)) return {f.kind, f.caption};
  // A sting answers the option taken only on a branch; anywhere else it is a plain chime.
  return onBranch ? SoundCaption{f.kind, f.onBranch} : SoundCaption{SoundKind::Chime, f.caption};
}

const Presentation& builtinPresentation() {
  static const Presentation presentation = [] {
    std::vector<SceneSource> sources;
    for (const EmbeddedScene& file : embeddedPresentation())
      sources.push_back({std::string(file.name), std::string(file.text)});
    auto result = Presentation::parse(sources);
    // The shipped file is checked by the tests; a broken one is a build that must not ship.
    if (!result.presentation) {
      std::string all;
      for (const LoadError& e : result.errors) all += e.format() + "\n";
      std::fputs(("school-story: the built-in presentation file is broken:\n" + all).c_str(),
                 stderr);
      std::abort();
    }
    return std::move(*result.presentation);
  }();
  return presentation;
}

}  // namespace story

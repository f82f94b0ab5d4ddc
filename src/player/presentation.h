// The story's presentation facts, read from the presentation file under src/content/: what each
// stretch of the timeline is called, what kind of screen it is, its backdrop and colours, and the
// role and player-facing label of every control, and what each sound asset is called where it
// sounds.
//
// Implements: the file's parser (errors name file and line, as the scene loader's do) and the
// lookups the storyboard, placement and hosts use. Does not: look at the scene table; which frame
// is a hub, a choice point or a sub-scene is the storyboard's business.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_loader.h"
#include "player/placement.h"

namespace story {

enum class ScreenKind {
  TitleSequence,
  MainMenu,
  CreditsScreen,
  Prelude,
  Episode,
  RouteSelection,
  Route,
  CutScene,
  Ending,
  ClosingCredits
};

struct Palette {
  std::uint32_t sky = 0, ground = 0, accent = 0, ink = 0;  // 0xRRGGBB
  bool operator==(const Palette&) const = default;
};

// One line of ranges: frames first..last (last is kEndOfTimeline for "end").
struct FrameRange {
  static constexpr Frame kEndOfTimeline = 0x7fffffff;
  Frame first = 0, last = 0;
  ScreenKind kind = ScreenKind::Episode;
  std::string title;  // the player's words for where they are: "Episode 6 of 16", "Ashley route"
  int episode = 0;    // 1..17, 0 for none
  std::string backdrop;
  Palette palette;
  // Neighbouring ranges of one kind and title are the parts of one stretch (an ending's
  // segments): this is part `part` of `parts`.
  int part = 1, parts = 1;
  bool operator==(const FrameRange&) const = default;
};

struct ControlFacts {
  ControlRole role = ControlRole::Story;
  std::string label;        // "Next", "Go on", "Option 2", "Place", "Skip" ...
  std::string choicePoint;  // options only: "1", "34A"
  int option = 0;           // options only: 1..3
  bool operator==(const ControlFacts&) const = default;
};

// What a sound is, for its caption: music, the bell, or a sting whose meaning depends on where
// it plays (an answer on a choice point's branch, a plain chime anywhere else).
enum class SoundKind {
  Music,
  Bell,
  Chime,    // a sting off a branch: the menu's, the prelude's, a story moment's
  Correct,  // the sting a branch plays for a good choice
  Wrong     // the sting a branch plays for a poor one
};

struct SoundFacts {
  SoundKind kind = SoundKind::Music;  // a sting is Correct or Wrong here: what it means on a branch
  std::string caption;                // "\u266a calm music in the room"; a sting's off a branch
  std::string onBranch;               // stings only: the caption on a branch frame
  bool operator==(const SoundFacts&) const = default;
};

// What a sound no line of the presentation file names is captioned: music, with no word of its
// mood or place.
inline constexpr const char* kUnnamedMusicCaption = "\u266a music";

// A sound's caption where it plays.
struct SoundCaption {
  SoundKind kind = SoundKind::Music;
  std::string text = kUnnamedMusicCaption;
};

struct PresentationParse;

class Presentation {
 public:
  static PresentationParse parse(std::string_view text, std::string_view fileName);
  // Several files read as one, in order.
  static PresentationParse parse(std::span<const SceneSource> sources);
  // What parse() made, as bytes for a snapshot made at build time, and back from them: nothing
  // when the bytes are not one.
  std::string snapshot() const;
  static std::optional<Presentation> fromSnapshot(std::string_view bytes);
  bool operator==(const Presentation&) const = default;

  // The range holding the frame; frames past the last range belong to it, frames before the
  // first to the first.
  const FrameRange& rangeOf(Frame frame) const;
  std::span<const FrameRange> ranges() const { return ranges_; }

  // An exact name's line wins over patterns, earlier patterns over later ones; a name no line
  // covers is a story control labelled "Go on".
  const ControlFacts& control(std::string_view name) const;
  ControlRole controlRole(std::string_view name) const { return control(name).role; }
  const std::string& controlLabel(std::string_view name) const { return control(name).label; }
  // The choice point an option control belongs to: "1", "25", "34A"; empty if none.
  const std::string& choicePointOf(std::string_view name) const {
    return control(name).choicePoint;
  }

  // The caption of an asset cued on a branch frame or elsewhere; an asset no line names is
  // captioned as music.
  SoundCaption soundCaption(std::string_view asset, bool onBranch) const;

 private:
  friend class PresentationParser;
  struct Pattern {
    std::string glob;  // '*' any characters, '#' one digit
    ControlFacts facts;
    bool operator==(const Pattern&) const = default;
  };
  std::vector<FrameRange> ranges_;  // in frame order, without gaps
  std::map<std::string, ControlFacts, std::less<>> names_;
  std::vector<Pattern> patterns_;
  ControlFacts fallback_{ControlRole::Story, "Go on", {}, 0};
  std::map<std::string, SoundFacts, std::less<>> sounds_;
};

struct PresentationParse {
  std::optional<Presentation> presentation;  // set only when there are no errors
  std::vector<LoadError> errors;
};

// The presentation file embedded in the binary.
const Presentation& builtinPresentation();

}  // namespace story

// The presentation file: its lines, the errors that name file and line, and the shipped facts
// about controls and frame ranges.
#include "player/presentation.h"

#include <gtest/gtest.h>

namespace story {
namespace {

constexpr const char* kRanges =
    "range 1-10 | title sequence | Title sequence | - | night | 0x000000 0x111111 0x222222 "
    "0x333333\n"
    "range 11-end | episode | Episode 1 of 16 | 1 | classroom | 0x444444 0x555555 0x666666 "
    "0x777777\n"
    "control dialogue | Next | button\n";

// Each case breaks one rule, and the parser must answer with the file name it was given, the right
// line and a message that starts as stated. The file name is only a label passed to parse, since
// the text itself comes from memory.
TEST(PresentationFile, BrokenLinesAreNamedByFileAndLine) {
  struct Case {
    const char* why;
    std::string text;
    std::uint32_t line;
    const char* message;  // how the message starts
  };
  // A valid palette column without a newline at its end, so the cases that end with it also check
  // a last line that is not terminated.
  const std::string c4 = " | 0x101010 0x202020 0x303030 0x404040";
  const Case cases[] = {
      {"unknown line kind", std::string(kRanges) + "scene 1 | button\n", 4, "unknown line 'scene'"},
      {"unknown kind", std::string(kRanges) + "range 30-40 | epsiode | E | 1 | yard" + c4, 4,
       "unknown kind 'epsiode'"},
      {"backwards range", std::string(kRanges) + "range 40-30 | episode | E | 1 | yard" + c4, 4,
       "bad range '40-30'"},
      {"range that is no number", std::string(kRanges) + "range 1-x | episode | E | 1 | yard" + c4,
       4, "bad range '1-x'"},
      {"overlapping ranges", std::string(kRanges) + "range 5-12 | episode | E | 1 | yard" + c4, 4,
       "frames 5-10 are in the range at test.presentation:1 too"},
      {"gap between ranges",
       "range 1-10 | main menu | M | - | night" + c4 + "\nrange 12-end | episode | E | 1 | yard" +
           c4 + "\n",
       2, "frames 11 belong to no range"},
      {"colour with five digits",
       std::string(kRanges) + "range 30-40 | episode | E | 1 | yard | 0x12345 0x0 0x0 0x0\n", 4,
       "bad colour '0x12345'"},
      {"colour that is no number",
       std::string(kRanges) +
           "range 30-40 | episode | E | 1 | yard | 0x000000 0xgg0000 0x000000 0x000000\n",
       4, "bad colour '0xgg0000'"},
      {"three colours",
       std::string(kRanges) + "range 30-40 | episode | E | 1 | yard | 0x000000 0x000000 0x000000\n",
       4, "a palette is four colours"},
      {"episode past 17", std::string(kRanges) + "range 30-40 | episode | E | 18 | yard" + c4, 4,
       "bad episode '18'"},
      {"unknown role", std::string(kRanges) + "control speaker | Next | narrator\n", 4,
       "unknown role 'speaker'"},
      {"name given twice", std::string(kRanges) + "control branch | Go on | button\n", 4,
       "control 'button' is already given at test.presentation:3"},
      {"option pattern", std::string(kRanges) + "choice 1 | one# two#\n", 4,
       "a choice point's options are named one by one"},
  };
  for (const Case& c : cases) {
    const auto parsed = Presentation::parse(c.text, "test.presentation");
    // One bad line is enough to withhold the whole presentation; there is no partial result.
    EXPECT_FALSE(parsed.presentation) << c.why;
    // Has to be an ASSERT, as front() on an empty list is undefined.
    ASSERT_FALSE(parsed.errors.empty()) << c.why;
    const LoadError& e = parsed.errors.front();
    EXPECT_EQ(e.file, "test.presentation") << c.why;
    EXPECT_EQ(e.line, c.line) << c.why << ": " << e.format();
    // rfind with position 0 can match only at the very start, so this is a starts-with check: 0
    // when the message begins with the expected words, npos otherwise.
    EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << c.why << ": " << e.format();
  }
}

// Ranges that follow each other under the same title are numbered as parts of one stretch: 1-5 and
// 6-9 share "Ending: A" and become parts 1 and 2 of 2, while 10-end has a title of its own and is
// part 1 of 1.
TEST(PresentationFile, NeighbouringRangesOfOneTitleAreThePartsOfOneStretch) {
  const std::string c4 = " | 0x101010 0x202020 0x303030 0x404040\n";
  // The lines starting with # at the top and bottom must be skipped without an error.
  const auto parsed = Presentation::parse(
      "# endings\n"
      "range 1-5 | ending | Ending: A | 17 | stage" +
          c4 + "range 6-9 | ending | Ending: A | 17 | stage" + c4 +
          "range 10-end | ending | Ending: B | 17 | stage" + c4 + "# the last\n",
      "p");
  ASSERT_TRUE(parsed.presentation) << parsed.errors.front().format();
  const Presentation& p = *parsed.presentation;
  struct Case {
    Frame frame;
    const char* title;
    int part, parts;
  };
  // Frames 5 and 6 sit on either side of a boundary, which shows that both ends of a range belong
  // to it. Frame 99999 shows that "end" sets no upper limit.
  const Case cases[] = {{1, "Ending: A", 1, 2},
                        {5, "Ending: A", 1, 2},
                        {6, "Ending: A", 2, 2},
                        {10, "Ending: B", 1, 1},
                        {99999, "Ending: B", 1, 1}};
  for (const Case& c : cases) {
    const FrameRange& r = p.rangeOf(c.frame);
    EXPECT_EQ(r.title, c.title) << c.frame;
    EXPECT_EQ(r.part, c.part) << c.frame;
    EXPECT_EQ(r.parts, c.parts) << c.frame;
  }
  // The colours keep the order they have in the file. The outer parentheses are needed because the
  // macro would otherwise split the braced list at its commas.
  EXPECT_EQ(p.rangeOf(3).palette, (Palette{0x101010, 0x202020, 0x303030, 0x404040}));
}

TEST(PresentationFile, TheShippedFileGivesEachControlItsRoleAndLabel) {
  struct Case {
    const char* name;
    ControlRole role;
    const char* label;
    // The choice point an option belongs to, as text because some carry a letter, such as "34A";
    // empty for a control that is no option.
    const char* choice;
  };
  // The prefix of a name does not settle its role: "button" is Dialogue, "button151" Branch,
  // "buttonunknown" Place and "buttonwelcome" Story. For options the trailing digit gives the
  // label and the rest the choice point, so "thirtyfourE2" is "Option 2" of "34E".
  const Case cases[] = {
      {"button", ControlRole::Dialogue, "Next", ""},
      {"button151", ControlRole::Branch, "Go on", ""},
      {"button34e1", ControlRole::Branch, "Go on", ""},
      {"button29x", ControlRole::Branch, "Go on", ""},
      {"button17", ControlRole::Branch, "Go on", ""},
      {"one2", ControlRole::Option, "Option 2", "1"},
      {"twentyfive3", ControlRole::Option, "Option 3", "25"},
      {"thirtyfour1", ControlRole::Option, "Option 1", "34A"},
      {"thirtyfourE2", ControlRole::Option, "Option 2", "34E"},
      {"thirtyfiveL3", ControlRole::Option, "Option 3", "35L"},
      {"navigation", ControlRole::Place, "Place", ""},
      {"navigationx", ControlRole::Place, "Place", ""},
      {"Navigation2", ControlRole::Place, "Place", ""},
      {"Navigate1", ControlRole::Place, "Place", ""},
      {"buttonunknown", ControlRole::Place, "Place", ""},
      {"buttonwelcome", ControlRole::Story, "Go on", ""},
      {"buttonleonvape", ControlRole::Story, "Go on", ""},
      {"temporary", ControlRole::Story, "Go on", ""},
      {"restart", ControlRole::Restart, "Restart", ""},
      {"zeroyes", ControlRole::Yes, "Yes, take this route", ""},
      {"zeronope", ControlRole::No, "Not yet", ""},
      {"zerono", ControlRole::No, "Not yet", ""},
      {"Skipping", ControlRole::Skip, "Skip", ""},
      {"ButtonPlay", ControlRole::Play, "Play", ""},
      {"ButtonCredit", ControlRole::Credits, "Credits", ""},
      {"instagram", ControlRole::Social, "Instagram", ""},
      {"JewelBeat", ControlRole::Source, "JewelBeat", ""},
      {"BackButton", ControlRole::Back, "Back", ""},
  };
  const Presentation& p = builtinPresentation();
  for (const Case& c : cases) {
    EXPECT_EQ(p.controlRole(c.name), c.role) << c.name;
    EXPECT_EQ(p.controlLabel(c.name), c.label) << c.name;
    EXPECT_EQ(p.choicePointOf(c.name), c.choice) << c.name;
  }
}

TEST(PresentationFile, TheShippedFileCoversTheTimelineWithTheStorysStretches) {
  struct Case {
    Frame frame;
    ScreenKind kind;
    const char* title;
  };
  using K = ScreenKind;
  // Kind and title are checked apart because they vary independently: 3336 is a CutScene yet bears
  // the title of episode 5. Frames 4464 and 4465 pin the exact boundary between the last ending
  // and the credits.
  const Case cases[] = {
      {80, K::TitleSequence, "Title sequence"},
      {82, K::MainMenu, "Main menu"},
      {95, K::Prelude, "Play prelude"},
      {242, K::Episode, "Episode 1 of 16"},
      {2293, K::Episode, "Episode 16 of 16"},
      {2378, K::RouteSelection, "Episode 17: route selection"},
      {2806, K::Route, "Ashley route"},
      {3070, K::Route, "Eliza route"},
      {3270, K::Route, "Leon route"},
      {3336, K::CutScene, "Episode 5 of 16"},
      {3384, K::Ending, "Ending: Ashley route, love path"},  // before the first segment
      {4207, K::Ending, "Ending: Eliza route, other path"},
      {4464, K::Ending, "Ending: Leon route, sad path"},
      {4465, K::ClosingCredits, "Closing credits"},
  };
  for (const Case& c : cases) {
    const FrameRange& r = builtinPresentation().rangeOf(c.frame);
    EXPECT_EQ(r.kind, c.kind) << c.frame;
    EXPECT_EQ(r.title, c.title) << c.frame;
  }
}

}  // namespace
}  // namespace story

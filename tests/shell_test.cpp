// Main on the story as shipped: the road of one tap, resume, restart, stored values that are not
// checkpoints, advertising, links and the exit key.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <limits>
#include <ostream>

#include "rule_name.h"
#include "shell/checkpoint_store.h"
#include "shell/log_text.h"
#include "story_walk.h"
#include "test_support.h"

namespace story {
namespace {

using testing::builtinStory;
using testing::containsLines;
using testing::headlessSession;
using testing::TempDir;

const std::string kAdStart =
    "ad initialise\nad banner pub-4810275361904826/7302185964\n"
    "ad cache pub-4810275361904826/1846093725\n";

// From the menu through the prelude to choice point 1 at frame 117.
const std::string kMenuToChoicePoint1 =
    "run\ntap ButtonPlay\ntap button\ntap button\ntap button\ntap button\ntap buttontest\n"
    "tap button\ntap button\ntap button\ntap button\n";

std::string repeat(const std::string& line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}

TEST(ShellTest, TheRoadOfOneTap) {
  TempDir dir;
  const auto r = headlessSession(
      builtinStory(), dir.path(),
      kMenuToChoicePoint1 + "state\ntap one2\ntap button\ntap button\ntap button\n" +
          repeat("tap button\n", 11) + "state\ntap button\nstate\nrun\nstate\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string& t = r.out;
  EXPECT_TRUE(t.starts_with(kAdStart + "enter 1\nsilence\nenter 2\nsilence\nenter 3\n")) << t;
  EXPECT_TRUE(containsLines(t,
                            "enter 80\nenter 81\nenter 85\nsilence\ncue betul channelPlay 0 0\n"
                            "enter 91\nenter 96\nsave 96\nenter 111\nsilence\nenter 112\n"
                            "cue TrackRoom channel 0 100000\nenter 113"));
  EXPECT_TRUE(containsLines(t,
                            "enter 117\nstate 117 held\nenter 123\nenter 124\nenter 125\n"
                            "cue betul channelC11 0 0\nend channelC11\nenter 131\nenter 132"));
  EXPECT_TRUE(containsLines(t, "enter 142\nsilence\nstate 142 held\nenter 143\nstate 143 playing"));
  EXPECT_TRUE(t.ends_with("enter 242\nenter 243\nsave 243\nstate 243 held\n")) << t;
}

TEST(ShellTest, ARelaunchResumesAtTheCheckpointWithItsEntryInFull) {
  TempDir dir;
  headlessSession(builtinStory(), dir.path(), kMenuToChoicePoint1 + "key\n");
  const auto r = headlessSession(builtinStory(), dir.path(), "state\nstage\n");
  EXPECT_EQ(r.out, kAdStart +
                       "enter 1\nsilence\nenter 96\nsave 96\nstate 96 held\n"
                       "stage button restart\n");
}

TEST(ShellTest, RestartReplaysTheTitleSequenceAndKeepsTheCheckpoint) {
  TempDir dir;
  headlessSession(builtinStory(), dir.path(), "run\ntap ButtonPlay\ntap button\ntap button\n");
  const auto r = headlessSession(builtinStory(), dir.path(), "tap restart\nrun\nstate\nkey\n");
  EXPECT_TRUE(containsLines(r.out, "save 96\nenter 2\nsilence\nenter 3")) << r.out;
  EXPECT_TRUE(containsLines(r.out, "enter 81\nstate 81 held\nexit")) << r.out;
  EXPECT_EQ(r.out.find("save", r.out.find("enter 2")), std::string::npos)
      << "restart saves nothing";
  const auto again = headlessSession(builtinStory(), dir.path(), "state\n");
  EXPECT_TRUE(containsLines(again.out, "state 96 held"));
}

TEST(ShellTest, AKeyPressDuringAPlaySegmentExitsAtOnceAndWritesNothing) {
  TempDir dir;
  headlessSession(builtinStory(), dir.path(), "run\ntap ButtonPlay\ntap button\ntap button\n");
  // Resumed at 96: the title sequence is playing after restart when the key comes.
  const auto r =
      headlessSession(builtinStory(), dir.path(), "tap restart\ntick 5\nkey\ntick\nstate\n");
  EXPECT_TRUE(r.out.ends_with("enter 7\nexit\n")) << r.out;
  EXPECT_EQ(r.status, 0);
}

struct StoredCase {
  const char* what;
  const char* value;  // SQL literal, or nullptr for no row
  const char* expectedStart;
  bool warns;
  const char* named = "";  // what the warning calls the value, when it matters
};

std::ostream& operator<<(std::ostream& out, const StoredCase& c) {
  return out << c.what;
}

class StoredValueAtStartUp : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredValueAtStartUp, OnlyACheckpointFrameIsResumed) {
  const StoredCase& c = GetParam();
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "lastFrame.sqlite").c_str(), &db), SQLITE_OK);
  std::string sql = "CREATE TABLE entries (key TEXT PRIMARY KEY NOT NULL, value);";
  if (c.value) sql += std::string("INSERT INTO entries VALUES ('gotoLastFrame', ") + c.value + ");";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  const auto r = headlessSession(builtinStory(), dir.path(), "tick\n");
  EXPECT_TRUE(r.out.starts_with(kAdStart + "enter 1\nsilence\n" + c.expectedStart))
      << c.what << "\n"
      << r.out;
  EXPECT_EQ(r.err.empty(), !c.warns) << c.what << ": " << r.err;
  if (c.warns) {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.what << ": " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, StoredValueAtStartUp,
    ::testing::Values(StoredCase{"no key", nullptr, "enter 2\n", false},
                      StoredCase{"null", "NULL", "enter 2\n", false},
                      StoredCase{"a checkpoint frame", "96", "enter 96\nsave 96\n", false},
                      StoredCase{"a frame that is not a checkpoint", "117", "enter 2\n", true},
                      StoredCase{"a number outside the timeline", "99999999999", "enter 2\n", true},
                      StoredCase{"a negative number", "-96", "enter 2\n", true},
                      // Beyond 64 bits SQLite keeps a whole number as a real number; neither is
                      // ever cast to a frame number.
                      StoredCase{"two to the 63rd", "9223372036854775808", "enter 2\n", true,
                                 "checkpoint is a whole number beyond the range of frame numbers"},
                      StoredCase{"1e308", "1e308", "enter 2\n", true,
                                 "checkpoint is a whole number beyond the range of frame numbers"},
                      StoredCase{"the largest 64-bit number", "9223372036854775807", "enter 2\n",
                                 true, "checkpoint 9223372036854775807 is not a checkpoint frame"},
                      StoredCase{"text", "'96'", "enter 2\n", true},
                      StoredCase{"a real number", "96.0", "enter 2\n", true, "not a whole number"},
                      StoredCase{"a blob", "x'60'", "enter 2\n", true}),
    [](const auto& info) { return testing::ruleName(std::string("from ") + info.param.what); });

// The page hands the stored value over as a double: it is judged before any cast, so that no
// double beyond 64 bits is ever converted (which would be undefined, and under UBSan fails).
TEST(ShellTest, AStoredNumberIsAWholeNumberOnlyWithinSixtyFourBits) {
  struct Case {
    double value;
    StoredValue::Kind kind;
    std::int64_t integer;
  };
  const double twoTo63 = 9223372036854775808.0;
  const Case cases[] = {
      {96.0, StoredValue::Kind::Integer, 96},
      {-twoTo63, StoredValue::Kind::Integer, std::numeric_limits<std::int64_t>::min()},
      {twoTo63, StoredValue::Kind::OutOfRange, 0},
      {1e308, StoredValue::Kind::OutOfRange, 0},
      {-1e308, StoredValue::Kind::OutOfRange, 0},
      {0.5, StoredValue::Kind::Other, 0},
      {std::numeric_limits<double>::infinity(), StoredValue::Kind::Other, 0},
      {std::numeric_limits<double>::quiet_NaN(), StoredValue::Kind::Other, 0},
  };
  for (const Case& c : cases) {
    const StoredValue got = storedNumber(c.value);
    EXPECT_EQ(got.kind, c.kind) << c.value;
    EXPECT_EQ(got.integer, c.integer) << c.value;
  }
}

TEST(ShellTest, AdvertisingEventsAreLoggedAndTheCachedInterstitialIsShown) {
  TempDir dir;
  const auto r = headlessSession(builtinStory(), dir.path(),
                                 "ad initSucceeded\nad bannerFailed no fill  here\n"
                                 "ad interstitialCached ready\ntick\nad interstitialShown\n");
  EXPECT_TRUE(containsLines(r.out,
                            "enter 1\nsilence\nlog initSucceeded \nlog bannerFailed no fill  here\n"
                            "ad show\nenter 2\nsilence\nlog interstitialShown "))
      << r.out;
}

TEST(ShellTest, LinksOpenTheirFixedAddressesOnTheConfiguredHosts) {
  TempDir dir;
  Settings settings;
  settings.linkHosts["twitterLink"] = "x.example.org";
  const auto r = headlessSession(builtinStory(), dir.path(),
                                 "run\ntap facebook\ntap instagram\ntap twitter\ntap ButtonCredit\n"
                                 "tap Clker\ntap JewelBeat\nstate\n",
                                 settings);
  EXPECT_TRUE(containsLines(r.out,
                            "enter 81\nopen https://www.facebook.com/brightvale/?ref=br_rs\n"
                            "open https://www.instagram.com/brightvale/\n"
                            "open https://x.example.org/brightvale?lang=en\nenter 83\n"
                            "cue betul channelCredits 0 0\nopen http://www.clker.com/\n"
                            "open http://www.jewelbeat.com/free/free-background-music.htm\n"
                            "state 83 held"))
      << r.out;
}

TEST(ShellTest, SettingsThatAreNotOfTheirFormAreRefused) {
  struct Bad {
    const char* what;
    Settings settings;
  };
  std::vector<Bad> cases;
  for (const char* unit :
       {"", "pub-4810275361904826", "pub-481027536190482/7302185964",
        "pub-4810275361904826/730218596x", "ca-4810275361904826/7302185964",
        "pub-4810275361904826/7302185964 ", "pub-4810275361904826/7302185964;x"}) {
    Settings s;
    s.bannerUnit = unit;
    cases.push_back({unit, s});
  }
  Settings otherAccount;
  otherAccount.interstitialUnit = "pub-1111111111111111/1846093725";
  cases.push_back({"units of two accounts", otherAccount});
  for (const char* host : {"",          "a b.com",   "evil.com/path", "x.com;rm -rf", "$(reboot)",
                           "-a.com",    "a..com",    "h\xC3\xA9.com", "a.com\nb",     "a.com:80",
                           "q.com?x=1", "\"a.com\"", "'a.com'",       "a.com;b.com",  "`id`.com",
                           "a.com ",    "a.com\r",   "user@a.com",    "a.com#x",      "a%2e.com"}) {
    Settings s;
    s.linkHosts["facebookLink"] = host;
    cases.push_back({host, s});
  }
  Settings unknownLink;
  unknownLink.linkHosts["myspaceLink"] = "myspace.com";
  cases.push_back({"unknown link", unknownLink});
  Settings longHost;
  longHost.linkHosts["clkerLink"] = std::string(300, 'a');
  cases.push_back({"very long host", longHost});

  for (const Bad& c : cases) EXPECT_TRUE(validateSettings(c.settings)) << c.what;
  EXPECT_FALSE(validateSettings(Settings{})) << "the defaults are valid";
  Settings good;
  good.linkHosts["clkerLink"] = "clipart.example-host.co.uk";
  EXPECT_FALSE(validateSettings(good));
}

TEST(ShellTest, AnUnknownLinkNameIsRefusedWithTheNamesOfTheFiveLinks) {
  Settings s;
  s.linkHosts["myspaceLink"] = "myspace.com";
  EXPECT_EQ(validateSettings(s),
            "there is no link called 'myspaceLink' (links: facebookLink, instagramLink, "
            "twitterLink, clkerLink, jewelBeatLink)");
}

TEST(ShellTest, ARefusedSettingIsShownQuotedOnOneShortLine) {
  struct Case {
    std::string host, shown;
  };
  const std::vector<Case> cases = {
      {"a.com\nb", "'a.com\\x0ab'"},
      {"$(reboot)", "'$(reboot)'"},
      {std::string(300, 'a'), "'" + std::string(80, 'a') + "... (300 bytes)'"},
  };
  for (const Case& c : cases) {
    Settings s;
    s.linkHosts["clkerLink"] = c.host;
    const auto message = validateSettings(s);
    ASSERT_TRUE(message) << c.host;
    EXPECT_EQ(*message, "the host " + c.shown + " for clkerLink is not a host name");
  }
}

}  // namespace
}  // namespace story

namespace story {
namespace {

TEST(AdLogTest, OutsideTextBecomesOneBoundedEscapedLine) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"no fill", "no fill"},
      {"", ""},
      {"two\nlines\r", "two\\x0alines\\x0d"},
      {"tab\there", "tab\\x09here"},
      {"back\\slash", "back\\x5cslash"},
      {"caf\xC3\xA9 \xE2\x86\x92 ok", "caf\xC3\xA9 \xE2\x86\x92 ok"},
      {"bad \xFF\xC3", "bad \\xff\\xc3"},
      {"overlong \xC0\x80", "overlong \\xc0\\x80"},
      {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {std::string(500, 'a'), std::string(200, 'a') + "... (500 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(boundedLogText(c.in), c.out) << c.in;
}

TEST(AdLogTest, TheFourteenEventsKeepTheirNamesAndSubscribeOrderAndParseBack) {
  const std::vector<std::string_view> expected = {"initSucceeded",
                                                  "initFailed",
                                                  "bannerShown",
                                                  "bannerFailed",
                                                  "bannerLeftApp",
                                                  "bannerOpened",
                                                  "bannerClosed",
                                                  "interstitialShown",
                                                  "interstitialFailed",
                                                  "interstitialCached",
                                                  "interstitialCacheFailed",
                                                  "interstitialLeftApp",
                                                  "interstitialOpened",
                                                  "interstitialClosed"};
  std::vector<std::string_view> names;
  for (AdEventType type : kAdEventTypes) {
    names.push_back(adEventName(type));
    EXPECT_EQ(adEventFromName(adEventName(type)), type) << adEventName(type);
  }
  EXPECT_EQ(names, expected);
  for (const char* bad : {"", "InitSucceeded", "initSucceeded ", "bannerShow"})
    EXPECT_FALSE(adEventFromName(bad)) << bad;
}

TEST(AdLogTest, AFloodOfEventsChangesNothingInTheStoryAndLogsOneBoundedLineEach) {
  auto rig = testing::rigHeldOn(testing::builtinStory(), 691, 693);
  ASSERT_TRUE(rig);
  const std::string before = rig->stateKey();
  const auto storedBefore = rig->storedCheckpoint();
  const std::string huge(1 << 20, 'x');
  std::string binary;
  for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);

  constexpr int kEvents = 100000;
  int cached = 0;
  for (int i = 0; i < kEvents; ++i) {
    const AdEventType type = kAdEventTypes[static_cast<std::size_t>(i) % kAdEventTypes.size()];
    if (type == AdEventType::interstitialCached) ++cached;
    const std::string& data = i % 1000 == 0 ? huge : i % 3 == 0 ? binary : std::to_string(i);
    rig->ads().report(AdEvent{type, data});
  }
  EXPECT_EQ(rig->stateKey(), before) << "frame, bindings and music are as they were";
  EXPECT_EQ(rig->storedCheckpoint(), storedBefore);
  const auto& lines = rig->trace().lines;
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kEvents));
  for (const std::string& line : lines) {
    ASSERT_TRUE(line.starts_with("log ") || line == "ad show") << line.substr(0, 80);
    ASSERT_LE(line.size(), 4U + 24U + 1U + kMaxLogData * 4U + 20U);
    ASSERT_EQ(line.find('\n'), std::string::npos);
  }
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ad show"), cached);
}

}  // namespace
}  // namespace story

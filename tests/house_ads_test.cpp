// The house-ad client: the fourteen events from what happens, delivered from the loop in order,
// and the app's advertising start-up running on it.
#include "player/house_ads.h"

#include <gtest/gtest.h>

#include "shell/key_handlers.h"
#include "shell/main.h"
#include "test_support.h"

namespace story {
namespace {

// These tests drive a HouseAdClient with a fake screen, a fake link opener and a clock that moves
// only when a test adds to it. Calls on the client change its state at once but only queue events;
// deliverDue hands over those whose time has come, and the fixture records them as text. Tests
// therefore alternate calls, clock steps and take(), comparing whole lists so that a stray event
// fails too. The last test runs the app's Main on the same client.
struct FakeScreen final : HouseAdScreen {
  // An empty optional means the picture can be shown; a text becomes the data of the failure
  // event.
  std::optional<std::string> bannerProblem, interstitialProblem;
  int changes = 0;
  std::optional<std::string> prepare(HouseAd ad) override {
    return ad == HouseAd::Banner ? bannerProblem : interstitialProblem;
  }
  void adsChanged() override { ++changes; }
};

struct FakeLinks final : LinkOpener {
  std::vector<std::string> opened;
  void open(std::string_view url) override { opened.emplace_back(url); }
};

struct Fixture {
  // Members are initialised in declaration order, so screen, links and now must stay above ads,
  // which is built from them.
  FakeScreen screen;
  FakeLinks links;
  SteadyTime now = SteadyTime{} + std::chrono::hours(1);
  // The clock lambda reads now through this, so a fixture must not be copied or moved: the client
  // would go on reading the old object.
  HouseAdClient ads{screen, links, "https://maker.example/", [this] { return now; }};
  std::vector<std::string> events;

  Fixture() {
    for (AdEventType type : kAdEventTypes)
      ads.subscribe(type, [this](const AdEvent& e) {
        events.push_back(std::string(adEventName(e.type)) + " " + e.data);
      });
  }
  // Returns only what was delivered since the last take(), because the list is emptied each time.
  std::vector<std::string> take() {
    ads.deliverDue();
    auto out = std::move(events);
    events.clear();
    return out;
  }
};

TEST(HouseAds, EventsComeFromTheLoopInTheOrderThingsHappened) {
  Fixture f;
  f.ads.initialise();
  f.ads.showBanner("pub-1/2", BannerSize::Smart, HorizontalPlacement::Centre,
                   VerticalPlacement::Top);
  f.ads.cacheInterstitial("pub-1/3");
  EXPECT_TRUE(f.events.empty()) << "no event inside a call";
  // The state is already set although bannerShown has not been delivered yet.
  EXPECT_TRUE(f.ads.bannerShown());
  EXPECT_EQ(f.take(), (std::vector<std::string>{"initSucceeded house ads",
                                                "bannerShown house banner for pub-1/2"}));
  // The interstitial is cached a moment later, not before.
  f.now += HouseAdClient::kCacheDelay - std::chrono::milliseconds(1);
  EXPECT_TRUE(f.take().empty());
  // nextDue is a point in time, not a wait: the clock stands one millisecond short of the delay,
  // so the event is due at now plus one.
  EXPECT_EQ(f.ads.nextDue(), f.now + std::chrono::milliseconds(1));
  f.now += std::chrono::milliseconds(1);
  // An event is due when the clock equals its time, not only once it has passed.
  EXPECT_EQ(f.take(),
            (std::vector<std::string>{"interstitialCached house interstitial for pub-1/3"}));
  EXPECT_FALSE(f.ads.nextDue());

  f.ads.showInterstitial();
  EXPECT_TRUE(f.ads.interstitialShowing());
  EXPECT_EQ(f.take(), (std::vector<std::string>{"interstitialShown house interstitial"}));
  f.ads.tapInterstitial();
  EXPECT_EQ(f.links.opened, (std::vector<std::string>{"https://maker.example/"}));
  EXPECT_EQ(f.take(), (std::vector<std::string>{
                          "interstitialOpened house interstitial",
                          "interstitialLeftApp house interstitial opened https://maker.example/"}));
  f.ads.closeInterstitial();
  EXPECT_FALSE(f.ads.interstitialShowing());
  EXPECT_EQ(f.take(), (std::vector<std::string>{"interstitialClosed house interstitial"}));
  // Showing used up the cached interstitial, so a second show without a new cacheInterstitial
  // fails.
  f.ads.showInterstitial();
  EXPECT_EQ(f.take(), (std::vector<std::string>{"interstitialFailed no interstitial is cached"}));
}

TEST(HouseAds, TheBannerOpensItsContentOverTheAppAndClosesIt) {
  Fixture f;
  f.ads.tapBanner();
  EXPECT_TRUE(f.take().empty()) << "no banner yet";
  f.ads.showBanner("pub-1/2", BannerSize::Smart, HorizontalPlacement::Centre,
                   VerticalPlacement::Top);
  // Drops the bannerShown event so that the list compared below starts at the tap.
  f.take();
  f.ads.tapBanner();
  EXPECT_TRUE(f.ads.bannerContentOpen());
  f.ads.tapBannerContent();
  f.ads.closeBannerContent();
  EXPECT_FALSE(f.ads.bannerContentOpen());
  EXPECT_TRUE(f.ads.bannerShown()) << "the banner stays for the whole run";
  EXPECT_EQ(f.take(),
            (std::vector<std::string>{"bannerOpened house banner",
                                      "bannerLeftApp house banner opened https://maker.example/",
                                      "bannerClosed house banner"}));
  // Only tapBannerContent opens the link; neither tapBanner call does.
  EXPECT_EQ(f.links.opened.size(), 1u);
}

TEST(HouseAds, PicturesThatCannotBeShownAreReportedAsFailures) {
  Fixture f;
  f.screen.bannerProblem = "cannot read banner.png";
  f.screen.interstitialProblem = "cannot read interstitial.png";
  f.ads.showBanner("pub-1/2", BannerSize::Smart, HorizontalPlacement::Centre,
                   VerticalPlacement::Top);
  f.ads.cacheInterstitial("pub-1/3");
  // Both failures are due by now, and one take() gives them in the order of the calls.
  f.now += HouseAdClient::kCacheDelay;
  EXPECT_EQ(f.take(),
            (std::vector<std::string>{"bannerFailed cannot read banner.png",
                                      "interstitialCacheFailed cannot read interstitial.png"}));
  EXPECT_FALSE(f.ads.bannerShown());
  f.ads.showInterstitial();
  EXPECT_EQ(f.take(), (std::vector<std::string>{"interstitialFailed no interstitial is cached"}));
}

// Opens successfully but drops every write and answers each get with a default value.
class MemoryStore final : public CheckpointStore {
 public:
  bool open(std::string_view) override { return true; }
  StoredValue get(std::string_view) override { return {}; }
  void put(std::string_view, std::int64_t) override {}
};

// The house client chooses when its interstitial is ready: held until told, then no sooner than
// the cache's own delay; told early or late, it is cached exactly once.
TEST(HouseAds, TheInterstitialIsReadyNoSoonerThanTheClientIsToldAndItsDelay) {
  Fixture f;
  f.ads.cacheInterstitial("unit");
  f.ads.readyNotBefore(std::nullopt);
  f.now += HouseAdClient::kCacheDelay * 4;
  EXPECT_TRUE(f.take().empty()) << "held until told";
  f.ads.readyNotBefore(f.now + std::chrono::seconds(2));
  f.now += std::chrono::seconds(1);
  EXPECT_TRUE(f.take().empty());
  f.now += std::chrono::seconds(1);
  EXPECT_EQ(f.take(), (std::vector<std::string>{"interstitialCached house interstitial for unit"}));
  f.ads.readyNotBefore(f.now);
  f.now += std::chrono::seconds(5);
  EXPECT_TRUE(f.take().empty()) << "cached once";

  Fixture early;  // told before the delay has passed: the delay still holds
  early.ads.cacheInterstitial("unit");
  early.ads.readyNotBefore(early.now);
  early.now += HouseAdClient::kCacheDelay - std::chrono::milliseconds(1);
  EXPECT_TRUE(early.take().empty());
  early.now += std::chrono::milliseconds(1);
  EXPECT_EQ(early.take().size(), 1u);
}

// The app's own start-up on the house ads: the interstitial is shown over the running title
// sequence as soon as it is cached, and every other event is one debug line.
TEST(HouseAds, TheAppShowsTheCachedInterstitialAtOnceWhileTheTitleSequencePlays) {
  Fixture f;
  testing::RecordingSound sound;
  MemoryStore store;
  KeyHandlers app;
  testing::CollectWarnings warnings;
  struct Log final : DebugLog {
    std::vector<std::string> lines;
    void debug(std::string_view line) override { lines.emplace_back(line); }
  } log;
  testing::RecordingTrace trace;
  const SceneTable& table = testing::builtinStory();
  Main main(table, Settings{}, Platform{sound, store, f.ads, f.links, app, log, warnings, &trace});
  main.enterFirstFrame();
  f.ads.deliverDue();
  for (int i = 0; i < 30; ++i) main.playhead().tick();
  f.now += HouseAdClient::kCacheDelay;
  // One delivery is enough: the app shows the interstitial while handling interstitialCached, and
  // the interstitialShown event this queues goes out in the same call.
  f.ads.deliverDue();
  EXPECT_TRUE(f.ads.interstitialShowing());
  EXPECT_TRUE(main.playhead().playing()) << "the story does not pause under the interstitial";
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "initSucceeded house ads",
                           "bannerShown house banner for " + std::string(kDefaultBannerUnit),
                           "interstitialShown house interstitial"}));
  // Thirty ticks from frame 1 reach frame 31, where the show must appear in the trace.
  EXPECT_TRUE(testing::containsLines(trace.joined(), "enter 31\nad show"));
}

}  // namespace
}  // namespace story

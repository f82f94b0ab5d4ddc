// The advertising client with no ad network: house ads. It initialises, shows a banner across
// the top, caches an interstitial a moment after it is asked and shows it on request, and reports
// the fourteen events from what happens on the screen (shown, failed, tapped, closed).
//
// Implements: AdClient, with events delivered from the app's loop (never inside a call) in the
// order they happened. Does not: fetch anything, pause the story, or show a second interstitial.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/callback.h"
#include "player/frame_clock.h"
#include "shell/advertising.h"
#include "shell/links.h"
#include "shell/settings.h"

namespace story {

enum class HouseAd { Banner, Interstitial };

// Where the house ads appear: the window draws them, the terminal prints what it can.
class HouseAdScreen {
 public:
  virtual ~HouseAdScreen() = default;
  // Gets the ad's picture ready; the reason when it cannot be shown here.
  virtual std::optional<std::string> prepare(HouseAd ad) = 0;
  // Something to draw changed (the banner, its content page or the interstitial).
  virtual void adsChanged() = 0;
};

// Where a tap on a house ad takes the player: the maker's page, on its configured host.
std::string advertiserUrl(const Settings& settings);

class HouseAdClient final : public AdClient {
 public:
  using Clock = Callback<SteadyTime()>;
  static constexpr std::chrono::milliseconds kCacheDelay{1500};

  HouseAdClient(
      HouseAdScreen& screen, LinkOpener& links, std::string advertiserUrl,
      Clock clock = [] { return std::chrono::steady_clock::now(); });

  void subscribe(AdEventType type, AdEventHandler handler) override;
  void initialise() override;
  void showBanner(std::string_view unit, BannerSize size, HorizontalPlacement across,
                  VerticalPlacement where) override;
  void cacheInterstitial(std::string_view unit) override;
  void showInterstitial() override;

  // When this client has its interstitial ready is its own choice: not before `at` (nothing: not
  // until told again), and never sooner than kCacheDelay after the cache was asked for. Without
  // a call the interstitial is ready kCacheDelay after the ask.
  void readyNotBefore(std::optional<SteadyTime> at);

  // The app's loop: delivers every event due by now, and when the next one falls due.
  void deliverDue();
  std::optional<SteadyTime> nextDue() const;

  // What the screen draws.
  bool bannerShown() const { return bannerShown_; }
  bool bannerContentOpen() const { return contentOpen_; }
  bool interstitialShowing() const { return interstitial_ == Interstitial::Showing; }

  // Taps the screen delivers. A tap on the banner opens the advertiser's content over the app;
  // a tap on that content or on the interstitial takes the user to the advertiser's page.
  void tapBanner();
  void tapBannerContent();
  void closeBannerContent();
  void tapInterstitial();
  void closeInterstitial();

 private:
  // What falls due: an event to report, or a step of the cache. Data, not a function, which
  // brought a copy of std::function's machinery into the web module for each kind.
  enum class Due { Event, CacheDelayOver, CacheRecheck };
  struct Pending {
    SteadyTime due;
    Due what = Due::Event;
    AdEventType type{};  // for an event
    std::string data;    // for an event
  };
  void report(AdEventType type, std::string data);
  void later(Pending pending);
  void run(const Pending& pending);
  void leaveApp(AdEventType type, const std::string& what);
  void finishCacheIfReady();

  enum class Interstitial { None, Loading, Cached, Showing, Closed };

  HouseAdScreen& screen_;
  LinkOpener& links_;
  std::string advertiserUrl_;
  Clock clock_;
  std::array<std::vector<AdEventHandler>, kAdEventTypes.size()> handlers_;  // by type
  std::vector<Pending> pending_;  // in due order; a few at most, so a vector, not a deque
  bool initialised_ = false;
  bool bannerShown_ = false;
  bool contentOpen_ = false;
  Interstitial interstitial_ = Interstitial::None;
  std::string interstitialUnit_;
  bool cacheDue_ = false;  // kCacheDelay has passed since the ask
  bool gated_ = false;     // readyNotBefore() was called
  std::optional<SteadyTime> readyAt_;
};

}  // namespace story

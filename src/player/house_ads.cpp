// The house-ad client's states and the events each step reports.
#include "player/house_ads.h"

#include <algorithm>

namespace story {

// Stands in for an advertising client with no network behind it: calls and taps change the banner
// or interstitial state, tell the screen what changed, and queue events instead of calling
// handlers directly. The app's loop runs deliverDue(), which works through whatever has fallen
// due, and nextDue() gives the time of the next item. The interstitial moves through None,
// Loading, Cached, Showing and Closed with no way back to None, so a client starts at most one
// cache.
std::string advertiserUrl(const Settings& settings) {
  return buildLinkUrl(*findLinkSetting("facebookLink"), settings.hostFor("facebookLink"));
}

HouseAdClient::HouseAdClient(HouseAdScreen& screen, LinkOpener& links, std::string advertiserUrl,
                             Clock clock)
    : screen_(screen),
      links_(links),
      advertiserUrl_(std::move(advertiserUrl)),
      clock_(std::move(clock)) {}

void HouseAdClient::subscribe(AdEventType type, AdEventHandler handler) {
  handlers_[static_cast<std::size_t>(type)].push_back(std::move(handler));
}

void HouseAdClient::later(Pending pending) {
  // Stable: events due at the same time keep the order they were made in.
  auto at = std::upper_bound(pending_.begin(), pending_.end(), pending.due,
                             [](SteadyTime t, const Pending& p) { return t < p.due; });
  pending_.insert(at, std::move(pending));
}

void HouseAdClient::report(AdEventType type, std::string data) {
  later(Pending{clock_(), Due::Event, type, std::move(data)});
}

void HouseAdClient::run(const Pending& pending) {
  switch (pending.what) {
    case Due::Event: {
      const AdEvent event{pending.type, pending.data};
      for (const AdEventHandler& h : handlers_[static_cast<std::size_t>(pending.type)]) h(event);
      return;
    }
    case Due::CacheDelayOver:
      cacheDue_ = true;
      finishCacheIfReady();
      return;
    case Due::CacheRecheck:
      finishCacheIfReady();
      return;
  }
}

void HouseAdClient::initialise() {
  initialised_ = true;
  report(AdEventType::initSucceeded, "house ads");
}

void HouseAdClient::showBanner(std::string_view unit, BannerSize, HorizontalPlacement,
                               VerticalPlacement) {
  if (bannerShown_) return;
  // A refusal leaves bannerShown_ false, so a later call tries again.
  if (auto why = screen_.prepare(HouseAd::Banner)) {
    report(AdEventType::bannerFailed, *why);
    return;
  }
  bannerShown_ = true;
  screen_.adsChanged();
  report(AdEventType::bannerShown, "house banner for " + std::string(unit));
}

void HouseAdClient::cacheInterstitial(std::string_view unit) {
  if (interstitial_ != Interstitial::None) return;
  interstitial_ = Interstitial::Loading;
  interstitialUnit_ = std::string(unit);
  later(Pending{clock_() + kCacheDelay, Due::CacheDelayOver, {}, {}});
}

void HouseAdClient::readyNotBefore(std::optional<SteadyTime> at) {
  gated_ = true;
  readyAt_ = at;
  // Finished from the loop, as every event is, never inside this call.
  if (at && cacheDue_) later(Pending{std::max(*at, clock_()), Due::CacheRecheck, {}, {}});
}

void HouseAdClient::finishCacheIfReady() {
  if (interstitial_ != Interstitial::Loading || !cacheDue_) return;
  if (gated_) {
    if (!readyAt_) return;  // told later
    if (*readyAt_ > clock_()) {
      later(Pending{*readyAt_, Due::CacheRecheck, {}, {}});
      return;
    }
  }
  if (auto why = screen_.prepare(HouseAd::Interstitial)) {
    interstitial_ = Interstitial::Closed;
    report(AdEventType::interstitialCacheFailed, *why);
  } else {
    interstitial_ = Interstitial::Cached;
    report(AdEventType::interstitialCached, "house interstitial for " + interstitialUnit_);
  }
  deliverDue();  // the cached event is due at once
}

void HouseAdClient::showInterstitial() {
  if (interstitial_ != Interstitial::Cached) {
    report(AdEventType::interstitialFailed, interstitial_ == Interstitial::Showing
                                                ? "an interstitial is already showing"
                                                : "no interstitial is cached");
    return;
  }
  interstitial_ = Interstitial::Showing;
  screen_.adsChanged();
  report(AdEventType::interstitialShown, "house interstitial");
}

void HouseAdClient::deliverDue() {
  const SteadyTime now = clock_();
  while (!pending_.empty() && pending_.front().due <= now) {
    const Pending due = std::move(pending_.front());
    pending_.erase(pending_.begin());
    run(due);
  }
}

std::optional<SteadyTime> HouseAdClient::nextDue() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.front().due;
}

void HouseAdClient::leaveApp(AdEventType type, const std::string& what) {
  // The link opens at once, while the event waits for the loop.
  links_.open(advertiserUrl_);
  report(type, what + " opened " + advertiserUrl_);
}

void HouseAdClient::tapBanner() {
  if (!bannerShown_ || contentOpen_) return;
  contentOpen_ = true;
  screen_.adsChanged();
  report(AdEventType::bannerOpened, "house banner");
}

void HouseAdClient::tapBannerContent() {
  if (contentOpen_) leaveApp(AdEventType::bannerLeftApp, "house banner");
}

void HouseAdClient::closeBannerContent() {
  if (!contentOpen_) return;
  contentOpen_ = false;
  screen_.adsChanged();
  report(AdEventType::bannerClosed, "house banner");
}

void HouseAdClient::tapInterstitial() {
  if (interstitial_ != Interstitial::Showing) return;
  report(AdEventType::interstitialOpened, "house interstitial");
  leaveApp(AdEventType::interstitialLeftApp, "house interstitial");
}

void HouseAdClient::closeInterstitial() {
  if (interstitial_ != Interstitial::Showing) return;
  interstitial_ = Interstitial::Closed;
  screen_.adsChanged();
  report(AdEventType::interstitialClosed, "house interstitial");
}

}  // namespace story

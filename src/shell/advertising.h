// The advertising client as the app uses it: four start-up calls, show-interstitial and the
// fourteen events, each with a type and a data value.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace story {

// In the order the app subscribes to them.
enum class AdEventType {
  initSucceeded,
  initFailed,
  bannerShown,
  bannerFailed,
  bannerLeftApp,
  bannerOpened,
  bannerClosed,
  interstitialShown,
  interstitialFailed,
  interstitialCached,
  interstitialCacheFailed,
  interstitialLeftApp,
  interstitialOpened,
  interstitialClosed,
};

inline constexpr std::array<AdEventType, 14> kAdEventTypes = {
    AdEventType::initSucceeded,
    AdEventType::initFailed,
    AdEventType::bannerShown,
    AdEventType::bannerFailed,
    AdEventType::bannerLeftApp,
    AdEventType::bannerOpened,
    AdEventType::bannerClosed,
    AdEventType::interstitialShown,
    AdEventType::interstitialFailed,
    AdEventType::interstitialCached,
    AdEventType::interstitialCacheFailed,
    AdEventType::interstitialLeftApp,
    AdEventType::interstitialOpened,
    AdEventType::interstitialClosed,
};

std::string_view adEventName(AdEventType type);
std::optional<AdEventType> adEventFromName(std::string_view name);

struct AdEvent {
  AdEventType type = AdEventType::initSucceeded;
  std::string data;
};

using AdEventHandler = std::function<void(const AdEvent&)>;

enum class BannerSize { Smart };
enum class HorizontalPlacement { Centre };
enum class VerticalPlacement { Top };

class AdClient {
 public:
  virtual ~AdClient() = default;
  virtual void subscribe(AdEventType type, AdEventHandler handler) = 0;
  virtual void initialise() = 0;
  virtual void showBanner(std::string_view unit, BannerSize size, HorizontalPlacement across,
                          VerticalPlacement where) = 0;
  virtual void cacheInterstitial(std::string_view unit) = 0;
  virtual void showInterstitial() = 0;
};

// An ad unit identifier: "pub-" and the 16-digit account number, a slash, the 10-digit unit.
bool isValidAdUnit(std::string_view unit);
std::string_view adUnitAccount(std::string_view unit);

}  // namespace story

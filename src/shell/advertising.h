// The advertising client as the app uses it: four start-up calls, show-interstitial and the
// fourteen events, each with a type and a data value.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/callback.h"

namespace story {

// The fourteen events, listed once for the enum, the list, the names and parsing; in the order
// the app subscribes to them.
#define STORY_AD_EVENTS(X)   \
  X(initSucceeded)           \
  X(initFailed)              \
  X(bannerShown)             \
  X(bannerFailed)            \
  X(bannerLeftApp)           \
  X(bannerOpened)            \
  X(bannerClosed)            \
  X(interstitialShown)       \
  X(interstitialFailed)      \
  X(interstitialCached)      \
  X(interstitialCacheFailed) \
  X(interstitialLeftApp)     \
  X(interstitialOpened)      \
  X(interstitialClosed)

#define STORY_AD_EVENT_ENUMERATOR(name) name,
enum class AdEventType { STORY_AD_EVENTS(STORY_AD_EVENT_ENUMERATOR) };
#undef STORY_AD_EVENT_ENUMERATOR

#define STORY_AD_EVENT_VALUE(name) AdEventType::name,
inline constexpr std::array kAdEventTypes = {STORY_AD_EVENTS(STORY_AD_EVENT_VALUE)};
#undef STORY_AD_EVENT_VALUE

std::string_view adEventName(AdEventType type);
std::optional<AdEventType> adEventFromName(std::string_view name);

struct AdEvent {
  AdEventType type = AdEventType::initSucceeded;
  std::string data;
};

using AdEventHandler = Callback<void(const AdEvent&)>;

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

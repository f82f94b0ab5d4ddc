// Event names as the log and the headless protocol write them, and the unit identifier form.
#include "shell/advertising.h"

#include <algorithm>

namespace story {

namespace {

#define STORY_AD_EVENT_NAME(name) std::string_view(#name),
constexpr std::array kNames = {STORY_AD_EVENTS(STORY_AD_EVENT_NAME)};
#undef STORY_AD_EVENT_NAME
static_assert(kNames.size() == kAdEventTypes.size());

constexpr std::string_view kUnitPrefix = "pub-";
constexpr std::size_t kAccountDigits = 16;
constexpr std::size_t kUnitDigits = 10;

bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string_view adEventName(AdEventType type) {
  return kNames[static_cast<std::size_t>(type)];
}

std::optional<AdEventType> adEventFromName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return kAdEventTypes[i];
  return std::nullopt;
}

bool isValidAdUnit(std::string_view unit) {
  if (unit.size() != kUnitPrefix.size() + kAccountDigits + 1 + kUnitDigits) return false;
  if (unit.substr(0, kUnitPrefix.size()) != kUnitPrefix) return false;
  const std::string_view account = unit.substr(kUnitPrefix.size(), kAccountDigits);
  const std::size_t slash = kUnitPrefix.size() + kAccountDigits;
  return allDigits(account) && unit[slash] == '/' && allDigits(unit.substr(slash + 1));
}

std::string_view adUnitAccount(std::string_view unit) {
  return unit.substr(kUnitPrefix.size(), kAccountDigits);
}

}  // namespace story

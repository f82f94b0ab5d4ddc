// Every setting of the app in one place: the timeline's frame rate, the ad unit identifiers,
// the link hosts and the data folder.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace story {

inline constexpr int kFrameRate = 24;  // frames per second of every play segment

inline constexpr const char* kDefaultBannerUnit = "pub-4810275361904826/7302185964";
inline constexpr const char* kDefaultInterstitialUnit = "pub-4810275361904826/1846093725";

// The store "lastFrame" lives in the data folder as lastFrame.sqlite.
inline constexpr const char* kStoreName = "lastFrame";
inline constexpr const char* kCheckpointKey = "gotoLastFrame";

struct Settings {
  std::string bannerUnit = kDefaultBannerUnit;
  std::string interstitialUnit = kDefaultInterstitialUnit;
  std::map<std::string, std::string> linkHosts;  // link name -> host; missing: the default host
  std::string dataDir;                           // empty: the default folder (see data_folder.h)

  std::string hostFor(const std::string& link) const;
};

// A message for the first setting that is not acceptable, or nothing when all are.
std::optional<std::string> validateSettings(const Settings& settings);

}  // namespace story

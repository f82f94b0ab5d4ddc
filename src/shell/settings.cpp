// Settings are checked once at start-up; a bad one stops the app with a message.
#include "shell/settings.h"

#include "shell/advertising.h"
#include "shell/links.h"
#include "shell/log_text.h"

namespace story {

namespace {

// Settings come from the command line: a message shows them quoted, on one line and short.
std::string shown(const std::string& s) {
  constexpr std::size_t kShown = 80;
  return "'" + boundedLogText(s, kShown) + "'";
}

}  // namespace

std::string Settings::hostFor(const std::string& link) const {
  if (auto it = linkHosts.find(link); it != linkHosts.end()) return it->second;
  const LinkSetting* setting = findLinkSetting(link);
  return setting ? std::string(setting->defaultHost) : std::string();
}

std::optional<std::string> validateSettings(const Settings& s) {
  const char* form = " (expected pub-<16 digits>/<10 digits>)";
  if (!isValidAdUnit(s.bannerUnit))
    return "the banner unit " + shown(s.bannerUnit) + " is not an ad unit identifier" + form;
  if (!isValidAdUnit(s.interstitialUnit))
    return "the interstitial unit " + shown(s.interstitialUnit) + " is not an ad unit identifier" +
           form;
  if (adUnitAccount(s.bannerUnit) != adUnitAccount(s.interstitialUnit))
    return std::string("the banner and interstitial units belong to different publisher accounts");
  for (const auto& [name, host] : s.linkHosts) {
    if (!findLinkSetting(name))
      return "there is no link called " + shown(name) + " (links: " + linkNameList() + ")";
    if (!isValidHostName(host))
      return "the host " + shown(host) + " for " + name + " is not a host name";
  }
  return std::nullopt;
}

}  // namespace story

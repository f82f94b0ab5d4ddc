// The five outside links: fixed scheme, path and query, with the host a setting.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace story {

struct LinkSetting {
  std::string_view name;
  bool secure;
  std::string_view path;
  std::string_view query;  // without the '?'; empty for none
  std::string_view defaultHost;
};

inline constexpr std::array<LinkSetting, 5> kLinkSettings = {{
    {"facebookLink", true, "/brightvale/", "ref=br_rs", "www.facebook.com"},
    {"instagramLink", true, "/brightvale/", "", "www.instagram.com"},
    {"twitterLink", true, "/brightvale", "lang=en", "twitter.com"},
    {"clkerLink", false, "/", "", "www.clker.com"},
    {"jewelBeatLink", false, "/free/free-background-music.htm", "", "www.jewelbeat.com"},
}};

const LinkSetting* findLinkSetting(std::string_view name);
// The link names in table order, comma-separated, for messages and the usage text.
std::string linkNameList();
// The link names in table order: the only ones a scene file's `open` may name.
std::vector<std::string> linkNames();
std::string buildLinkUrl(const LinkSetting& link, std::string_view host);

// A DNS host name: dot-separated labels of letters, digits and inner hyphens, 253 at most.
bool isValidHostName(std::string_view host);

class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Opens the address in a new browser window without leaving the app; never blocks the story.
  virtual void open(std::string_view url) = 0;
};

}  // namespace story

// Building link addresses and checking host settings, so no setting can smuggle a path,
// a query, a second URL or shell syntax into what the link opener receives.
#include "shell/links.h"

namespace story {

const LinkSetting* findLinkSetting(std::string_view name) {
  for (const LinkSetting& link : kLinkSettings)
    if (link.name == name) return &link;
  return nullptr;
}

std::vector<std::string> linkNames() {
  std::vector<std::string> names;
  for (const LinkSetting& link : kLinkSettings) names.emplace_back(link.name);
  return names;
}

std::string linkNameList() {
  std::string names;
  for (const LinkSetting& link : kLinkSettings) {
    if (!names.empty()) names += ", ";
    names += link.name;
  }
  return names;
}

std::string buildLinkUrl(const LinkSetting& link, std::string_view host) {
  std::string url = link.secure ? "https://" : "http://";
  url += host;
  url += link.path;
  if (!link.query.empty()) {
    url += '?';
    url += link.query;
  }
  return url;
}

bool isValidHostName(std::string_view host) {
  constexpr std::size_t kMaxHost = 253, kMaxLabel = 63;
  if (host.empty() || host.size() > kMaxHost) return false;
  std::size_t labelStart = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != '.') {
      const char c = host[i];
      const bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ok) return false;
      continue;
    }
    const std::string_view label = host.substr(labelStart, i - labelStart);
    if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-')
      return false;
    labelStart = i + 1;
  }
  return true;
}

}  // namespace story

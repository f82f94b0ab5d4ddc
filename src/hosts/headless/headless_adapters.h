// The headless platform's adapters, shared by the headless mode and the tests that drive Main
// directly: handles without audio, ad events on request, links reported only, keys on request
// (KeyHandlers).
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "engine/sound_player.h"
#include "shell/advertising.h"
#include "shell/key_handlers.h"
#include "shell/links.h"

namespace story {

class HeadlessSound final : public SoundPlayer {
 public:
  SoundHandle play(std::string_view, std::int32_t, std::int32_t) override { return ++last_; }
  void stop(SoundHandle) override {}
  void stopAll() override {}

 private:
  SoundHandle last_ = 0;
};

class HeadlessAds final : public AdClient {
 public:
  void subscribe(AdEventType type, AdEventHandler handler) override {
    handlers_[type].push_back(std::move(handler));
  }
  void initialise() override {}
  void showBanner(std::string_view, BannerSize, HorizontalPlacement, VerticalPlacement) override {}
  void cacheInterstitial(std::string_view) override {}
  void showInterstitial() override {}

  void report(const AdEvent& event) {
    auto it = handlers_.find(event.type);
    if (it == handlers_.end()) return;
    for (const AdEventHandler& handler : it->second) handler(event);
  }

 private:
  std::map<AdEventType, std::vector<AdEventHandler>> handlers_;
};

class HeadlessLinks final : public LinkOpener {
 public:
  void open(std::string_view) override {}  // the trace's "open URL" line is the report
};

}  // namespace story

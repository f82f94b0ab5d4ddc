// The headless platform's adapters, shared by the headless mode and the tests that drive Main
// directly: handles without audio, ad events on request, links reported only, keys on request.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "engine/sound_player.h"
#include "shell/advertising.h"
#include "shell/app_services.h"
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

class HeadlessApp final : public AppServices {
 public:
  void addKeyDownHandler(KeyHandler& handler) override {
    if (std::find(handlers_.begin(), handlers_.end(), &handler) == handlers_.end())
      handlers_.push_back(&handler);
  }
  void removeKeyDownHandler(KeyHandler& handler) override {
    handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), &handler), handlers_.end());
  }
  void exitApp() override { exited_ = true; }

  void pressKey() {
    KeyEvent event;
    const std::vector<KeyHandler*> handlers = handlers_;
    for (KeyHandler* handler : handlers) {
      handler->onKeyDown(event);
      if (event.propagationStopped || exited_) break;
    }
  }
  bool exited() const { return exited_; }

 private:
  std::vector<KeyHandler*> handlers_;
  bool exited_ = false;
};

}  // namespace story

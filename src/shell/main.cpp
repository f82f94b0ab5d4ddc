// Start-up sequence, the start-up entry of frame 1, handleBack, save, links and the
// advertising handlers.
#include "shell/main.h"

#include "engine/text.h"
#include "shell/log_text.h"

namespace story {

Main::Main(const SceneTable& table, const Settings& settings, Platform platform)
    : table_(table),
      settings_(settings),
      platform_(platform),
      sound_(table, platform.sound, platform.trace),
      playhead_(table, sound_, *this, platform.trace) {
  // Registering the scene table is binding the playhead to it; the links are resolved here
  // once so that a tap only looks them up.
  for (std::size_t id = 0; id < table.links().size(); ++id) {
    const std::string& name = table.links().name(static_cast<NameId>(id));
    const LinkSetting* link = findLinkSetting(name);
    linkUrls_.push_back(link ? buildLinkUrl(*link, settings_.hostFor(name)) : std::string());
  }
  startAdvertising();
}

Main::~Main() {
  platform_.app.removeKeyDownHandler(*this);
}

void Main::startAdvertising() {
  for (AdEventType type : kAdEventTypes) {
    if (type == AdEventType::interstitialCached) {
      platform_.ads.subscribe(type, [this](const AdEvent& e) { onCacheEvent(e); });
    } else {
      platform_.ads.subscribe(type, [this](const AdEvent& e) { onEvent(e); });
    }
  }
  trace("ad initialise");
  platform_.ads.initialise();
  trace("ad banner " + settings_.bannerUnit);
  platform_.ads.showBanner(settings_.bannerUnit, BannerSize::Smart, HorizontalPlacement::Centre,
                           VerticalPlacement::Top);
  trace("ad cache " + settings_.interstitialUnit);
  platform_.ads.cacheInterstitial(settings_.interstitialUnit);
}

void Main::onEvent(const AdEvent& event) {
  // The data is the client's: bounded and escaped so that it stays one short line.
  const std::string line = std::string(adEventName(event.type)) + " " + boundedLogText(event.data);
  trace("log " + line);
  platform_.log.debug(line);
}

void Main::onCacheEvent(const AdEvent&) {
  trace("ad show");
  platform_.ads.showInterstitial();
}

void Main::startupEntry() {
  sound_.silence();
  platform_.app.addKeyDownHandler(*this);
  storeOpen_ = platform_.store.open(kStoreName);
  stored_ = readCheckpoint();
  if (stored_) playhead_.show(*stored_);
}

std::optional<Frame> Main::readCheckpoint() {
  if (!storeOpen_) return std::nullopt;
  const StoredValue value = platform_.store.get(kCheckpointKey);
  switch (value.kind) {
    case StoredValue::Kind::Missing:
    case StoredValue::Kind::Null:
      return std::nullopt;  // a first launch: the title sequence plays
    case StoredValue::Kind::Integer:
      if (table_.isCheckpointFrame(value.integer)) return static_cast<Frame>(value.integer);
      platform_.warnings.warn("the stored checkpoint " + decimal(value.integer) +
                              " is not a checkpoint frame; starting from the title sequence");
      return std::nullopt;
    case StoredValue::Kind::OutOfRange:
    case StoredValue::Kind::Other:
      break;
  }
  platform_.warnings.warn(std::string("the stored checkpoint is ") + std::string(value.describe()) +
                          "; starting from the title sequence");
  return std::nullopt;
}

void Main::save(Frame frame) {
  trace("save " + decimal(frame));
  if (storeOpen_) platform_.store.put(kCheckpointKey, frame);
}

void Main::openLink(NameId link) {
  const std::string& url = linkUrls_[link];
  if (url.empty()) return;  // a scene set loaded without the app's link names
  trace("open " + url);
  platform_.links.open(url);
}

void Main::handleBack(KeyEvent& event) {
  event.preventDefault();
  event.stopPropagation();
  trace("exit");
  platform_.app.exitApp();
}

}  // namespace story

// Main: the app's one main object. It owns the playhead, the sound slots, the open checkpoint
// store and the advertising client's subscriptions for the whole run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/playhead.h"
#include "engine/scene_table.h"
#include "engine/sound_cues.h"
#include "shell/advertising.h"
#include "shell/app_services.h"
#include "shell/checkpoint_store.h"
#include "shell/links.h"
#include "shell/settings.h"

namespace story {

// The platform services Main runs on; all outlive Main.
struct Platform {
  SoundPlayer& sound;
  CheckpointStore& store;
  AdClient& ads;
  LinkOpener& links;
  AppServices& app;
  DebugLog& log;
  Warnings& warnings;
  TraceSink* trace = nullptr;
};

class Main final : public SceneHost, public KeyHandler {
 public:
  // Runs the start-up sequence: registers the scene table, then starts advertising (subscribe
  // to the fourteen events, initialise, show the banner, cache the interstitial). Settings must
  // have passed validateSettings.
  Main(const SceneTable& table, const Settings& settings, Platform platform);
  ~Main() override;
  Main(const Main&) = delete;
  Main& operator=(const Main&) = delete;

  // What the platform does next: frame 1 entered with the playhead playing.
  void enterFirstFrame() { playhead_.start(); }

  // Any key press: cancel its default handling, stop it, exit. Nothing is written.
  void handleBack(KeyEvent& event);

  void onEvent(const AdEvent& event);
  void onCacheEvent(const AdEvent& event);

  Playhead& playhead() { return playhead_; }
  const Playhead& playhead() const { return playhead_; }
  const SoundCues& sound() const { return sound_; }
  const SceneTable& table() const { return table_; }
  // The checkpoint the last start-up entry read, if it held one.
  std::optional<Frame> storedCheckpoint() const { return stored_; }
  const std::string& linkUrl(NameId link) const { return linkUrls_[link]; }

 private:
  void onKeyDown(KeyEvent& event) override { handleBack(event); }
  void startupEntry() override;
  void save(Frame frame) override;
  void openLink(NameId link) override;

  void startAdvertising();
  std::optional<Frame> readCheckpoint();
  void trace(const std::string& line) {
    if (platform_.trace) platform_.trace->traceLine(line);
  }

  const SceneTable& table_;
  Settings settings_;
  Platform platform_;
  SoundCues sound_;
  Playhead playhead_;
  std::vector<std::string> linkUrls_;  // by the table's link id
  bool storeOpen_ = false;
  std::optional<Frame> stored_;
};

}  // namespace story

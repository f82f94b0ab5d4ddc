// The player's loop logic, which every host drives: it wires Main to the host's services, knows
// when it next has something to do, steps play segments on the deadline clock, and turns taps,
// key presses and pointer presses into the story's moves. A host translates its own events into
// these calls and draws through the painter; it holds no play logic of its own.
//
// Implements: the wiring (Main, house ads, key handlers, sound captions), nextWake/step for a
// host that waits on its own events and for one called back once per animation frame, taps by
// control or by pointer (a press and release on one target), the places visited on each hub,
// the "welcome back" notice of a resumed launch, the host's sound switch as a target over the
// story, what the menu and the end say in a player's words, when the house interstitial is
// ready (after the title sequence, or a few seconds into a relaunch). Does not: draw, read
// files or block.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene_table.h"
#include "player/ad_overlay.h"
#include "player/frame_clock.h"
#include "player/house_ads.h"
#include "player/placement.h"
#include "player/screen_state.h"
#include "player/sound_captions.h"
#include "player/sound_switch.h"
#include "player/storyboard.h"
#include "shell/key_handlers.h"
#include "shell/main.h"

namespace story {

// The host's services the session runs on; all outlive it.
struct SessionServices {
  SoundPlayer& sound;
  CheckpointStore& store;
  LinkOpener& links;
  HouseAdScreen& adScreen;  // prepares the ads' pictures; the session redraws when they change
  DebugLog& log;
  Warnings& warnings;
  TraceSink* trace = nullptr;
  HouseAdClient::Clock clock = [] { return std::chrono::steady_clock::now(); };
  const LayoutFile* layout = nullptr;  // the art pack's control rectangles, if it has any
  SoundSwitch* soundSwitch = nullptr;  // the host's sound switch, if it has a screen for one
};

class Session final : private HouseAdScreen {
 public:
  static constexpr std::chrono::milliseconds kWelcomeBack{2500};
  // A relaunch's interstitial is ready this long after the start, past "Welcome back".
  static constexpr std::chrono::milliseconds kAdAfterRelaunch{4000};

  Session(const SceneTable& table, const Storyboard& storyboard, const Settings& settings,
          SessionServices services);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Frame 1 entered with the playhead playing, as a launch does.
  void start();
  // For a story reloaded under a maker's preview: the playhead taken to `target` as a player
  // stepping there would be, with the bindings a carried run gives it (the frames from the
  // first whose bindings it keeps are entered in turn), then playing on if `play`.
  void goTo(Frame target, bool play);
  // When the session next has something to do by itself (a frame due, an ad event, a caption
  // or notice to take down); nothing: it waits for the player.
  std::optional<SteadyTime> nextWake() const;
  // Does everything due by `now`: ad events, then every due frame of a play segment (each is
  // entered, its entry actions run; only the last needs drawing).
  void step(SteadyTime now);

  // A tap on a control by name (the terminal's numbers); NotOnStage when it is not there.
  TapResult tap(ControlId control);
  // Any key press: the story ends through handleBack.
  void key();
  // The window was closed: the trace ends with "exit" and the session is over.
  void close();
  // The sound switch: mutes or unmutes every sound; the story does not notice.
  void toggleSound();
  // Whether sound is on; nothing when the host has no switch.
  std::optional<bool> soundOn() const;

  // The pointer, in picture coordinates (see Viewport::toPicture).
  void pointerPress(int x, int y);
  void pointerMove(int x, int y);
  // True when the release completed a tap (on the control or ad part it pressed).
  bool pointerRelease(int x, int y);
  void pointerCancel();

  // A hidden page: the segment clock and the captions stop, and go on from there when shown.
  void suspend(SteadyTime now);
  void resume(SteadyTime now);

  bool exited() const { return closed_ || app_.exited(); }
  // Something on screen changed since the host last drew.
  bool needsDraw() const { return dirty_; }
  void drawn() { dirty_ = false; }
  void invalidate() { dirty_ = true; }

  // What the painter and the hosts show.
  Frame frame() const { return main_.playhead().current(); }
  bool playing() const { return main_.playhead().playing(); }
  // The frame the running play segment started on (while playing).
  Frame segmentStart() const { return segmentFrom_; }
  const SceneTable& table() const { return table_; }
  const Storyboard& storyboard() const { return storyboard_; }
  const std::vector<PlacedControl>& placed() const;
  // What lies over the story: the house ads, and the sound switch under any advert's cover.
  Overlay overlay() const;
  // The target pressed and still under the pointer, which looks pressed.
  std::optional<Target> pressedTarget() const;
  bool visited(Frame hub, ControlId place) const { return visited_.count({hub, place}) > 0; }
  const std::vector<LiveSound>& sounds() const { return captions_.live(); }
  // "Welcome back — Episode 6 of 16" for a moment after a launch resumed; empty otherwise.
  const std::string& notice() const { return notice_; }
  // What the frame is, in the player's words: the storyboard's, but on the menu with a stored
  // checkpoint, that Play starts episode 1 again and the stored place stays until it saves.
  std::string what() const;
  // Where the next launch opens the story: "Next time: Episode 6 of 16", or the beginning.
  std::string nextTime() const;
  // The checkpoint the next launch resumes at: the one read at start or saved since.
  std::optional<Frame> savedCheckpoint() const { return saved_; }
  // How far the play segment is, 0 to 1, never going back within a segment.
  double segmentProgress() const;
  // The targets a press can reach now, topmost first, by their frame-log names.
  std::vector<std::pair<std::string, Rect>> targets() const;
  // The same targets in reading order: the ad layer covering the story if one does, else the
  // banner and then the controls on stage. A screen reader's buttons are made from these, so
  // that they reach what a tap would and nothing under an advert.
  std::vector<OverlayPart> reachable() const;
  // Runs a target as a completed tap on it would; false when no press could reach it now.
  bool activate(const Target& target);
  const HouseAdClient& ads() const { return ads_; }
  // The picture to draw now; valid until the session next changes.
  ScreenState screen() const;
  const Main& main() const { return main_; }

 private:
  std::optional<std::string> prepare(HouseAd ad) override { return services_.adScreen.prepare(ad); }
  void adsChanged() override {
    services_.adScreen.adsChanged();
    dirty_ = true;
  }
  void startSegment(SteadyTime now);
  void afterMove(Frame before, bool wasPlaying);
  std::optional<Target> targetAt(int x, int y) const;
  void runTarget(const Target& target);
  void noteFrame(SteadyTime now);

  const SceneTable& table_;
  const Storyboard& storyboard_;
  SessionServices services_;
  SoundCaptions captions_;
  KeyHandlers app_;
  HouseAdClient ads_;
  Main main_;
  FrameClock clock_{kFrameRate};
  Frame segmentFrom_ = 0;           // the frame the play segment started on
  std::int64_t segmentLength_ = 1;  // frames it plays before it holds, as the table says
  std::optional<SteadyTime> suspendedAt_;
  PressTracker<Target> press_;
  bool pressInside_ = false;  // the pointer is still over what it pressed
  std::set<std::pair<Frame, ControlId>> visited_;
  std::string notice_;
  std::optional<SteadyTime> noticeEnds_;
  std::optional<Frame> saved_;
  bool titleSeen_ = true;  // the house interstitial may be ready (false while the titles play)
  bool closed_ = false;
  bool dirty_ = true;
  mutable std::vector<PlacedControl> placed_;
  mutable Frame placedFor_ = -1;
};

}  // namespace story

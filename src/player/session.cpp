// The session's wiring, its wake times and its moves.
#include "player/session.h"

#include <algorithm>

#include "player/sound_synth.h"

namespace story {

namespace {

// The frames a play segment from `from` runs through before one holds it (a wrap to frame 1
// ends it too: the start-up entry shows the checkpoint).
std::int64_t segmentLengthFrom(const SceneTable& table, Frame from) {
  std::int64_t length = 0;
  Frame f = from;
  while (length < 2LL * table.lastFrame()) {
    const SceneRecord* record = table.record(f);
    if (record && record->holds) break;
    f = f >= table.lastFrame() ? 1 : f + 1;
    ++length;
    if (f == 1) break;
  }
  return std::max<std::int64_t>(length, 1);
}

}  // namespace

Session::Session(const SceneTable& table, const Storyboard& storyboard, const Settings& settings,
                 SessionServices services)
    : table_(table),
      storyboard_(storyboard),
      services_(services),
      captions_(services.sound, services.clock, synthesisedLengthMs,
                [this](std::string_view asset) {
                  // Cued on entry: the frame is the one being entered.
                  return storyboard_.presentation().soundCaption(
                      asset, storyboard_.describe(frame()).branch);
                }),
      ads_(*this, services.links, advertiserUrl(settings), services.clock),
      main_(table, settings,
            Platform{captions_, services.store, ads_, services.links, app_, services.log,
                     services.warnings, services.trace}) {}

void Session::start() {
  main_.enterFirstFrame();
  const SteadyTime now = services_.clock();
  if (playing()) startSegment(now);
  saved_ = main_.storedCheckpoint();
  if (auto resumed = main_.storedCheckpoint(); resumed && frame() == *resumed) {
    notice_ = "Welcome back \u2014 " + storyboard_.describe(*resumed).where;
    noticeEnds_ = now + kWelcomeBack;
    ads_.readyNotBefore(now + kAdAfterRelaunch);
  } else if (storyboard_.describe(frame()).kind == ScreenKind::TitleSequence) {
    // The advert waits for the titles to be seen, and then shows as soon as it is ready.
    titleSeen_ = false;
    ads_.readyNotBefore(std::nullopt);
  }
  noteFrame(now);
  dirty_ = true;
}

void Session::goTo(Frame target, bool play) {
  if (target < 1 || target > table_.lastFrame()) return;
  const Frame before = frame();
  const bool wasPlaying = playing();
  // Walk back while a control on stage on the target still waits for the frame that binds it.
  std::vector<ControlId> waiting;
  for (ControlId c : table_.stage(target)) waiting.push_back(c);
  Frame from = target;
  constexpr Frame kLongestRun = 500;
  for (;;) {
    if (const SceneRecord* record = table_.record(from))
      for (const Binding& b : record->bindings) std::erase(waiting, b.control);
    std::erase_if(waiting, [&](ControlId c) { return !table_.onStage(from, c); });
    if (waiting.empty() || from == 1 || target - from >= kLongestRun) break;
    --from;
  }
  Playhead& playhead = main_.playhead();
  playhead.show(from);
  // An entry of its own may move the playhead (frame 1's shows the checkpoint): bounded steps.
  for (Frame steps = 0; playhead.current() < target && steps <= kLongestRun; ++steps)
    playhead.advance();
  if (play) playhead.play(target);
  notice_.clear();  // a frame gone to is no resumed launch
  noticeEnds_.reset();
  afterMove(before, wasPlaying);
}

// What the session follows of the frames entered: the place a save keeps, and the end of the
// title sequence.
void Session::noteFrame(SteadyTime now) {
  if (table_.isCheckpointFrame(frame())) saved_ = frame();  // its entry saved it
  if (!titleSeen_ && storyboard_.describe(frame()).kind != ScreenKind::TitleSequence) {
    titleSeen_ = true;
    ads_.readyNotBefore(now);
  }
}

void Session::startSegment(SteadyTime now) {
  clock_.startSegment(now);
  segmentFrom_ = frame();
  segmentLength_ = segmentLengthFrom(table_, segmentFrom_);
}

std::optional<SteadyTime> Session::nextWake() const {
  if (exited() || suspendedAt_) return std::nullopt;
  std::optional<SteadyTime> wake;
  const auto consider = [&](std::optional<SteadyTime> t) {
    if (t && (!wake || *t < *wake)) wake = t;
  };
  if (playing()) consider(clock_.nextDeadline());
  consider(ads_.nextDue());
  consider(captions_.nextEnd());
  consider(noticeEnds_);
  return wake;
}

void Session::step(SteadyTime now) {
  if (exited() || suspendedAt_) return;
  ads_.deliverDue();
  if (exited()) return;
  if (captions_.expire(now)) dirty_ = true;
  if (noticeEnds_ && *noticeEnds_ <= now) {
    notice_.clear();
    noticeEnds_.reset();
    dirty_ = true;
  }
  Playhead& playhead = main_.playhead();
  if (!playhead.playing()) return;
  // Every frame that is due is entered (its entry may matter); only the last is drawn.
  const std::int64_t due = clock_.due(now);
  for (std::int64_t i = 0; i < due && playhead.playing() && !exited(); ++i) {
    playhead.tick();
    clock_.stepped();
    noteFrame(now);
    dirty_ = true;
  }
}

void Session::afterMove(Frame before, bool wasPlaying) {
  // A tap that starts a play (or moves a playing playhead elsewhere) starts a new segment
  // clock from now, so its first frame gets a whole interval.
  const SteadyTime now = services_.clock();
  if (playing() && (frame() != before || !wasPlaying)) startSegment(now);
  noteFrame(now);
  dirty_ = true;
}

TapResult Session::tap(ControlId control) {
  if (exited()) return TapResult::NotOnStage;
  const Frame before = frame();
  const bool wasPlaying = playing();
  bool place = false;
  if (storyboard_.isHub(before)) {
    for (const ControlView& c : storyboard_.describe(before).controls)
      if (c.control == control && c.role == ControlRole::Place) place = true;
  }
  const TapResult result = main_.playhead().tap(control);
  if (result == TapResult::Ran) {
    if (place) visited_.insert({before, control});
    afterMove(before, wasPlaying);
  }
  return result;
}

void Session::key() {
  if (exited()) return;
  app_.pressKey();
  dirty_ = true;
}

void Session::toggleSound() {
  if (!services_.soundSwitch || exited()) return;
  services_.soundSwitch->setMuted(!services_.soundSwitch->muted());
  dirty_ = true;
}

std::optional<bool> Session::soundOn() const {
  if (!services_.soundSwitch) return std::nullopt;
  return !services_.soundSwitch->muted();
}

std::string Session::what() const {
  const FrameView view = storyboard_.describe(frame());
  if (view.kind != ScreenKind::MainMenu || !saved_) return view.what;
  const FrameView place = storyboard_.describe(*saved_);
  if (place.episode == 1) return "Tap Play to begin Episode 1 again";
  return "Play starts Episode 1 again. Your saved place, " + place.where +
         ", stays until Episode 1 saves its own";
}

std::string Session::nextTime() const {
  if (!saved_) return "Next time: the story starts from the beginning";
  return "Next time: " + storyboard_.describe(*saved_).where;
}

void Session::close() {
  if (exited()) return;
  if (services_.trace) services_.trace->traceLine("exit");
  closed_ = true;
}

const std::vector<PlacedControl>& Session::placed() const {
  if (placedFor_ != frame()) {
    static const LayoutFile kNoLayout;
    placed_ = storyboard_.place(frame(), services_.layout ? *services_.layout : kNoLayout);
    placedFor_ = frame();
  }
  return placed_;
}

Overlay Session::overlay() const {
  Overlay o = adOverlay(ads_);
  if (!services_.soundSwitch) return o;
  const std::size_t at = o.modal() ? o.modalFrom : o.parts.size();
  o.parts.insert(o.parts.begin() + static_cast<std::ptrdiff_t>(at),
                 OverlayPart{{TargetKind::SoundSwitch}, kSoundSwitch});
  if (o.modal()) ++o.modalFrom;
  return o;
}

std::optional<Target> Session::targetAt(int x, int y) const {
  return hitTest(overlay(), placed(), x, y);
}

void Session::pointerPress(int x, int y) {
  if (exited()) return;
  press_.press(targetAt(x, y));
  pressInside_ = true;
  dirty_ = true;
}

void Session::pointerMove(int x, int y) {
  if (!press_.pressed()) return;
  const bool inside = targetAt(x, y) == press_.pressed();
  if (inside != pressInside_) dirty_ = true;
  pressInside_ = inside;
}

bool Session::pointerRelease(int x, int y) {
  if (exited()) return false;
  const auto tapped = press_.release(targetAt(x, y));
  pressInside_ = false;
  dirty_ = true;
  if (!tapped) return false;
  runTarget(*tapped);
  return true;
}

void Session::pointerCancel() {
  press_.cancel();
  pressInside_ = false;
  dirty_ = true;
}

void Session::runTarget(const Target& target) {
  switch (target.kind) {
    case TargetKind::Control:
      tap(target.control);
      break;
    case TargetKind::Banner:
      ads_.tapBanner();
      break;
    case TargetKind::PageCard:
      break;
    case TargetKind::PageVisit:
      ads_.tapBannerContent();
      break;
    case TargetKind::PageClose:
      ads_.closeBannerContent();
      break;
    case TargetKind::AdBody:
      ads_.tapInterstitial();
      break;
    case TargetKind::AdClose:
      ads_.closeInterstitial();
      break;
    case TargetKind::SoundSwitch:
      toggleSound();
      break;
  }
}

std::optional<Target> Session::pressedTarget() const {
  if (!pressInside_) return std::nullopt;
  return press_.pressed();
}

void Session::suspend(SteadyTime now) {
  if (!suspendedAt_) suspendedAt_ = now;
}

void Session::resume(SteadyTime now) {
  if (!suspendedAt_) return;
  const auto away = now - *suspendedAt_;
  suspendedAt_.reset();
  clock_.shift(away);
  captions_.shift(away);
  if (noticeEnds_) *noticeEnds_ += away;
  dirty_ = true;
}

double Session::segmentProgress() const {
  if (!playing()) return 0;
  const double done = static_cast<double>(clock_.steppedFrames()) / segmentLength_;
  return std::clamp(done, 0.0, 1.0);
}

std::vector<std::pair<std::string, Rect>> Session::targets() const {
  std::vector<std::pair<std::string, Rect>> out;
  const Overlay o = overlay();
  const std::size_t lowest = o.modal() ? o.modalFrom : 0;
  for (std::size_t i = o.parts.size(); i-- > lowest;)
    if (o.parts[i].target.kind != TargetKind::PageCard)
      out.emplace_back(targetName(o.parts[i].target, table_.controls()), o.parts[i].rect);
  if (!o.modal())
    for (const PlacedControl& p : placed())
      out.emplace_back(table_.controls().name(p.control), p.rect);
  return out;
}

std::vector<OverlayPart> Session::reachable() const {
  std::vector<OverlayPart> out;
  const Overlay o = overlay();
  // The topmost layer that covers the whole picture hides everything below it, the maker's
  // page under the interstitial as well.
  std::size_t from = 0;
  for (std::size_t i = o.modal() ? o.modalFrom : o.parts.size(); i < o.parts.size(); ++i)
    if (o.parts[i].target.kind == TargetKind::PageCard ||
        o.parts[i].target.kind == TargetKind::AdBody)
      from = i;
  for (std::size_t i = from; i < o.parts.size(); ++i)
    if (o.parts[i].target.kind != TargetKind::PageCard) out.push_back(o.parts[i]);
  if (!o.modal()) {
    // Controls in the order a player reads them on screen: top to bottom, then left to right.
    std::vector<PlacedControl> controls = placed();
    sortInReadingOrder(controls);
    for (const PlacedControl& p : controls)
      out.push_back({{TargetKind::Control, p.control}, p.rect});
  }
  return out;
}

bool Session::activate(const Target& target) {
  if (exited()) return false;
  for (const OverlayPart& part : reachable()) {
    if (part.target != target) continue;
    dirty_ = true;
    if (target.kind == TargetKind::Control) return tap(target.control) == TapResult::Ran;
    runTarget(target);
    return true;
  }
  return false;
}

ScreenState Session::screen() const {
  ScreenState s;
  s.frame = frame();
  s.playing = playing();
  s.progress = segmentProgress();
  s.controls = placed();
  s.pressed = pressedTarget();
  const Frame hub = frame();
  s.visited = [this, hub](ControlId place) { return visited(hub, place); };
  s.overlay = overlay();
  s.sounds = sounds();
  s.notice = notice_;
  s.what = what();
  s.soundOn = soundOn();
  return s;
}

}  // namespace story

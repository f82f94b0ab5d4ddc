// A random walk over the shipped story: a million taps, frame intervals, key presses and
// relaunches, with the engine's invariants checked after every step.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <random>

#include "hosts/headless/headless_adapters.h"
#include "shell/main.h"
#include "shell/memory_store.h"
#include "test_support.h"

namespace story {
namespace {

using testing::builtinStory;

// Walks the words of the status file until it meets the key, then returns the number after it,
// which Linux gives in kB. Where the file does not exist the loop never starts and the result is
// 0.
long residentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key)
    if (key == "VmRSS:") return (status >> value) ? value : 0;
  return 0;
}

// main is declared last, so it is destroyed first, while the adapters it was given still exist.
// The store comes from outside, so checkpoints outlive a launch.
struct Launch {
  HeadlessSound sound;
  HeadlessAds ads;
  HeadlessLinks links;
  KeyHandlers app;
  struct : DebugLog {
    void debug(std::string_view) override {}
  } log;
  struct : Warnings {
    void warn(std::string_view) override {}
  } warnings;
  std::unique_ptr<Main> main;

  explicit Launch(CheckpointStore& store) {
    main = std::make_unique<Main>(builtinStory(), Settings{},
                                  Platform{sound, store, ads, links, app, log, warnings, nullptr});
    main->enterFirstFrame();
  }
};

TEST(SoakTest, AMillionRandomStepsKeepEveryInvariant) {
  const SceneTable& table = builtinStory();
  MemoryCheckpointStore store;
  auto launch = std::make_unique<Launch>(store);
  // The fixed seed repeats the same walk, so a failing step number can be reached again.
  std::mt19937_64 random(5185);
  std::uniform_int_distribution<int> percent(0, 99);
  long relaunches = 0, taps = 0, rssAtTenth = 0;
  constexpr long kSteps = 1'000'000;

  for (long step = 0; step < kSteps; ++step) {
    Playhead& playhead = launch->main->playhead();
    const int roll = percent(random);
    // Rolls 0 to 69 tap and 70 to 97 let time pass. A roll of 98 presses the key one time in
    // twenty, about 500 relaunches in a million steps; what is left reports an ad event.
    if (roll < 70) {
      const auto stage = playhead.stage();
      if (!stage.empty()) {
        playhead.tap(stage[random() % stage.size()]);
        ++taps;
      } else {
        playhead.tap(static_cast<ControlId>(random() % table.controls().size()));
      }
    } else if (roll < 98) {
      for (int i = 1 + static_cast<int>(random() % 60); i > 0; --i) playhead.tick();
    } else if (roll == 98 && percent(random) < 5) {
      launch->app.pressKey();  // the app exits; the player starts it again
      ASSERT_TRUE(launch->app.exited());
      // The old launch goes before the new one is built, so two never share the store. It takes
      // the playhead reference with it, which is why the checks below fetch the playhead again.
      launch.reset();
      launch = std::make_unique<Launch>(store);
      ++relaunches;
    } else {
      const int type = static_cast<int>(random() % kAdEventTypes.size());
      launch->ads.report(AdEvent{kAdEventTypes[static_cast<std::size_t>(type)], "soak"});
    }

    const Playhead& p = launch->main->playhead();
    ASSERT_GE(p.current(), 1) << "step " << step;
    ASSERT_LE(p.current(), table.lastFrame()) << "step " << step;
    for (ControlId c = 0; c < table.controls().size(); ++c) {
      if (p.liveBindings(c).empty()) continue;
      ASSERT_TRUE(table.onStage(p.current(), c))
          << "step " << step << ": " << table.controls().name(c) << " holds bindings off stage on "
          << p.current();
    }
    const StoredValue stored = store.get(kCheckpointKey);
    // Missing is allowed: no checkpoint has been saved yet.
    if (stored.kind != StoredValue::Kind::Missing) {
      ASSERT_TRUE(table.isCheckpointFrame(stored.integer)) << "step " << step;
    }
    // The early figure is taken after the first allocations have settled, to print beside the
    // final one; neither is asserted.
    if (step == kSteps / 10) rssAtTenth = residentKb();
  }
  std::cout << "[ soaked   ] " << kSteps << " steps, " << taps << " taps, " << relaunches
            << " relaunches; resident memory " << rssAtTenth / 1024 << " MB at a tenth, "
            << residentKb() / 1024 << " MB at the end\n";
}

}  // namespace
}  // namespace story

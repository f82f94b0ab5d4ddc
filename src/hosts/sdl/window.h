// The story in a window (SDL2): SDL's events translated into calls on the player's Session.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/scene_table.h"
#include "player/frame_clock.h"
#include "player/player_options.h"
#include "shell/checkpoint_store.h"
#include "shell/settings.h"

namespace story {

class Canvas;
class Storyboard;

// Stories for a window that plays one after another (the makers' preview): asked between
// events, it may hand over a story to play in place of the one playing, from a given frame.
class StoryFeed {
 public:
  struct Story {
    const SceneTable& table;
    const Storyboard& storyboard;  // of the table; both live until the next story is handed over
    Frame frame = 0;               // where the new session goes on
    bool playing = false;
  };
  virtual ~StoryFeed() = default;
  // How long the window may wait for an event before asking again.
  virtual std::chrono::milliseconds interval() const = 0;
  // The window's next wake: the session's, or sooner when the feed is to be asked.
  std::optional<SteadyTime> soonest(std::optional<SteadyTime> wake) const {
    const SteadyTime ask = std::chrono::steady_clock::now() + interval();
    return !wake || ask < *wake ? ask : *wake;
  }
  // A story to play now in place of the one on `frame`, or nothing; `redraw` is set when what
  // drawOver draws has changed.
  virtual std::optional<Story> next(Frame frame, bool playing, bool* redraw) = 0;
  // Drawn over the picture, after the painter.
  virtual void drawOver(Canvas& canvas) = 0;
};

// Plays the story in a window until a key press or the window is closed: true. False when no
// window can be opened here (no display), with the reason in *whyNot. With a feed, the window
// plays the stories it hands over, each in a fresh session, and draws its notes over them.
bool runWindow(const SceneTable& table, const Settings& settings, CheckpointStore& store,
               const PlayerOptions& options, std::string* whyNot, StoryFeed* feed = nullptr);

}  // namespace story

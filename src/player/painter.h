// Draws one picture of the story onto a Canvas: the art pack's picture or a generated
// storyboard (a backdrop in the episode's palette, where the player is, the controls labelled
// by what they do), then what lies over it: sound captions, the "welcome back" notice, the
// house ads and the sound switch. Every host draws through it, so the window and the browser show
// the same picture.
//
// Implements: the storyboard look, pressed and visited looks, text that always fits (each text
// box drawn can be reported). Does not: animate within a frame, or keep any state of the story.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "player/canvas.h"
#include "player/screen_state.h"
#include "player/storyboard.h"
#include "player/text_fit.h"

namespace story {

struct PaintOptions {
  bool showFrames = false;  // the frame number small in a corner, for makers
  bool captions = true;     // sound captions
};

class Painter {
 public:
  Painter(const Storyboard& storyboard, const NameTable& controls, PaintOptions options = {});

  // Draws the whole picture; each text box drawn goes to *texts when given.
  void paint(Canvas& canvas, const ScreenState& screen, std::vector<DrawnText>* texts = nullptr);

 private:
  void backdrop(Canvas& canvas, const FrameView& view);
  void header(Canvas& canvas, const FrameView& view, const ScreenState& screen);
  void controls(Canvas& canvas, const FrameView& view, const ScreenState& screen, bool picture);
  void captions(Canvas& canvas, const ScreenState& screen);
  void notice(Canvas& canvas, std::string_view text);
  void ads(Canvas& canvas, const ScreenState& screen);
  void soundSwitch(Canvas& canvas, const Rect& r, bool on, bool pressed);
  void button(Canvas& canvas, const Rect& r, std::string_view label, Colour face, bool pressed,
              int textSize);

  const Storyboard& storyboard_;
  PaintOptions options_;
  Colour shadowAt(const Rect& r) const;

  std::vector<DrawnText>* texts_ = nullptr;
  Palette palette_;  // the frame being painted
};

}  // namespace story

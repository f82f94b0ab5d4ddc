// The module's C ABI: every function the story's loop (page/story.js) calls, declared once in
// the list below. Each is exported from the module (EMSCRIPTEN_KEEPALIVE), so the list is the
// export list; the site's build checks that the loop calls nothing else. The players' module
// defines (so exports) only web_host.cpp's; the full one web_pack.cpp's and web_preview.cpp's
// too. Strings handed back stay valid until the next call that hands one back. Times are in
// performance.now() milliseconds of the page, points in CSS pixels of the canvas.
#pragma once

#include <emscripten.h>

#include <cstddef>
#include <cstdint>

// X(return type, name, parameters)
#define STORY_WEB_ABI(X)                                                                      \
  /* One setting of the site: "bannerUnit", "interstitialUnit", or a link's name. */          \
  X(void, story_setting, (const char* name, const char* value))                               \
  /* The art pack's layout.txt, `length` bytes, before story_start. */                        \
  X(void, story_layout, (const char* text, int length))                                       \
  /* Starts the story with the stored value: "" when it runs, else why it cannot. */          \
  X(const char*, story_start, (int kind, double value, int trace, int showFrames))            \
  /* When the session next has something to do; -1: nothing until the player acts. */         \
  X(double, story_next_wake, ())                                                              \
  X(void, story_step, (double nowMs))                                                         \
  /* The picture if anything changed: its commands' and texts' places, or 0. */               \
  X(const std::int32_t*, story_draw, ())                                                      \
  /* The canvas's size: answers the picture's place "x y w h scale" (scale in millionths). */ \
  X(const char*, story_resize, (double cssWidth, double cssHeight, double dpr))               \
  /* A pointer event (phase 0 down, 1 move, 2 up, 3 cancel): 1 when it completed a tap. */    \
  X(int, story_pointer, (int phase, double cssX, double cssY))                                \
  /* An accessible button's tap on what it names: 1 when a press could reach it. */           \
  X(int, story_tap, (const char* name))                                                       \
  /* The frames' pictures to have ready, most urgent first (at most `most`): their names */   \
  /* with a space between; the same as the last time, the same text. */                       \
  X(const char*, story_plan, (int most))                                                      \
  /* The frames of each stretch with its episode (1..17, 0 none): "first last episode" a */   \
  /* line, for the page's offline store by episode. */                                        \
  X(const char*, story_episodes, ())                                                          \
  /* Something the picture shows arrived: draw again. */                                      \
  X(void, story_invalidate, ())                                                               \
  /* A frame's picture arrived: 1 when it stands in for the frames after it (a */             \
  /* frame of the playing segment passed): the picture on screen is drawn again. */           \
  X(int, story_picture_arrived, (const char* name))                                           \
  X(void, story_key, ())                                                                      \
  /* The sound switch's setting the page keeps: before story_start, or at any time. */        \
  X(void, story_sound_muted, (int muted))                                                     \
  /* Where the next launch opens the story: "Next time: Episode 6 of 16". */                  \
  X(const char*, story_next_time, ())                                                         \
  X(void, story_suspend, (double nowMs))                                                      \
  X(void, story_resume, (double nowMs))                                                       \
  X(int, story_exited, ())                                                                    \
  /* What the headless state and stage commands print. */                                     \
  X(const char*, story_state, ())                                                             \
  X(const char*, story_stage, ())                                                             \
  /* What a press can reach, as JSON: name -> [x, y, w, h]. */                                \
  X(const char*, story_targets, ())                                                           \
  /* The accessible buttons, as JSON: [{"name", "label", "rect"}] in reading order. */        \
  X(const char*, story_controls, ())                                                          \
  /* Where the player is, in words, for the live region. */                                   \
  X(const char*, story_description, ())                                                       \
  /* An asset's samples at `rate` a second, valid until the next call, and their count. */    \
  X(const float*, story_synthesise, (const char* asset, int rate))                            \
  X(int, story_synthesised_length, ())                                                        \
  /* A maker's preview, before story_start: the story from the preview's snapshots of the */  \
  /* files on disk in place of the built-in one; "" when they read, else why not. */          \
  X(const char*, story_preview_load,                                                          \
    (const char* scenes, std::size_t scenesBytes, const char* presentation,                   \
     std::size_t presentationBytes, const char* storyboard, std::size_t storyboardBytes))     \
  /* After story_start under a preview: the story taken to `frame` as a player stepping */    \
  /* there would be, playing on if `play`. */                                                 \
  X(void, story_preview_go_to, (int frame, int play))

#define STORY_WEB_DECLARE(returns, name, parameters) \
  extern "C" EMSCRIPTEN_KEEPALIVE returns name parameters;
STORY_WEB_ABI(STORY_WEB_DECLARE)
#undef STORY_WEB_DECLARE

// `school-story preview`: the story played from the files on disk in a window (or on the web
// page, preview_web.cpp), reloaded after each edit. A good reload goes on at the same frame with
// what changed said over the picture; a reload with errors keeps the last good story playing under
// the check's findings. Progress is kept in a throwaway data folder, so that a player's checkpoint
// is never touched.
#pragma once

#include <optional>
#include <string>

#include "player/player_options.h"
#include "shell/settings.h"

namespace story {

struct PreviewRequest {
  std::optional<std::string> scenes;  // none: the source tree's src/content, if known
  PlayerOptions player;               // the art pack, the trace, the frame log
  Settings settings;
  bool polling = false;  // look at the files' times instead of asking the kernel (inotify)
  // --web: the built site to serve, and where (the loopback address unless told otherwise).
  std::optional<std::string> site;  // none: the source tree's build-web/site, if known
  std::string host = "127.0.0.1";
  int port = 8124;  // 0: any free port
};

// Plays until the window is closed or a key is pressed; the exit status (2 when the files
// cannot be read or have errors at the start, or no window can be opened).
int runPreview(const PreviewRequest& request);

// --web: serves the built site with the story from the files on disk (the page opened with
// ?preview), until interrupted; the page reloads itself at the same frame after a good edit and
// shows the findings over the last good story after a bad one. The exit status as above.
int runWebPreview(const PreviewRequest& request);

}  // namespace story

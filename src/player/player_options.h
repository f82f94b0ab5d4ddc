// What the command line tells a player host: the art pack, the trace and the frame log.
#pragma once

#include <filesystem>
#include <string>

namespace story {

struct PlayerOptions {
  std::filesystem::path assets;  // the art pack: frames/, layout.txt, sounds/, ads/
  bool trace = false;            // the headless trace lines on stderr
  bool showFrames = false;       // the frame number small in a corner, for makers
  std::string frameLog;          // window only: a line per frame presented, for measurements
};

}  // namespace story

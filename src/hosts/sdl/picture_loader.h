// The art pack's pictures decoded off the window's thread: a few loader threads each read a file
// within the pack's limits and decode it into pixels in the format textures are made from, so
// that the window's thread only turns finished pixels into textures. What it asks for is one
// list in order of need, replaced whole each time: a picture no longer listed is not started.
//
// Implements: decodePicture (the one decode, used by the loader and by a synchronous load), the
// threads, the wanted list, results handed back with the reason a picture cannot be used, a
// wake-up event for the window's loop. Does not: make textures (the renderer belongs to the
// window's thread) or choose what to load (PicturePlan does that).
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/sdl/sdl_handles.h"

namespace story {

// The most pixels a picture keeps each way once decoded: twice the story's 540x960 picture. It
// is drawn stretched over the picture, so a larger one is scaled down here, off the window's
// thread, rather than copied whole into a texture there (a 4096x4096 one is 64 MB).
inline constexpr int kMaxDecodedWidth = 1080, kMaxDecodedHeight = 1920;

// The pack's picture asked for as `name` ("frames/0081.png", held as .webp or .png) as pixels
// in SDL_PIXELFORMAT_ARGB8888 (what SDL's renderers take without converting), at most
// kMaxDecodedWidth x kMaxDecodedHeight; or null, with "cannot read FILE (why)" in *problem, or
// "" when the pack has no such picture.
SurfacePtr decodePicture(const std::filesystem::path& pack, std::string_view name,
                         std::string* problem);

class PictureLoader {
 public:
  struct Decoded {
    std::string name;     // as asked for: "frames/0081.png"
    SurfacePtr pixels;    // null when the picture cannot be used
    std::string problem;  // why not; empty for a missing file
  };

  // `wakeEvent`: an SDL event type pushed when results are waiting and none was pending.
  PictureLoader(std::filesystem::path assets, int threads, Uint32 wakeEvent);
  ~PictureLoader();
  PictureLoader(const PictureLoader&) = delete;
  PictureLoader& operator=(const PictureLoader&) = delete;

  // False when no loader thread could be started: pictures are then decoded where asked for.
  bool running() const { return !threads_.empty(); }
  // The pictures wanted now, most urgent first. Those being decoded finish; queued ones no longer
  // listed are dropped.
  void want(std::vector<std::string> names);
  // The results ready since the last call, in the order they finished.
  std::vector<Decoded> take();
  // Waits up to `ms` for `name` to finish (it must be wanted), then takes every result.
  std::vector<Decoded> takeWhenDone(const std::string& name, int ms);

 private:
  void work();

  std::filesystem::path assets_;
  Uint32 wakeEvent_;
  std::mutex mutex_;
  std::condition_variable wanted_, finished_;
  std::deque<std::string> queue_;  // not started, most urgent first
  std::vector<std::string> busy_;  // being decoded
  std::vector<Decoded> done_;      // finished, not yet taken
  bool stopping_ = false;
  std::vector<SDL_Thread*> threads_;  // SDL threads, so that SDL frees its per-thread state
};

}  // namespace story

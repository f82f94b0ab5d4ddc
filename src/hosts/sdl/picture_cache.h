// The art pack's pictures as textures, on the window's thread, within a byte budget: the frames
// the picture plan wants are asked of the loader, finished pixels become textures as they arrive,
// and textures past the budget are destroyed, those no longer wanted and least recently drawn
// first. The ads' two pictures are kept for good, outside the budget.
//
// Implements: the lookups drawing needs (never waiting), the wanted list, the budget, a bounded
// wait for an ad's picture, one warning per picture that cannot be used, and a synchronous
// load where no loader runs (off-screen drawing, tests). Does not: decide what is wanted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hosts/sdl/picture_loader.h"
#include "hosts/sdl/sdl_handles.h"
#include "shell/app_services.h"

namespace story {

class PictureCache {
 public:
  // A frame picture's bytes as a texture, before its header is known.
  static constexpr std::uint64_t kFrameBytes = 540ull * 960 * 4;

  PictureCache(SDL_Renderer* renderer, std::filesystem::path assets, Warnings& warnings);

  // Decodes from now on with `threads` loader threads, waking the window's loop with
  // `wakeEvent`; `budget` bounds the frames' textures in bytes.
  void startLoader(int threads, Uint32 wakeEvent, std::uint64_t budget);

  // The picture's texture if it is ready; loads it first when no loader runs. Null: not (yet)
  // there, missing, or unusable.
  SDL_Texture* texture(std::string_view name);
  // Whether the picture is there or can come: neither missing nor found unusable.
  bool mayArrive(std::string_view name) const;
  // A picture kept for good (the ads'): decoded now, or waited for up to `ms` on the loader.
  bool pin(const std::string& name, int ms);

  // The pictures wanted now, most urgent first (within the budget: see withinBudget); textures
  // not listed are destroyed as room is needed.
  void want(const std::vector<std::string>& names);
  // Bytes a wanted picture will take as a texture.
  std::uint64_t bytesOf(const std::string& name) const;
  // Turns finished pixels into textures (at most a few per call, so that a tap is not kept
  // waiting), those no longer wanted too (they go first when room is needed); the names that
  // arrived. More may be waiting when `more` is set.
  std::vector<std::string> collect(bool* more);

  // The renderer lost its textures (a device reset): they are made again as needed.
  void dropTextures();
  std::uint64_t bytesHeld() const { return held_; }

 private:
  struct Texture {
    TexturePtr texture;
    std::uint64_t bytes = 0;
    bool pinned = false;
  };
  SDL_Texture* store(const std::string& name, SurfacePtr pixels);
  void settle(PictureLoader::Decoded decoded, std::vector<std::string>* arrived);
  void ask();
  void fail(const std::string& name, const std::string& problem);
  void makeRoom(std::uint64_t bytes);
  void touch(const std::string& name);

  SDL_Renderer* renderer_;
  std::filesystem::path assets_;
  Warnings& warnings_;
  std::unique_ptr<PictureLoader> loader_;
  std::uint64_t budget_ = 6 * kFrameBytes;
  std::uint64_t held_ = 0;  // bytes of the unpinned textures
  std::map<std::string, Texture, std::less<>> textures_;
  std::list<std::string> recent_;  // unpinned textures, least recently drawn first
  std::set<std::string, std::less<>> wanted_;
  std::vector<std::string> lastWanted_;          // as last given to want()
  std::set<std::string, std::less<>> pins_;      // kept for good, asked of the loader first
  std::vector<PictureLoader::Decoded> waiting_;  // taken from the loader, not yet textures
  std::set<std::string, std::less<>> missing_;   // no such file, or unusable (warned once)
};

}  // namespace story

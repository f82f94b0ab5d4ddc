// Loader threads over one queue; results wait for the window's thread to take them.
#include "hosts/sdl/picture_loader.h"

#include <SDL_image.h>

#include <algorithm>
#include <chrono>

#include "artpack/pack_files.h"
#include "artpack/picture_file.h"

namespace story {

namespace {

// Finished pictures waiting to be taken, at most: each is a whole decoded picture in memory.
constexpr std::size_t kMaxWaiting = 4;

}  // namespace

SurfacePtr decodePicture(const std::filesystem::path& pack, std::string_view name,
                         std::string* problem) {
  problem->clear();
  const std::optional<std::filesystem::path> file = findPictureFile(pack, name);
  if (!file) return nullptr;
  const auto unusable = [&](const std::string& why) {
    *problem = "cannot read " + file->string() + " (" + why + ")";
    return nullptr;
  };
  // Checked and bounded first, then decoded from the very bytes that were checked.
  std::string bytes;
  if (auto why = readPictureFile(*file, &bytes)) return unusable(*why);
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  SurfacePtr decoded(rw ? IMG_Load_RW(rw, 0) : nullptr);  // PNG or WebP, as checked
  if (rw) SDL_RWclose(rw);
  SurfacePtr pixels;
  if (decoded && decoded->format->format == SDL_PIXELFORMAT_ARGB8888)
    pixels = std::move(decoded);
  else if (decoded)
    pixels.reset(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!pixels) {
    const std::string why = IMG_GetError();
    return unusable(why.empty() ? "cannot be decoded" : why);
  }
  const int w = std::min(pixels->w, kMaxDecodedWidth), h = std::min(pixels->h, kMaxDecodedHeight);
  if (w == pixels->w && h == pixels->h) return pixels;
  SurfacePtr scaled(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!scaled || SDL_SoftStretchLinear(pixels.get(), nullptr, scaled.get(), nullptr) != 0)
    return unusable(SDL_GetError());
  return scaled;
}

PictureLoader::PictureLoader(std::filesystem::path assets, int threads, Uint32 wakeEvent)
    : assets_(std::move(assets)), wakeEvent_(wakeEvent) {
  for (int i = 0; i < threads; ++i) {
    SDL_Thread* t = SDL_CreateThread(
        [](void* self) {
          static_cast<PictureLoader*>(self)->work();
          return 0;
        },
        "school-story pictures", this);
    if (t) threads_.push_back(t);
  }
}

PictureLoader::~PictureLoader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wanted_.notify_all();
  for (SDL_Thread* t : threads_) SDL_WaitThread(t, nullptr);
}

void PictureLoader::want(std::vector<std::string> names) {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    for (std::string& name : names) {
      const bool started =
          std::find(busy_.begin(), busy_.end(), name) != busy_.end() ||
          std::any_of(done_.begin(), done_.end(), [&](const Decoded& d) { return d.name == name; });
      if (!started) queue_.push_back(std::move(name));
    }
  }
  wanted_.notify_all();
}

std::vector<PictureLoader::Decoded> PictureLoader::take() {
  std::vector<Decoded> out;
  {
    std::lock_guard lock(mutex_);
    out.swap(done_);
  }
  wanted_.notify_all();  // room to wait in again
  return out;
}

std::vector<PictureLoader::Decoded> PictureLoader::takeWhenDone(const std::string& name, int ms) {
  {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      return std::any_of(done_.begin(), done_.end(),
                         [&](const Decoded& d) { return d.name == name; });
    });
  }
  return take();
}

void PictureLoader::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock,
                 [&] { return stopping_ || (!queue_.empty() && done_.size() < kMaxWaiting); });
    if (stopping_) return;
    std::string name = std::move(queue_.front());
    queue_.pop_front();
    busy_.push_back(name);
    lock.unlock();
    Decoded d{name, nullptr, {}};
    d.pixels = decodePicture(assets_, name, &d.problem);
    lock.lock();
    busy_.erase(std::find(busy_.begin(), busy_.end(), name));
    const bool first = done_.empty();
    done_.push_back(std::move(d));
    finished_.notify_all();
    if (first && wakeEvent_ != static_cast<Uint32>(-1)) {
      SDL_Event e{};
      e.type = wakeEvent_;
      SDL_PushEvent(&e);
    }
  }
}

}  // namespace story

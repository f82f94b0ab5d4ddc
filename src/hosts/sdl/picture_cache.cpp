// Textures by name, the unpinned ones counted against the budget in the order they were drawn.
#include "hosts/sdl/picture_cache.h"

#include <algorithm>

namespace story {

namespace {

// Finished pictures made into textures per call: each costs a copy of its pixels.
constexpr std::size_t kTexturesPerCollect = 2;

}  // namespace

PictureCache::PictureCache(SDL_Renderer* renderer, std::filesystem::path assets, Warnings& warnings)
    : renderer_(renderer), assets_(std::move(assets)), warnings_(warnings) {}

void PictureCache::startLoader(int threads, Uint32 wakeEvent, std::uint64_t budget) {
  budget_ = budget;
  if (assets_.empty()) return;
  loader_ = std::make_unique<PictureLoader>(assets_, threads, wakeEvent);
  if (!loader_->running()) loader_.reset();  // no threads to be had: decoded where asked for
}

void PictureCache::touch(const std::string& name) {
  const auto it = std::find(recent_.begin(), recent_.end(), name);
  if (it != recent_.end()) recent_.splice(recent_.end(), recent_, it);
}

SDL_Texture* PictureCache::texture(std::string_view name) {
  if (assets_.empty() || missing_.count(name)) return nullptr;
  if (auto it = textures_.find(name); it != textures_.end()) {
    if (!it->second.pinned) touch(it->first);
    return it->second.texture.get();
  }
  if (loader_) return nullptr;  // on its way, if it is wanted
  std::string problem;
  SurfacePtr pixels = decodePicture(assets_, name, &problem);
  if (!pixels) {
    fail(std::string(name), problem);
    return nullptr;
  }
  // Without a loader, the frames kept are the few drawn last; everything else stays.
  if (name.rfind("frames/", 0) != 0) pins_.emplace(name);
  return store(std::string(name), std::move(pixels));
}

bool PictureCache::mayArrive(std::string_view name) const {
  return !assets_.empty() && !missing_.count(name);
}

void PictureCache::fail(const std::string& name, const std::string& problem) {
  missing_.insert(name);
  if (!problem.empty()) warnings_.warn(problem + "; drawing the generated picture instead");
}

void PictureCache::makeRoom(std::uint64_t bytes) {
  while (held_ + bytes > budget_ && !recent_.empty()) {
    // The least recently drawn of those no longer wanted; failing that, of all.
    auto victim = std::find_if(recent_.begin(), recent_.end(),
                               [&](const std::string& n) { return !wanted_.count(n); });
    if (victim == recent_.end()) victim = recent_.begin();
    const auto it = textures_.find(*victim);
    held_ -= it->second.bytes;
    textures_.erase(it);  // the texture is destroyed here
    recent_.erase(victim);
  }
}

SDL_Texture* PictureCache::store(const std::string& name, SurfacePtr pixels) {
  const bool pinned = pins_.count(name) > 0;
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(pixels->w) * static_cast<std::uint64_t>(pixels->h) * 4;
  if (!pinned) makeRoom(bytes);
  TexturePtr texture(SDL_CreateTextureFromSurface(renderer_, pixels.get()));
  if (!texture) {
    fail(name, "cannot make a texture of " + name + " (" + SDL_GetError() + ")");
    return nullptr;
  }
  SDL_Texture* raw = texture.get();
  textures_[name] = Texture{std::move(texture), bytes, pinned};
  if (!pinned) {
    held_ += bytes;
    recent_.push_back(name);
  }
  return raw;
}

void PictureCache::ask() {
  if (!loader_) return;
  std::vector<std::string> names;
  const auto add = [&](const std::string& n) {
    if (!textures_.count(n) && !missing_.count(n) &&
        std::none_of(waiting_.begin(), waiting_.end(),
                     [&](const PictureLoader::Decoded& d) { return d.name == n; }))
      names.push_back(n);
  };
  for (const std::string& n : pins_) add(n);
  for (const std::string& n : lastWanted_) add(n);
  loader_->want(std::move(names));
}

void PictureCache::want(const std::vector<std::string>& names) {
  if (names == lastWanted_) return;
  lastWanted_ = names;
  wanted_ = std::set<std::string, std::less<>>(names.begin(), names.end());
  ask();
}

bool PictureCache::pin(const std::string& name, int ms) {
  if (missing_.count(name)) return false;
  pins_.insert(name);
  if (auto it = textures_.find(name); it != textures_.end()) {
    if (!it->second.pinned) {
      it->second.pinned = true;
      held_ -= it->second.bytes;
      recent_.remove(name);
    }
    return true;
  }
  if (!loader_) return texture(name) != nullptr;
  ask();
  for (PictureLoader::Decoded& d : loader_->takeWhenDone(name, ms))
    waiting_.push_back(std::move(d));
  // This one at once; the rest at the next collect.
  const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [&](const PictureLoader::Decoded& d) { return d.name == name; });
  if (it != waiting_.end()) {
    PictureLoader::Decoded d = std::move(*it);
    waiting_.erase(it);
    settle(std::move(d), nullptr);
  }
  return textures_.count(name) > 0;
}

std::uint64_t PictureCache::bytesOf(const std::string& name) const {
  const auto it = textures_.find(name);
  return it != textures_.end() ? it->second.bytes : kFrameBytes;
}

void PictureCache::settle(PictureLoader::Decoded d, std::vector<std::string>* arrived) {
  if (!d.pixels) {
    fail(d.name, d.problem);
    return;
  }
  // One that finished after it stopped being wanted is kept too, as the first to go: a frame of
  // a segment that has passed it can still stand in for the frames after it.
  if (textures_.count(d.name)) return;
  if (store(d.name, std::move(d.pixels)) && arrived) arrived->push_back(d.name);
}

std::vector<std::string> PictureCache::collect(bool* more) {
  std::vector<std::string> arrived;
  *more = false;
  if (!loader_) return arrived;
  for (PictureLoader::Decoded& d : loader_->take()) waiting_.push_back(std::move(d));
  std::size_t made = 0;
  while (!waiting_.empty() && made < kTexturesPerCollect) {
    PictureLoader::Decoded d = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    if (d.pixels) ++made;
    settle(std::move(d), &arrived);
  }
  *more = !waiting_.empty();
  return arrived;
}

void PictureCache::dropTextures() {
  textures_.clear();
  recent_.clear();
  held_ = 0;
  ask();
}

}  // namespace story

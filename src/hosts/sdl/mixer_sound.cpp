// SDL_mixer channels behind unique handles. A channel's finish callback runs on the audio
// thread, so it only counts endings per channel; a handle is playing while its channel has not
// ended as many times as it had started when the handle's sound began.
#include "hosts/sdl/mixer_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "artpack/limits.h"
#include "artpack/pack_files.h"
#include "artpack/sound_file.h"
#include "player/sound_synth.h"

namespace story {

namespace {

constexpr int kChannels = 32;

// Written by the mixer's callback on the audio thread, read on the app's thread.
std::array<std::atomic<std::uint64_t>, kChannels> gEnded;

void onChannelFinished(int channel) {
  if (channel >= 0 && channel < kChannels)
    gEnded[static_cast<std::size_t>(channel)].fetch_add(1, std::memory_order_release);
}

// Whether any sound output may be there: a sound server's socket, a sound card, or a driver
// chosen by hand. Without one, SDL's probing would only print the sound libraries' own errors.
bool audioOutputLikely() {
  if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return true;
  std::error_code ec;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
    const std::filesystem::path dir(run);
    for (const char* socket : {"pulse/native", "pipewire-0"})
      if (std::filesystem::exists(dir / socket, ec)) return true;
  }
  if (std::filesystem::is_directory("/dev/snd", ec))
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ec))
      if (entry.path().filename().string().rfind("pcmC", 0) == 0) return true;
  return false;
}

}  // namespace

struct MixerSound::State {
  struct Asset {
    std::string_view name;
    Mix_Chunk* chunk = nullptr;
    bool loaded = false;                      // chunk tried (it may still be null)
    std::vector<Uint8> pcm;                   // a synthesised chunk's samples
    std::map<std::int32_t, Mix_Chunk*> from;  // start position -> a chunk into the same samples
  };
  struct Occupant {
    SoundHandle handle = 0;
    std::uint64_t start = 0;  // the channel's start count when this sound began
  };

  enum class Device { Closed, Opening, Open, Failed };

  std::filesystem::path folder;
  Warnings& warnings;
  Device device = Device::Closed;  // written under `mutex` while Opening
  std::string failure;             // why the device would not open
  bool started = false;            // open() began (the app's thread only)
  bool opened = false;             // Open, as seen by the app's thread
  bool silent = false;
  int frequency = 0;
  int outChannels = 0;
  std::array<Asset, kSoundAssets.size()> assets;
  std::array<Occupant, kChannels> occupants{};
  std::array<std::uint64_t, kChannels> starts{};
  SoundHandle last = 0;
  bool warnedBusy = false;

  // The device opens on a loader thread, which then synthesises the assets (no SDL calls after
  // the open); the app's thread waits for the device or an asset only when it needs it.
  SDL_Thread* loader = nullptr;  // an SDL thread, so that SDL frees its per-thread state
  std::mutex mutex;
  std::condition_variable ready;
  // An asset made ready by the loader: the pack's file decoded, or synthesised samples, and
  // the warning to give on the app's thread when the file could not be used.
  struct Prepared {
    Mix_Chunk* chunk = nullptr;
    std::vector<Uint8> pcm;
    std::string warning;
  };
  std::array<std::optional<Prepared>, kSoundAssets.size()> prepared;
  std::atomic<bool> stopLoading{false};

  State(std::filesystem::path f, Warnings& w) : folder(std::move(f)), warnings(w) {
    for (std::size_t i = 0; i < assets.size(); ++i) assets[i].name = kSoundAssets[i];
  }

  // On the loader thread: SDL's audio, then the mixer.
  void openDevice() {
    std::string why;
    bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ok) why = SDL_GetError();
    if (ok && Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
      why = Mix_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      ok = false;
    }
    if (ok) {
      Mix_Init(MIX_INIT_OGG);
      Uint16 format = 0;
      Mix_QuerySpec(&frequency, &format, &outChannels);
      Mix_AllocateChannels(kChannels);
      for (auto& e : gEnded) e.store(0);
      Mix_ChannelFinished(onChannelFinished);
    }
    std::lock_guard lock(mutex);
    device = ok ? Device::Open : Device::Failed;
    failure = why;
    ready.notify_all();
  }

  // On the app's thread: waits for the open if `wait`, and reports a failure once.
  bool deviceReady(bool wait) {
    if (opened) return true;
    if (silent || !started) return false;
    std::unique_lock lock(mutex);
    if (wait) ready.wait(lock, [&] { return device != Device::Opening; });
    if (device == Device::Opening) return false;
    if (device == Device::Failed) {
      silent = true;
      const std::string why = failure;
      lock.unlock();
      warnings.warn("no audio device (" + why + "); the story runs silent");
      return false;
    }
    opened = true;
    return true;
  }

  void load() {
    openDevice();
    if (device != Device::Open) return;
    for (std::size_t i = 0; i < kSoundAssets.size() && !stopLoading; ++i) {
      Prepared p;
      if (auto file = findSoundFile(folder, kSoundAssets[i])) {
        p.chunk = decode(*file, &p.warning);
        if (!p.warning.empty())
          p.warning =
              "cannot play " + file->string() + " (" + p.warning + "); using the generated sound";
      }
      if (!p.chunk) p.pcm = synthesised(kSoundAssets[i]);
      std::lock_guard lock(mutex);
      prepared[i] = std::move(p);
      ready.notify_all();
    }
  }

  // On the loader thread: the pack's file as a chunk, or null and why not.
  Mix_Chunk* decode(const std::filesystem::path& file, std::string* why) {
    std::string bytes;
    if (auto problem = readSoundFile(file, &bytes)) {
      *why = *problem;
      return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!chunk) {
      *why = Mix_GetError();
      return nullptr;
    }
    // Whatever its header said, what it decoded to is bounded too.
    const auto most = static_cast<std::uint64_t>(kMaxSoundSeconds) *
                      static_cast<std::uint64_t>(frequency) *
                      static_cast<std::uint64_t>(outChannels) * 2;
    if (chunk->alen > most) {
      Mix_FreeChunk(chunk);
      *why = "longer than " + std::to_string(kMaxSoundSeconds) + " seconds";
      return nullptr;
    }
    return chunk;
  }

  std::vector<Uint8> synthesised(std::string_view name) const {
    const std::vector<float> mono = synthesiseSound(name, frequency);
    std::vector<Uint8> bytes(mono.size() * static_cast<std::size_t>(outChannels) * 2);
    auto* out = reinterpret_cast<Sint16*>(bytes.data());
    for (float s : mono) {
      const auto v = static_cast<Sint16>(std::clamp(s, -1.0f, 1.0f) * 32000.0f);
      for (int c = 0; c < outChannels; ++c) *out++ = v;
    }
    return bytes;
  }

  Asset* find(std::string_view name) {
    for (Asset& a : assets)
      if (a.name == name) return &a;
    return nullptr;
  }

  Mix_Chunk* baseChunk(Asset& a) {
    if (a.loaded) return a.chunk;
    a.loaded = true;
    const auto index = static_cast<std::size_t>(&a - assets.data());
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return prepared[index].has_value(); });
    Prepared p = std::move(*prepared[index]);
    prepared[index].reset();
    lock.unlock();
    if (!p.warning.empty()) warnings.warn(p.warning);
    if (p.chunk) {
      a.chunk = p.chunk;
      return a.chunk;
    }
    a.pcm = std::move(p.pcm);
    a.chunk = Mix_QuickLoad_RAW(a.pcm.data(), static_cast<Uint32>(a.pcm.size()));
    return a.chunk;
  }

  Mix_Chunk* chunkFrom(Asset& a, std::int32_t startMs) {
    Mix_Chunk* base = baseChunk(a);
    if (!base || startMs <= 0) return base;
    if (auto it = a.from.find(startMs); it != a.from.end()) return it->second;
    const Uint32 frameBytes = static_cast<Uint32>(outChannels) * 2;
    const auto offset =
        static_cast<Uint32>(static_cast<std::int64_t>(startMs) * frequency / 1000) * frameBytes;
    Mix_Chunk* chunk =
        offset < base->alen ? Mix_QuickLoad_RAW(base->abuf + offset, base->alen - offset) : nullptr;
    a.from[startMs] = chunk;
    return chunk;
  }

  int channelOf(SoundHandle h) const {
    if (h == 0) return -1;
    for (int c = 0; c < kChannels; ++c)
      if (occupants[static_cast<std::size_t>(c)].handle == h) return c;
    return -1;
  }
  bool stillPlaying(int c) const {
    return gEnded[static_cast<std::size_t>(c)].load(std::memory_order_acquire) <
           occupants[static_cast<std::size_t>(c)].start;
  }

  void close() {
    stopLoading = true;
    if (loader) SDL_WaitThread(loader, nullptr);
    loader = nullptr;
    if (device != Device::Open) return;
    for (auto& p : prepared) {
      if (p && p->chunk) Mix_FreeChunk(p->chunk);  // decoded, never played
      p.reset();
    }
    Mix_HaltChannel(-1);
    Mix_ChannelFinished(nullptr);
    for (Asset& a : assets) {
      for (auto& [ms, chunk] : a.from)
        if (chunk) Mix_FreeChunk(chunk);
      if (a.chunk) Mix_FreeChunk(a.chunk);
      const std::string_view name = a.name;
      a = Asset();
      a.name = name;
    }
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    opened = false;
    started = false;
    device = Device::Closed;
  }
};

MixerSound::MixerSound(std::filesystem::path soundFolder, Warnings& warnings)
    : state_(std::make_unique<State>(std::move(soundFolder), warnings)) {}

MixerSound::~MixerSound() {
  state_->close();
}

bool MixerSound::open() {
  State& s = *state_;
  if (s.started || s.silent) return !s.silent;
  if (!audioOutputLikely()) {
    s.warnings.warn("no audio device found; the story runs silent");
    s.silent = true;
    return false;
  }
  // The sound needs no signal handlers of SDL's: Ctrl-C and SIGTERM stay the host's to answer
  // (a window, whose video has started SDL's events already, keeps SDL's quit event).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  s.started = true;
  s.device = State::Device::Opening;
  s.loader = SDL_CreateThread(
      [](void* state) {
        static_cast<State*>(state)->load();
        return 0;
      },
      "school-story sounds", &s);
  if (!s.loader) {
    s.load();  // no thread to be had: open and prepare here
  }
  return true;
}

SoundHandle MixerSound::play(std::string_view asset, std::int32_t startMs, std::int32_t loops) {
  State& s = *state_;
  const SoundHandle handle = ++s.last;  // fresh even when nothing can play
  open();
  if (!s.deviceReady(true)) return handle;
  State::Asset* a = s.find(asset);
  if (!a) return handle;
  Mix_Chunk* chunk = s.chunkFrom(*a, startMs);
  if (!chunk) return handle;
  const int c = Mix_PlayChannel(-1, chunk, loops);
  if (c < 0 || c >= kChannels) {
    if (!s.warnedBusy)
      s.warnings.warn(std::string("cannot start ") + std::string(asset) + ": " + Mix_GetError());
    s.warnedBusy = true;
    return handle;
  }
  const auto ci = static_cast<std::size_t>(c);
  s.occupants[ci] = {handle, ++s.starts[ci]};
  return handle;
}

void MixerSound::stop(SoundHandle handle) {
  State& s = *state_;
  const int c = s.channelOf(handle);
  if (c < 0) return;  // finished and replaced, or never started: nothing to stop
  // Only this thread starts sounds, so a channel that still counts as ours is not reused yet.
  if (s.stillPlaying(c)) Mix_HaltChannel(c);
  s.occupants[static_cast<std::size_t>(c)] = {};
}

void MixerSound::stopAll() {
  State& s = *state_;
  if (!s.deviceReady(false)) return;  // nothing can have started
  Mix_HaltChannel(-1);
  s.occupants.fill({});
}

bool MixerSound::isPlaying(SoundHandle handle) const {
  const int c = state_->channelOf(handle);
  return c >= 0 && state_->stillPlaying(c);
}

int MixerSound::channelOf(SoundHandle handle) const {
  return state_->channelOf(handle);
}

bool MixerSound::silent() {
  state_->deviceReady(true);
  return state_->silent;
}

int MixerSound::lengthMs(std::string_view asset) {
  State& s = *state_;
  open();
  if (!s.deviceReady(true)) return 0;
  State::Asset* a = s.find(asset);
  Mix_Chunk* chunk = a ? s.baseChunk(*a) : nullptr;
  if (!chunk) return 0;
  const std::int64_t frames = chunk->alen / (static_cast<Uint32>(s.outChannels) * 2);
  return static_cast<int>(frames * 1000 / s.frequency);
}

}  // namespace story

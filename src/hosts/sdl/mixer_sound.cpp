// SDL_mixer channels behind unique handles. A channel's finish callback runs on the audio
// thread, so it only counts endings per channel; a handle is playing while its channel has not
// ended as many times as it had started when the handle's sound began. SDL_mixer's music stream
// counts as one more channel: a long sound plays through it, decoded as it plays.
//
// The pack's files are decoded by the loader thread without SDL_mixer (see sound_decode.h), the
// assets a cue asks for first; a cue waits only for its own asset.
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
#include "hosts/sdl/sound_decode.h"
#include "player/sound_synth.h"

namespace story {

namespace {

constexpr int kChannels = 32;
constexpr int kMusic = kChannels;  // SDL_mixer's one music stream, as a channel of its own
// A pack's sound longer than this is streamed (decoded as it plays) rather than decoded whole:
// the long tracks are most of the pack's sound, and only one of them plays at a time.
constexpr std::int64_t kStreamMs = 20'000;

// Written by the mixer's callbacks on the audio thread, read on the app's thread.
std::array<std::atomic<std::uint64_t>, kChannels + 1> gEnded;

void onChannelFinished(int channel) {
  if (channel >= 0 && channel < kChannels)
    gEnded[static_cast<std::size_t>(channel)].fetch_add(1, std::memory_order_release);
}

void onMusicFinished() {
  gEnded[kMusic].fetch_add(1, std::memory_order_release);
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
    std::vector<Uint8> pcm;                   // the chunk's samples (decoded or synthesised)
    std::string stream;                       // a long sound's file, streamed when cued
    int streamMs = 0;                         // its length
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
  std::array<Occupant, kChannels + 1> occupants{};
  std::array<std::uint64_t, kChannels + 1> starts{};
  Mix_Music* music = nullptr;  // the music stream's sound, while it is loaded
  SoundHandle last = 0;
  bool warnedBusy = false;
  bool muted = false;      // the host's sound switch
  bool volumeSet = false;  // the master volume follows `muted` on the open device

  // Sets the open device's master volume from the switch, once per change.
  void applyVolume() {
    if (volumeSet || !opened) return;
    // The master volume is the channels' only: the music stream has a volume of its own.
    Mix_MasterVolume(muted ? 0 : MIX_MAX_VOLUME);
    Mix_VolumeMusic(muted ? 0 : MIX_MAX_VOLUME);
    volumeSet = true;
  }

  // The device opens on a loader thread, which then synthesises the assets (no SDL calls after
  // the open); the app's thread waits for the device or an asset only when it needs it.
  SDL_Thread* loader = nullptr;  // an SDL thread, so that SDL frees its per-thread state
  std::mutex mutex;
  std::condition_variable ready;
  // An asset made ready by the loader: the pack's file decoded, or synthesised samples, and
  // the warning to give on the app's thread when the file could not be used.
  struct Prepared {
    std::vector<Uint8> pcm;  // samples in the mixer's format
    std::string stream;      // or a long sound's file, to stream
    int streamMs = 0;
    std::string warning;
  };
  std::array<std::optional<Prepared>, kSoundAssets.size()> prepared;
  std::array<bool, kSoundAssets.size()> begun{};  // taken up by the loader (under `mutex`)
  std::vector<std::size_t> urgent;                // assets a cue waits for, first come first
  std::condition_variable asked;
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
      Mix_HookMusicFinished(onMusicFinished);
      // SDL picks its sample converters on the first conversion it builds, with no lock: were
      // that first one this thread's decoding while the app's thread streams a long sound
      // (SDL_mixer converts it), one of them could find no converter. Picked here, before the
      // device is said to be open and either thread converts anything.
      SDL_AudioCVT first;
      SDL_BuildAudioCVT(&first, AUDIO_S16SYS, 1, 8000, AUDIO_S16SYS, 2, 44100);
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
    applyVolume();
    return true;
  }

  // The next asset to prepare: one a cue waits for, else the next in the catalogue.
  std::optional<std::size_t> nextAsset() {
    std::lock_guard lock(mutex);
    std::optional<std::size_t> next;
    for (std::size_t i : urgent)
      if (!begun[i]) {
        next = i;
        break;
      }
    for (std::size_t i = 0; !next && i < begun.size(); ++i)
      if (!begun[i]) next = i;
    if (next) begun[*next] = true;
    return next;
  }

  void load() {
    openDevice();
    if (device != Device::Open) return;
    while (!stopLoading) {
      const std::optional<std::size_t> i = nextAsset();
      if (!i) break;
      Prepared p;
      if (auto file = findSoundFile(folder, kSoundAssets[*i])) {
        const std::optional<std::string> why = prepareFile(*file, &p);
        if (why)
          p.warning =
              "cannot play " + file->string() + " (" + *why + "); using the generated sound";
      }
      if (p.pcm.empty() && p.stream.empty()) p.pcm = synthesised(kSoundAssets[*i]);
      std::lock_guard lock(mutex);
      prepared[*i] = std::move(p);
      ready.notify_all();
    }
  }

  // On the loader thread: the pack's file decoded whole, or kept to stream if it is long; why
  // not when it cannot be used.
  std::optional<std::string> prepareFile(const std::filesystem::path& file, Prepared* p) {
    std::string bytes;
    SoundInfo info;
    if (auto problem = readSoundFile(file, &bytes, &info)) return problem;  // and within limits
    if (info.lengthMs() > kStreamMs) {
      p->streamMs = static_cast<int>(info.lengthMs());
      p->stream = std::move(bytes);
      return std::nullopt;
    }
    return decodeSound(bytes, info.format == SoundFormat::Wav, MixFormat{frequency, outChannels},
                       static_cast<double>(kMaxSoundSeconds), &p->pcm);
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

  // The asset as the loader prepared it, waiting for that asset alone (asked for first).
  void take(Asset& a) {
    if (a.loaded) return;
    a.loaded = true;
    const auto index = static_cast<std::size_t>(&a - assets.data());
    std::unique_lock lock(mutex);
    if (!prepared[index]) urgent.push_back(index);
    ready.wait(lock, [&] { return prepared[index].has_value(); });
    Prepared p = std::move(*prepared[index]);
    prepared[index].reset();
    lock.unlock();
    if (!p.warning.empty()) warnings.warn(p.warning);
    a.stream = std::move(p.stream);
    a.streamMs = p.streamMs;
    a.pcm = std::move(p.pcm);
    // The samples are ours: SDL_mixer only points at them, and takes no lock to do so.
    if (!a.pcm.empty())
      a.chunk = Mix_QuickLoad_RAW(a.pcm.data(), static_cast<Uint32>(a.pcm.size()));
  }

  Mix_Chunk* baseChunk(Asset& a) {
    take(a);
    if (!a.chunk && !a.stream.empty() && musicBusy()) {
      // A second long sound while one streams: decoded whole here, the rare way (no scene of
      // the story cues a long track before a silence has stopped the last one).
      const std::optional<std::string> why =
          decodeSound(a.stream, a.stream.rfind("RIFF", 0) == 0, MixFormat{frequency, outChannels},
                      static_cast<double>(kMaxSoundSeconds), &a.pcm);
      if (why) a.pcm = synthesised(a.name);
      // The file stays: the stream playing may be this very sound, reading from it.
      a.chunk = Mix_QuickLoad_RAW(a.pcm.data(), static_cast<Uint32>(a.pcm.size()));
    }
    return a.chunk;
  }

  bool musicBusy() const { return music && stillPlaying(kMusic); }

  // Starts a long sound on the music stream; the channel it counts as, or -1.
  int stream(Asset& a, std::int32_t startMs, std::int32_t loops) {
    if (music) {
      Mix_FreeMusic(music);  // finished or stopped: nothing of it is heard
      music = nullptr;
    }
    SDL_RWops* rw = SDL_RWFromConstMem(a.stream.data(), static_cast<int>(a.stream.size()));
    music = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
    // A music stream's loop count is its plays after the first, as a channel's is (SDL_mixer
    // reads 1 as "once", which no cue of the story asks for).
    if (!music || Mix_FadeInMusicPos(music, loops, 0, startMs / 1000.0) != 0) {
      if (!warnedBusy) warnings.warn("cannot play " + std::string(a.name) + ": " + Mix_GetError());
      warnedBusy = true;
      return -1;
    }
    return kMusic;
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
    for (int c = 0; c <= kMusic; ++c)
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
    for (auto& p : prepared) p.reset();
    begun.fill(false);
    urgent.clear();
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    Mix_ChannelFinished(nullptr);
    Mix_HookMusicFinished(nullptr);
    if (music) Mix_FreeMusic(music);
    music = nullptr;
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
  s.applyVolume();
  State::Asset* a = s.find(asset);
  if (!a) return handle;
  Mix_Chunk* chunk = s.chunkFrom(*a, startMs);
  if (!chunk && !a->stream.empty()) {
    if (startMs >= a->streamMs) return handle;  // past its end: nothing to play
    const int c = s.stream(*a, startMs, loops);
    if (c < 0) return handle;
    // Playing until the stream ends once more (its halts report an end too).
    s.starts[kMusic] = gEnded[kMusic].load(std::memory_order_acquire) + 1;
    s.occupants[kMusic] = {handle, s.starts[kMusic]};
    return handle;
  }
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
  if (s.stillPlaying(c)) {
    if (c == kMusic)
      Mix_HaltMusic();
    else
      Mix_HaltChannel(c);
  }
  s.occupants[static_cast<std::size_t>(c)] = {};
}

void MixerSound::stopAll() {
  State& s = *state_;
  if (!s.deviceReady(false)) return;  // nothing can have started
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  s.occupants.fill({});
}

void MixerSound::setMuted(bool muted) {
  State& s = *state_;
  if (s.muted == muted) return;
  s.muted = muted;
  s.volumeSet = false;
  if (s.deviceReady(false)) s.applyVolume();
}

bool MixerSound::muted() const {
  return state_->muted;
}

int MixerSound::masterVolume() const {
  return state_->opened ? std::max(Mix_MasterVolume(-1), Mix_VolumeMusic(-1)) : -1;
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
  if (!a) return 0;
  s.take(*a);
  if (!a->stream.empty()) return a->streamMs;
  Mix_Chunk* chunk = a->chunk;
  if (!chunk) return 0;
  const std::int64_t frames = chunk->alen / (static_cast<Uint32>(s.outChannels) * 2);
  return static_cast<int>(frames * 1000 / s.frequency);
}

}  // namespace story

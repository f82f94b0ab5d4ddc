// Additive synthesis from single-cycle wave tables: notes with envelopes, chord progressions
// for the tunes, a falling buzz, and a bell's inharmonic partials.
#include "player/sound_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>

namespace story {

namespace {

constexpr int kTableSize = 2048;

// One cycle of a wave made of the given harmonic amplitudes.
std::vector<float> waveTable(std::span<const float> harmonics) {
  std::vector<float> t(kTableSize, 0.0f);
  int k = 1;
  for (float amp : harmonics) {
    for (int i = 0; i < kTableSize; ++i)
      t[static_cast<std::size_t>(i)] +=
          amp * static_cast<float>(std::sin(2 * std::numbers::pi * k * i / kTableSize));
    ++k;
  }
  return t;
}

float lookup(const std::vector<float>& table, double phase) {
  const double pos = (phase - std::floor(phase)) * kTableSize;
  const auto i = static_cast<std::size_t>(pos);
  const float frac = static_cast<float>(pos - static_cast<double>(i));
  return table[i] * (1 - frac) + table[(i + 1) % kTableSize] * frac;
}

double midiHz(double note) {
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

struct Canvas {
  int rate;
  std::vector<float> samples;
  Canvas(int r, double seconds)
      : rate(r), samples(static_cast<std::size_t>(std::ceil(seconds * r)), 0.0f) {}

  // A note with a short attack and a release that ends within its duration.
  void note(const std::vector<float>& wave, double start, double duration, double hz, float amp,
            double release = 0.08, double decay = 0.0) {
    const auto first = static_cast<std::size_t>(start * rate);
    const auto count = static_cast<std::size_t>(duration * rate);
    const double attack = 0.012;
    for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      double env = std::min(1.0, t / attack);
      env = std::min(env, std::max(0.0, (duration - t) / release));
      if (decay > 0) env *= std::exp(-t / decay);
      samples[first + i] += amp * static_cast<float>(env) * lookup(wave, t * hz);
    }
  }

  std::vector<float> finish() {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::abs(s));
    if (peak > 0)
      for (float& s : samples) s *= 0.8f / peak;
    return std::move(samples);
  }
};

struct Tune {
  double bpm;
  int bars;  // of four beats
  int key;   // midi note of the tonic
  bool minor;
  std::array<int, 4> progression;  // scale degrees (0-based) of each bar's chord, repeating
  std::uint32_t seed;              // picks the melody
  std::array<float, 3> lead, pad;  // harmonics; a zero adds nothing
  bool swing;
};

int scaleNote(int key, bool minor, int degree) {
  static constexpr int kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  static constexpr int kMinor[] = {0, 2, 3, 5, 7, 8, 10};
  const int octave = degree >= 0 ? degree / 7 : (degree - 6) / 7;
  const int step = degree - octave * 7;
  return key + octave * 12 + (minor ? kMinor : kMajor)[step];
}

// Chords, a bass on beats one and three, and an eighth-note melody on chord tones.
std::vector<float> tune(const Tune& t, int rate) {
  const double beat = 60.0 / t.bpm;
  const double bar = 4 * beat;
  Canvas c(rate, t.bars * bar);
  const auto lead = waveTable(t.lead);
  const auto pad = waveTable(t.pad);
  const auto bass = waveTable(std::array{1.0f, 0.35f, 0.1f});
  std::uint32_t rng = t.seed;
  const auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 16;
  };
  for (int b = 0; b < t.bars; ++b) {
    const int degree = t.progression[static_cast<std::size_t>(b % 4)];
    const double at = b * bar;
    for (int tone : {0, 2, 4})
      c.note(pad, at, bar - 0.02, midiHz(scaleNote(t.key, t.minor, degree + tone)), 0.12f, 0.3);
    for (int beatNo : {0, 2})
      c.note(bass, at + beatNo * beat, 2 * beat - 0.05,
             midiHz(scaleNote(t.key - 12, t.minor, degree)), 0.35f, 0.15);
    for (int eighth = 0; eighth < 8; ++eighth) {
      if (next() % 5 == 0) continue;                          // a rest now and then
      const int tone = static_cast<int>(next() % 5) * 2 - 2;  // a chord tone around the root
      const double swing = t.swing && eighth % 2 ? beat * 0.16 : 0.0;
      const double start = at + eighth * beat / 2 + swing;
      const double length = std::min(beat / 2, at + bar - start) - 0.01;
      c.note(lead, start, length, midiHz(scaleNote(t.key + 12, t.minor, degree + tone)), 0.22f,
             0.06);
    }
  }
  return c.finish();
}

std::vector<float> jingle(int rate) {
  Canvas c(rate, kJingleMs / 1000.0);
  const auto bright = waveTable(std::array{1.0f, 0.5f, 0.3f, 0.15f});
  const int notes[] = {72, 76, 79, 84};
  for (int i = 0; i < 4; ++i)
    c.note(bright, i * 0.11, i == 3 ? 0.4 : 0.2, midiHz(notes[i]), 0.5f, 0.1);
  return c.finish();
}

std::vector<float> buzz(int rate) {
  const double length = kBuzzMs / 1000.0;
  Canvas c(rate, length);
  const auto saw = waveTable(std::array{1.0f, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f, 0.12f});
  double phase = 0;
  for (std::size_t i = 0; i < c.samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double hz = 190.0 * std::pow(90.0 / 190.0, t / length);  // falling
    phase += hz / rate;
    const double env = std::min(1.0, t / 0.01) * std::min(1.0, (length - t) / 0.12);
    const double tremolo = 0.75 + 0.25 * std::sin(2 * std::numbers::pi * 28 * t);
    c.samples[i] = static_cast<float>(env * tremolo) * lookup(saw, phase);
  }
  return c.finish();
}

std::vector<float> bell(int rate) {
  Canvas c(rate, kBellMs / 1000.0);
  const auto sine = waveTable(std::array{1.0f});
  const double ratios[] = {1.0, 2.0, 2.76, 5.4, 8.93};
  const float amps[] = {1.0f, 0.6f, 0.5f, 0.3f, 0.2f};
  const double decays[] = {1.2, 0.9, 0.7, 0.4, 0.25};
  for (int i = 0; i < 5; ++i) c.note(sine, 0, 3.0, 523.25 * ratios[i], amps[i], 0.2, decays[i]);
  return c.finish();
}

// Tunes: at least 8 s; navigate and sunriselove at least 20 s (navigate is cued 10 s in).
std::optional<Tune> tuneFor(std::string_view asset) {
  if (asset == "navigate")
    return Tune{90, 9, 67, false, {0, 4, 5, 3}, 11, {1.0f, 0.3f}, {1.0f, 0.2f}, false};
  if (asset == "TrackRoom")
    return Tune{96, 4, 60, false, {0, 5, 3, 4}, 23, {1.0f, 0.1f}, {1.0f}, false};
  if (asset == "SchoolIntro")
    return Tune{124, 5, 65, false, {0, 3, 4, 0}, 37, {1.0f, 0.6f, 0.3f}, {1.0f, 0.3f}, false};
  if (asset == "TrackLove")
    return Tune{72, 3, 65, false, {0, 5, 1, 4}, 41, {1.0f, 0.05f}, {1.0f, 0.1f}, false};
  if (asset == "TrackSad")
    return Tune{66, 3, 57, true, {0, 5, 2, 6}, 53, {1.0f, 0.2f}, {1.0f}, false};
  if (asset == "TrackSmoke")
    return Tune{100, 4, 62, true, {0, 3, 0, 4}, 67, {1.0f, 0.4f, 0.4f}, {1.0f, 0.4f}, true};
  if (asset == "sunriselove")
    return Tune{80, 8, 64, false, {0, 4, 5, 3}, 79, {1.0f, 0.25f, 0.1f}, {1.0f, 0.15f}, false};
  return std::nullopt;
}

}  // namespace

std::vector<float> synthesiseSound(std::string_view asset, int rate) {
  if (asset == "betul") return jingle(rate);
  if (asset == "salah") return buzz(rate);
  if (asset == "bell") return bell(rate);
  if (auto t = tuneFor(asset)) return tune(*t, rate);
  return {};
}

int synthesisedLengthMs(std::string_view asset) {
  if (asset == "betul") return kJingleMs;
  if (asset == "salah") return kBuzzMs;
  if (asset == "bell") return kBellMs;
  if (auto t = tuneFor(asset)) return static_cast<int>(t->bars * 4 * 60'000 / t->bpm);
  return 0;
}

}  // namespace story

// Each picture drawn with Cairo from a generator seeded by its frame (and its scene, so that
// neighbouring frames share a background as a scene's frames do), then a grain added pixel by
// pixel; each sound made of chords and a beat and encoded as Ogg Vorbis.
#include "tools/pack_maker.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "artpack/pack_files.h"
#include "artpack/picture_geometry.h"
#include "tools/pack_codecs.h"

namespace story {

namespace fs = std::filesystem;

namespace {

constexpr int kFramesPerScene = 24;  // frames that share a background
constexpr int kGrain = 2;            // the grain's reach, in levels of 255

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 1) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

 private:
  std::uint64_t state_;
};

bool writeBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void colour(cairo_t* cr, Random& r, double alpha) {
  cairo_set_source_rgba(cr, r.unit(), r.unit(), r.unit(), alpha);
}

// A speech box with the caption and three lines of words, as a dialogue frame has.
void speech(cairo_t* cr, Random& r, int width, int height, const std::string& caption) {
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  cairo_rectangle(cr, 24, height * 0.72, width - 48, height * 0.2);
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, height / 24.0);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
  cairo_move_to(cr, 44, height * 0.72 + height / 16.0);
  cairo_show_text(cr, caption.c_str());
  cairo_set_font_size(cr, height / 40.0);
  static const char* kWords[] = {"the", "bell", "rings", "and",  "Ashley", "waits", "by",
                                 "the", "gate", "while", "Leon", "laughs", "at",    "Eliza"};
  for (int line = 0; line < 3; ++line) {
    std::string text;
    for (int w = 0; w < 5; ++w) text += std::string(kWords[r.next() % std::size(kWords)]) + " ";
    cairo_move_to(cr, 44, height * 0.72 + height / 16.0 + (line + 1) * height / 30.0);
    cairo_show_text(cr, text.c_str());
  }
}

// A banner's strip: its one line across the middle.
void bannerLine(cairo_t* cr, int height, const std::string& caption) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, height / 2.5);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, 24, height * 0.65);
  cairo_show_text(cr, caption.c_str());
}

// One picture: a scene's sky and ground, its shapes, this frame's figures and words, a grain.
std::string drawPicture(int width, int height, std::uint64_t scene, std::uint64_t frame,
                        const std::string& caption) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  Random sceneRandom(scene);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, height);
  for (double stop : {0.0, 0.55, 1.0})
    cairo_pattern_add_color_stop_rgb(sky, stop, sceneRandom.unit(), sceneRandom.unit(),
                                     sceneRandom.unit());
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  // The scene's shapes: walls, windows, furniture.
  for (int i = 0; i < 14; ++i) {
    colour(cr, sceneRandom, sceneRandom.range(0.4, 1));
    const double x = sceneRandom.range(-50, width), y = sceneRandom.range(height * 0.2, height);
    cairo_rectangle(cr, x, y, sceneRandom.range(30, 260), sceneRandom.range(20, 300));
    cairo_fill(cr);
  }
  // The frame's own figures: soft circles and curves that move from frame to frame.
  Random r(frame * 7919 + scene);
  for (int i = 0; i < 6; ++i) {
    const double cx = r.range(0, width), cy = r.range(height * 0.3, height * 0.9);
    const double radius = r.range(30, 150);
    cairo_pattern_t* ball =
        cairo_pattern_create_radial(cx - radius / 3, cy - radius / 3, radius / 8, cx, cy, radius);
    cairo_pattern_add_color_stop_rgb(ball, 0, r.unit(), r.unit(), r.unit());
    cairo_pattern_add_color_stop_rgb(ball, 1, r.unit() / 2, r.unit() / 2, r.unit() / 2);
    cairo_set_source(cr, ball);
    cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_pattern_destroy(ball);
  }
  cairo_set_line_width(cr, 6);
  for (int i = 0; i < 5; ++i) {
    colour(cr, r, 0.8);
    cairo_move_to(cr, r.range(0, width), r.range(0, height));
    cairo_curve_to(cr, r.range(0, width), r.range(0, height), r.range(0, width), r.range(0, height),
                   r.range(0, width), r.range(0, height));
    cairo_stroke(cr);
  }
  if (height < kPictureHeight / 4) {
    bannerLine(cr, height, caption);
  } else {
    speech(cr, r, width, height, caption);
  }
  cairo_destroy(cr);
  // The grain a painted or drawn picture has, which is what makes it weigh what it does.
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  Random grain(frame * 104729 + 17);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = pixels + y * stride + 4 * x;
      // One grain for the three channels, as a drawing's paper or a painting's canvas has.
      const int d = static_cast<int>(grain.next() % (2 * kGrain + 1)) - kGrain;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::clamp(p[c] + d, 0, 255));
    }
  cairo_surface_mark_dirty(surface);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

struct SoundPlan {
  const char* asset;
  double seconds, smallSeconds;
  bool music;  // chords and a beat; otherwise a short sting
};

// Plausible lengths: stings of a few seconds, tracks of minutes (about 16 minutes in all).
constexpr SoundPlan kSounds[] = {
    {"betul", 2.5, 2.5, false},    {"salah", 2.0, 2.0, false},    {"navigate", 95, 12, true},
    {"TrackRoom", 150, 5, true},   {"SchoolIntro", 120, 5, true}, {"bell", 6, 3, false},
    {"TrackLove", 170, 5, true},   {"TrackSad", 140, 5, true},    {"TrackSmoke", 110, 5, true},
    {"sunriselove", 175, 5, true},
};

// Stereo at 44100 Hz: a chord a bar over a beat for music, a falling or rising figure for a sting.
std::vector<float> synthesise(const SoundPlan& plan, double seconds, std::uint64_t seed) {
  constexpr int kRate = 44100;
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out(frames * 2);
  Random r(seed);
  const double root = r.range(110, 220), beat = r.range(0.4, 0.7);
  const double ratios[][3] = {
      {1, 1.25, 1.5}, {1.335, 1.68, 2}, {1.5, 1.89, 2.25}, {1.125, 1.5, 1.68}};
  Random noise(seed + 1);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double left = 0, right = 0;
    if (plan.music) {
      const auto bar = static_cast<std::size_t>(t / (4 * beat));
      const double* chord = ratios[(bar * 7 + seed) % 4];
      for (int n = 0; n < 3; ++n) {
        const double f = root * chord[n];
        const double v = 0.12 * std::sin(2 * std::numbers::pi * f * t) +
                         0.04 * std::sin(4 * std::numbers::pi * f * t);
        left += v * (n == 0 ? 1.0 : 0.7);
        right += v * (n == 2 ? 1.0 : 0.7);
      }
      const double inBeat = std::fmod(t, beat) / beat;
      const double kick = std::exp(-inBeat * 30) * std::sin(2 * std::numbers::pi * 55 * t);
      const double hat = inBeat > 0.5 && inBeat < 0.55 ? noise.range(-0.08, 0.08) : 0;
      left += 0.3 * kick + hat;
      right += 0.3 * kick + hat;
    } else {
      const double f = root * 2 * (1 + (seed % 2 ? 1 : -0.5) * t / seconds);
      const double v = 0.4 * std::exp(-3 * t / seconds) * std::sin(2 * std::numbers::pi * f * t);
      left = right = v;
    }
    const double fade = std::min({1.0, t / 0.02, (seconds - t) / 0.05});
    out[2 * i] = static_cast<float>(left * fade);
    out[2 * i + 1] = static_cast<float>(right * fade);
  }
  return out;
}

}  // namespace

int makeArtPack(const fs::path& folder, const MakePackOptions& options, std::ostream& out,
                std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  std::error_code ec;
  for (std::string_view sub : {kFramesFolder, kSoundsFolder, kAdsFolder})
    fs::create_directories(folder / sub, ec);
  if (ec) {
    err << "school-story: cannot make " << folder.string() << ": " << ec.message() << '\n';
    return 1;
  }
  // The longest first, so that no core is left with a long sound at the end.
  std::vector<std::function<std::optional<std::string>()>> jobs;
  for (const SoundPlan& plan : kSounds)
    jobs.push_back([&folder, &options, plan]() -> std::optional<std::string> {
      const double seconds = options.small ? plan.smallSeconds : plan.seconds;
      std::uint64_t seed = 1469598103934665603ull;  // FNV-1a of the name: the same everywhere
      for (const char* c = plan.asset; *c; ++c)
        seed = (seed ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
      seed %= 1000;
      std::string ogg;
      if (auto problem = encodeOggVorbis(synthesise(plan, seconds, seed), 2, 44100, 0.3f, &ogg))
        return problem;
      const fs::path file = folder / kSoundsFolder / (std::string(plan.asset) + ".ogg");
      if (!writeBytes(file, ogg)) return "cannot write " + file.string();
      return std::nullopt;
    });
  const auto picture = [&folder](std::string name, int w, int h, std::uint64_t scene,
                                 std::uint64_t seed, std::string caption) {
    return [=, &folder]() -> std::optional<std::string> {
      const fs::path file = folder / name;
      if (!writeBytes(file, drawPicture(w, h, scene, seed, caption)))
        return "cannot write " + file.string();
      return std::nullopt;
    };
  };
  jobs.push_back(picture(std::string(kInterstitialPicture), kPictureWidth, kPictureHeight, 90001,
                         90001, "Advertisement"));
  jobs.push_back(picture(std::string(kBannerPicture), kPictureWidth, kBannerHeight, 90002, 90002,
                         "Advertisement"));
  for (Frame f = options.first; f <= options.last; ++f)
    jobs.push_back(picture(framePictureName(f), kPictureWidth, kPictureHeight,
                           static_cast<std::uint64_t>(f / kFramesPerScene),
                           static_cast<std::uint64_t>(f), "Frame " + std::to_string(f)));

  const unsigned cores = options.threads ? options.threads : std::thread::hardware_concurrency();
  const unsigned threads = std::max(1u, cores);
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::vector<std::string> problems;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();)
        if (auto problem = jobs[i]()) {
          std::lock_guard lock(mutex);
          problems.push_back(*problem);
        }
    });
  for (std::thread& w : workers) w.join();
  for (const std::string& p : problems) err << "school-story: " << p << '\n';
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) bytes += entry.file_size(ec);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char summary[160];
  std::snprintf(summary, sizeof summary, "%zu files, %.1f MB, in %.1f s on %u cores", jobs.size(),
                static_cast<double>(bytes) / (1024.0 * 1024.0), seconds, threads);
  out << "wrote the art pack " << folder.string() << ": " << summary << '\n';
  return problems.empty() ? 0 : 1;
}

}  // namespace story

// The pack's jobs: one per file of the pack that a player reads, each turned into its packed
// form on a worker thread, each output written beside its final name and renamed into place.
// OUT/.pack-state remembers what each output was made from (the source's name, size and time,
// and how it was made), so that a later pack redoes only what changed, and removes only the
// outputs it made itself.
#include "tools/pack.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "artpack/manifest.h"
#include "artpack/pack_files.h"
#include "artpack/pack_scan.h"
#include "artpack/picture_file.h"
#include "artpack/sound_file.h"
#include "tools/check.h"
#include "tools/name_check.h"
#include "tools/pack_codecs.h"

namespace story {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStateFile = ".pack-state";
constexpr std::string_view kStateHeading = "school-story pack state 1";
constexpr float kVorbisQuality = 0.4f;  // about 128 kbit/s for stereo music

enum class Recipe { Copy, Webp, Vorbis };

struct Job {
  std::string source, output;  // within SRC and OUT
  Recipe recipe = Recipe::Copy;
  std::string how;  // the recipe with its settings, as the state records it
  std::uint64_t sourceBytes = 0;
  std::int64_t sourceTime = 0;
  // Filled by the job, or taken from the state when it is up to date.
  bool done = false, kept = false;
  std::uint64_t outputBytes = 0;
  std::string hash, what, problem;
};

std::int64_t fileTime(const fs::path& p) {
  std::error_code ec;
  return static_cast<std::int64_t>(fs::last_write_time(p, ec).time_since_epoch().count());
}

std::string readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The state's lines by output: source, bytes, time, how, output bytes, hash, what.
std::map<std::string, std::vector<std::string>> readState(const fs::path& file) {
  std::map<std::string, std::vector<std::string>> state;
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line != kStateHeading) return state;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    for (std::size_t at = 0;;) {
      const auto tab = line.find('\t', at);
      f.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (f.size() == 8) state[f[0]] = std::vector<std::string>(f.begin() + 1, f.end());
  }
  return state;
}

// What describe() said of a file, back into a manifest's entry; false for anything else (a
// damaged state file's).
bool parseWhat(std::string_view what, ManifestEntry* e) {
  const auto number = [](std::string_view t, auto* v) {
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *v);
    return !t.empty() && ec == std::errc{} && end == t.data() + t.size() && *v > 0;
  };
  if (what == "-") return true;
  if (what.ends_with("ms")) return number(what.substr(0, what.size() - 2), &e->lengthMs);
  const auto x = what.find('x');
  return x != what.npos && number(what.substr(0, x), &e->width) &&
         number(what.substr(x + 1), &e->height);
}

bool writeFileAtomically(const fs::path& file, std::string_view bytes, std::string* why) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const fs::path temporary = file.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      *why = "cannot write " + temporary.string();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    *why = "cannot write " + file.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// What the packed file is, read back with the players' readers.
std::optional<std::string> describe(const std::string& name, std::string_view bytes,
                                    std::string* what) {
  MemoryBytes source(bytes);
  const std::string ext = fs::path(name).extension().string();
  if (ext == ".webp" || ext == ".png") {
    PictureInfo info;
    if (auto problem = inspectPicture(source, &info)) return problem;
    *what = std::to_string(info.width) + "x" + std::to_string(info.height);
  } else if (ext == ".ogg" || ext == ".wav") {
    SoundInfo info;
    if (auto problem = inspectSound(source, &info)) return problem;
    *what = std::to_string(info.lengthMs()) + "ms";
  } else {
    *what = "-";
  }
  return std::nullopt;
}

void runJob(const fs::path& source, const fs::path& output, const PackOptions& options, Job& job) {
  std::string bytes, packed;
  const fs::path from = source / job.source;
  std::optional<std::string> problem;
  switch (job.recipe) {
    case Recipe::Copy:
      bytes = readWhole(from);
      packed = std::move(bytes);
      break;
    case Recipe::Webp: {
      problem = readPictureFile(from, &bytes);
      Pixels pixels;
      if (!problem) problem = decodePng(bytes, &pixels);
      if (!problem) problem = encodeWebp(pixels, options.quality, &packed);
      break;
    }
    case Recipe::Vorbis: {
      std::vector<float> samples;
      SoundInfo info;
      problem = readSoundFile(from, &bytes);
      if (!problem) problem = decodeWav(bytes, &samples, &info);
      if (!problem)
        problem = encodeOggVorbis(samples, info.channels, info.rate, kVorbisQuality, &packed);
      break;
    }
  }
  if (!problem) problem = describe(job.output, packed, &job.what);
  std::string why;
  if (!problem && !writeFileAtomically(output / job.output, packed, &why)) problem = why;
  if (problem) {
    job.problem = job.source + ": " + *problem;
    return;
  }
  job.outputBytes = packed.size();
  job.hash = sha256Hex(packed);
  job.done = true;
}

std::string files(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

int packArtPack(const SceneTable& table, const Presentation& presentation, const fs::path& source,
                const fs::path& output, const PackOptions& options, std::ostream& out,
                std::ostream& err) {
  const auto start = std::chrono::steady_clock::now();
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    err << "school-story: the art pack " << source.string() << " is not a folder\n";
    return 2;
  }
  const fs::path src = fs::weakly_canonical(source, ec), dst = fs::weakly_canonical(output, ec);
  const auto [s, d] = std::mismatch(src.begin(), src.end(), dst.begin(), dst.end());
  if (s == src.end() || d == dst.end()) {
    err << "school-story: pack writes into a folder of its own, neither inside the art pack nor "
           "holding it\n";
    return 2;
  }

  // The check first: a pack the players would refuse parts of is not shipped.
  const CheckResult story = checkStory(table, presentation);
  std::vector<Report> findings = checkArtPack(table, presentation, story.heldFrames, source);
  for (Report& r : checkLayoutCovers(table, story.heldFrames, source))
    findings.push_back(std::move(r));
  bool failed = false;
  for (const Report& r : findings) {
    if (r.kind.starts_with("manifest-")) continue;  // the manifest is written afresh
    out << (source / r.file).string();
    if (r.line) out << ':' << r.line;
    out << ": " << (r.error ? "error" : "warning") << ": " << r.kind << ": " << r.message << '\n';
    failed = failed || r.error;
  }
  if (failed) {
    err << "school-story: the art pack has errors; nothing is packed\n";
    return 1;
  }

  // One job per file the players read: the first of a picture's or a sound's files they find.
  const std::string lossy = options.quality ? "webp-q" + std::to_string(*options.quality) : "";
  std::vector<Job> jobs;
  std::size_t leftOut = 0;
  for (const PackFile& f : scanPack(source)) {
    if (!f.regular || f.kind == PackFileKind::Manifest || f.kind == PackFileKind::Unknown) {
      if (f.kind != PackFileKind::Manifest) ++leftOut;
      continue;
    }
    Job job;
    job.source = f.name;
    job.output = f.name;
    const bool picture = f.kind == PackFileKind::FramePicture || f.kind == PackFileKind::AdPicture;
    if (picture) {
      const auto drawn = findPictureFile(source, f.name);
      if (!drawn || drawn->filename() != fs::path(f.name).filename()) continue;
      if (f.picture->format == PictureFormat::Png) {
        job.recipe = Recipe::Webp;
        job.how = options.quality ? lossy : "webp-lossless";
        job.output = fs::path(f.name).replace_extension(".webp").generic_string();
      }
    } else if (f.kind == PackFileKind::Sound) {
      const auto first = findSoundFile(source / kSoundsFolder, f.stem);
      if (!first || first->filename() != fs::path(f.name).filename()) continue;
      if (f.sound->format == SoundFormat::Wav) {
        job.recipe = Recipe::Vorbis;
        job.how = "vorbis-" + std::to_string(kVorbisQuality).substr(0, 3);
        job.output = fs::path(f.name).replace_extension(".ogg").generic_string();
      }
    }
    if (job.recipe == Recipe::Copy) job.how = "copy";
    job.sourceBytes = f.bytes;
    job.sourceTime = fileTime(source / f.name);
    jobs.push_back(std::move(job));
  }

  // What an earlier pack made from the same file in the same way is kept.
  fs::create_directories(output, ec);
  const auto state = readState(output / kStateFile);
  std::vector<Job*> work;
  std::uint64_t bytesIn = 0;
  for (Job& job : jobs) {
    bytesIn += job.sourceBytes;
    const auto it = state.find(job.output);
    const std::vector<std::string>* was = it == state.end() ? nullptr : &it->second;
    ManifestEntry check;
    const std::uintmax_t bytes = fs::file_size(output / job.output, ec);
    if (was && (*was)[0] == job.source && (*was)[1] == std::to_string(job.sourceBytes) &&
        (*was)[2] == std::to_string(job.sourceTime) && (*was)[3] == job.how && !ec &&
        (*was)[4] == std::to_string(bytes) && (*was)[5].size() == 64 &&
        (*was)[5].find_first_not_of("0123456789abcdef") == std::string::npos &&
        parseWhat((*was)[6], &check)) {
      job.kept = job.done = true;
      job.outputBytes = bytes;
      job.hash = (*was)[5];
      job.what = (*was)[6];
      continue;
    }
    work.push_back(&job);
  }

  const unsigned cores = options.threads ? options.threads : std::thread::hardware_concurrency();
  const unsigned threads =
      std::max(1u, std::min<unsigned>(cores ? cores : 1, static_cast<unsigned>(work.size())));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads && !work.empty(); ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < work.size();)
        runJob(source, output, options, *work[i]);
    });
  for (std::thread& w : workers) w.join();

  // Outputs an earlier pack made that this one does not: a picture since removed, say.
  std::map<std::string, const Job*> byOutput;
  for (const Job& job : jobs) byOutput[job.output] = &job;
  std::size_t removed = 0;
  for (const auto& [name, line] : state)
    if (!byOutput.contains(name) && fs::remove(output / name, ec)) ++removed;

  std::size_t problems = 0;
  for (const Job& job : jobs)
    if (!job.problem.empty() && problems++ < 20) err << "school-story: " << job.problem << '\n';
  const auto uses = cueFrames(table);
  PackManifest manifest;
  std::string stateText = std::string(kStateHeading) + "\n";
  std::uint64_t bytesOut = 0;
  for (const auto& [name, job] : byOutput) {
    if (!job->done) continue;
    ManifestEntry e;
    e.name = name;
    e.bytes = job->outputBytes;
    e.hash = job->hash;
    parseWhat(job->what, &e);
    if (const auto frame = frameOfPicture(name); frame && name.starts_with("frames/"))
      e.frames = {*frame};
    if (name.starts_with("sounds/"))
      if (const auto u = uses.find(fs::path(name).stem().string()); u != uses.end())
        e.frames = u->second;
    bytesOut += e.bytes;
    manifest.entries.push_back(std::move(e));
    stateText += name + '\t' + job->source + '\t' + std::to_string(job->sourceBytes) + '\t' +
                 std::to_string(job->sourceTime) + '\t' + job->how + '\t' +
                 std::to_string(job->outputBytes) + '\t' + job->hash + '\t' + job->what + '\n';
  }
  const std::string manifestText = manifest.text();
  std::string why;
  bool wrote = true;
  if (readWhole(output / kManifestFile) != manifestText)
    wrote = writeFileAtomically(output / kManifestFile, manifestText, &why);
  if (wrote && readWhole(output / kStateFile) != stateText)
    wrote = writeFileAtomically(output / kStateFile, stateText, &why);
  if (!wrote) err << "school-story: " << why << '\n';

  const std::size_t written = work.size() - problems;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  if (work.empty() && removed == 0) {
    out << "packed " << output.string() << ": nothing to do, all " << jobs.size()
        << " files are as packed before (" << time << ")\n";
  } else {
    out << "packed " << source.string() << " into " << output.string() << ": " << files(written)
        << " written, " << (jobs.size() - work.size()) << " unchanged, " << removed << " removed; "
        << megabytes(bytesIn) << " -> " << megabytes(bytesOut) << "; " << time << " on " << threads
        << (threads == 1 ? " core" : " cores") << '\n';
  }
  if (leftOut)
    out << leftOut << (leftOut == 1 ? " file is" : " files are")
        << " none of the pack's and left out\n";
  return problems || !wrote ? 1 : 0;
}

int listPackFiles(const fs::path& pack, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!fs::is_directory(pack, ec)) {
    err << "school-story: the art pack " << pack.string() << " is not a folder\n";
    return 2;
  }
  for (const PackFile& f : scanPack(pack)) {
    if (f.kind == PackFileKind::Unknown) continue;  // no player asks for it
    if (f.problem.empty()) {
      out << f.name << '\n';
    } else {
      err << "school-story: " << (pack / f.name).string() << ": refused: " << f.problem << '\n';
    }
  }
  return 0;
}

}  // namespace story

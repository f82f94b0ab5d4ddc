// The art pack against the story: frame pictures and ad pictures by their PNG headers, the
// layout file line by line, and the sounds by their WAV or Ogg headers (length only: the player
// decodes them, the check needs nothing but how long each one lasts).
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "player/placement.h"
#include "shell/app_services.h"
#include "tools/check.h"
#include "tools/png_header.h"

namespace story {

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

std::uint64_t le64(const std::string& s, std::size_t at) {
  return std::uint64_t{le32(s, at + 4)} << 32 | le32(s, at);
}

// How long a WAV or Ogg (Vorbis or Opus) file plays, in milliseconds; nothing if unreadable.
std::optional<double> soundLength(const fs::path& file, std::string* why) {
  const std::string data = readAll(file);
  if (data.size() >= 12 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "WAVE") == 0) {
    std::uint32_t byteRate = 0;
    for (std::size_t at = 12; at + 8 <= data.size();) {
      const std::string id = data.substr(at, 4);
      const std::uint32_t size = le32(data, at + 4);
      if (id == "fmt " && size >= 16 && at + 24 <= data.size()) byteRate = le32(data, at + 16);
      if (id == "data") {
        if (byteRate == 0) break;
        const std::uint64_t bytes = std::min<std::uint64_t>(size, data.size() - at - 8);
        return 1000.0 * static_cast<double>(bytes) / byteRate;
      }
      at += 8 + size + (size & 1);
    }
    *why = "is a WAV file without a format and data to play";
    return std::nullopt;
  }
  if (data.size() >= 27 && data.compare(0, 4, "OggS") == 0) {
    const std::size_t segments = static_cast<unsigned char>(data[26]);
    const std::size_t packet = 27 + segments;
    std::uint32_t rate = 0;
    std::uint64_t skip = 0;
    if (data.size() >= packet + 16 && data.compare(packet, 7, "\x01vorbis") == 0) {
      rate = le32(data, packet + 12);
    } else if (data.size() >= packet + 12 && data.compare(packet, 8, "OpusHead") == 0) {
      rate = 48000;
      skip = static_cast<unsigned char>(data[packet + 10]) |
             static_cast<unsigned>(static_cast<unsigned char>(data[packet + 11])) << 8;
    }
    const std::size_t last = data.rfind("OggS");
    if (rate == 0 || last == std::string::npos || last + 14 > data.size()) {
      *why = "is an Ogg file with neither a Vorbis nor an Opus stream";
      return std::nullopt;
    }
    const std::uint64_t granule = le64(data, last + 6);
    if (granule == ~std::uint64_t{0} || granule < skip) {
      *why = "is an Ogg file whose last page gives no length";
      return std::nullopt;
    }
    return 1000.0 * static_cast<double>(granule - skip) / rate;
  }
  *why = data.empty() ? "is empty" : "is neither a WAV nor an Ogg file";
  return std::nullopt;
}

std::optional<int> parseInt(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct LayoutLine {
  std::uint32_t line = 0;
  Frame first = 0, last = 0;  // 0, 0: every frame
  std::string name;
  Rect rect;
};

class CollectWarnings final : public Warnings {
 public:
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

class PackChecker {
 public:
  PackChecker(const SceneTable& table, const std::vector<Frame>& held, const fs::path& pack)
      : table_(table), held_(held), pack_(pack) {}

  std::vector<Report> run() {
    pictures();
    layout();
    sounds();
    ad("ads/banner.png", kPictureWidth, kBannerHeight);
    ad("ads/interstitial.png", kPictureWidth, kPictureHeight);
    return std::move(reports_);
  }

 private:
  void add(std::string file, std::uint32_t line, bool error, const char* kind,
           std::string message) {
    reports_.push_back({std::move(file), line, error, kind, std::move(message)});
  }

  static std::string size(PictureSize s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

  void pictures() {
    const fs::path folder = pack_ / "frames";
    std::set<Frame> have;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string name = "frames/" + file.filename().string();
      const std::string stem = file.stem().string();
      const auto frame = parseInt(stem);
      if (file.extension() != ".png" || stem.size() < 4 || !frame || *frame < 1) {
        add(name, 0, false, "picture-name", "is not named as a frame's picture (frames/NNNN.png)");
        continue;
      }
      have.insert(*frame);
      std::string why;
      const auto s = readPngSize(file, &why);
      if (!s) {
        add(name, 0, true, "picture-unreadable", why);
        continue;
      }
      if (static_cast<long>(s->w) * kPictureHeight != static_cast<long>(s->h) * kPictureWidth) {
        add(name, 0, true, "picture-shape",
            "is " + size(*s) + ", not the 9:16 shape of a 540x960 frame");
      } else if (s->w != kPictureWidth) {
        add(name, 0, false, "picture-size", "is " + size(*s) + ", not 540x960 (it is scaled)");
      }
    }
    if (have.empty()) return;
    const auto shown = [&](std::size_t i) { return have.contains(held_[i]); };
    for (std::size_t i = 1; i + 1 < held_.size(); ++i) {
      if (shown(i) || !shown(i - 1) || !shown(i + 1)) continue;
      char name[32];
      std::snprintf(name, sizeof name, "frames/%04d.png", static_cast<int>(held_[i]));
      add(name, 0, false, "picture-missing",
          "frame " + std::to_string(held_[i]) + " is shown but has no picture, while frames " +
              std::to_string(held_[i - 1]) + " and " + std::to_string(held_[i + 1]) +
              " beside it have one");
    }
  }

  void layout() {
    const fs::path file = pack_ / "layout.txt";
    if (!fs::exists(file)) return;
    const std::string text = readAll(file);
    CollectWarnings warnings;
    LayoutFile::parse(text, "layout.txt", warnings);
    std::set<std::uint32_t> bad;
    for (const std::string& w : warnings.lines) {
      // "layout.txt:LINE: why; line ignored"
      const std::size_t colon = w.find(':', 11);
      const std::uint32_t line = static_cast<std::uint32_t>(std::stoul(w.substr(11, colon - 11)));
      bad.insert(line);
      add("layout.txt", line, true, "layout-unparsable", w.substr(colon + 2));
    }
    std::vector<LayoutLine> lines;
    std::istringstream in(text);
    std::string raw;
    for (std::uint32_t n = 1; std::getline(in, raw); ++n) {
      if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
      std::istringstream words(raw);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (w.empty() || bad.contains(n)) continue;
      LayoutLine l;
      l.line = n;
      std::size_t at = 0;
      if (w.size() == 6) {
        const auto dash = w[0].find('-');
        l.first = *parseInt(w[0].substr(0, dash));
        l.last = dash == std::string::npos ? l.first : *parseInt(w[0].substr(dash + 1));
        at = 1;
      }
      l.name = w[at];
      l.rect = {*parseInt(w[at + 1]), *parseInt(w[at + 2]), *parseInt(w[at + 3]),
                *parseInt(w[at + 4])};
      lines.push_back(l);
    }
    const Frame lastFrame = table_.lastFrame();
    for (const LayoutLine& l : lines) {
      const Rect& r = l.rect;
      if (r.x < 0 || r.y < 0 || r.x + r.w > kPictureWidth || r.y + r.h > kPictureHeight)
        add("layout.txt", l.line, false, "layout-outside",
            l.name + " lies outside the 540x960 picture");
      const auto control = table_.controls().find(l.name);
      const Frame first = l.first ? l.first : 1, last = l.first ? l.last : lastFrame;
      bool onStage = false;
      for (Frame f = first; control && f <= std::min(last, lastFrame) && !onStage; ++f)
        onStage = table_.onStage(f, *control);
      if (!onStage)
        add("layout.txt", l.line, false, "layout-off-stage",
            l.name + (control ? " is never on stage on " : " is no control of the story, on ") +
                (l.first ? "frames " + std::to_string(first) + "-" + std::to_string(last)
                         : std::string("any frame")));
    }
    // The line that places a control on a frame: a line for the frame wins over one for all.
    const auto lineFor = [&](std::string_view name, Frame f) -> const LayoutLine* {
      const LayoutLine* every = nullptr;
      for (const LayoutLine& l : lines) {
        if (l.name != name) continue;
        if (l.first == 0) every = &l;
        if (l.first && f >= l.first && f <= l.last) return &l;
      }
      return every;
    };
    std::set<std::pair<std::uint32_t, std::uint32_t>> told;
    for (Frame f = 1; f <= lastFrame && !lines.empty(); ++f) {
      std::vector<std::pair<ControlId, const LayoutLine*>> placed;
      for (ControlId c : table_.stage(f))
        if (const LayoutLine* l = lineFor(table_.controls().name(c), f)) placed.push_back({c, l});
      for (std::size_t i = 0; i < placed.size(); ++i)
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
          const LayoutLine& a = *placed[i].second;
          const LayoutLine& b = *placed[j].second;
          if (!overlaps(a.rect, b.rect)) continue;
          const auto [early, late] = a.line < b.line ? std::pair{&a, &b} : std::pair{&b, &a};
          if (!told.insert({early->line, late->line}).second) continue;
          add("layout.txt", late->line, false, "layout-overlap",
              late->name + " overlaps " + early->name + " (line " + std::to_string(early->line) +
                  ") on frame " + std::to_string(f));
        }
    }
  }

  void sounds() {
    for (std::size_t a = 0; a < table_.assets().size(); ++a) {
      const std::string& asset = table_.assets().name(static_cast<NameId>(a));
      for (const char* ext : {".ogg", ".wav"}) {
        const fs::path file = pack_ / "sounds" / (asset + ext);
        if (!fs::exists(file)) continue;
        const std::string name = "sounds/" + asset + ext;
        std::string why;
        const auto length = soundLength(file, &why);
        if (!length) {
          add(name, 0, true, "sound-unreadable", why);
          break;
        }
        for (const SceneRecord& record : table_.records())
          for (const EntryAction& e : record.entry)
            if (e.kind == EntryKind::Cue && e.cue.asset == a && e.cue.startMs > 0 &&
                *length < e.cue.startMs + 1000.0) {
              char text[200];
              std::snprintf(text, sizeof text,
                            "lasts %.1f s, but frame %d's cue (%s:%u) starts it %.1f s in",
                            *length / 1000, static_cast<int>(record.frame),
                            table_.files()[record.where.file].c_str(), record.where.line,
                            e.cue.startMs / 1000.0);
              add(name, 0, false, "sound-too-short", text);
            }
        break;  // the player takes the first it finds
      }
    }
  }

  void ad(const char* name, int w, int h) {
    const fs::path file = pack_ / name;
    if (!fs::exists(file)) return;
    std::string why;
    const auto s = readPngSize(file, &why);
    if (!s) {
      add(name, 0, true, "ad-unreadable", why);
      return;
    }
    const double want = static_cast<double>(w) / h, got = static_cast<double>(s->w) / s->h;
    if (std::abs(got / want - 1) > 0.02)
      add(name, 0, true, "ad-shape",
          "is " + size(*s) + ", not the shape of " + std::to_string(w) + "x" + std::to_string(h));
  }

  const SceneTable& table_;
  const std::vector<Frame>& held_;
  fs::path pack_;
  std::vector<Report> reports_;
};

}  // namespace

std::vector<Report> checkArtPack(const SceneTable& table, const Presentation&,
                                 const std::vector<Frame>& heldFrames, const fs::path& pack) {
  return PackChecker(table, heldFrames, pack).run();
}

}  // namespace story

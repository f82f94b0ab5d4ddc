// The manifest's lines, written and read by hand: tab-separated fields, frames as runs.
#include "artpack/manifest.h"

#include <algorithm>
#include <charconv>

namespace story {

namespace {

template <typename Number>
std::optional<Number> number(std::string_view s) {
  Number v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string framesText(const std::vector<Frame>& frames) {
  if (frames.empty()) return "-";
  std::string out;
  for (std::size_t i = 0; i < frames.size();) {
    std::size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(frames[i]);
    if (j > i) out += '-' + std::to_string(frames[j]);
    i = j + 1;
  }
  return out;
}

// A pack's frames number a few thousand; a manifest listing more is no manifest of a pack.
constexpr std::size_t kMaxListedFrames = 1'000'000;

std::optional<std::vector<Frame>> parseFrames(std::string_view s, std::size_t* listed) {
  std::vector<Frame> frames;
  if (s == "-") return frames;
  while (!s.empty()) {
    const auto comma = s.find(',');
    const std::string_view run = s.substr(0, comma);
    s = comma == std::string_view::npos ? "" : s.substr(comma + 1);
    const auto dash = run.find('-');
    const auto first = number<Frame>(run.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : number<Frame>(run.substr(dash + 1));
    if (!first || !last || *first < 1 || *last < *first ||
        static_cast<std::size_t>(*last - *first) >= kMaxListedFrames - *listed)
      return std::nullopt;
    *listed += static_cast<std::size_t>(*last - *first) + 1;
    for (Frame f = *first; f <= *last; ++f) frames.push_back(f);
  }
  return frames;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto tab = line.find('\t');
    out.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line = line.substr(tab + 1);
  }
}

}  // namespace

const ManifestEntry* PackManifest::find(std::string_view name) const {
  const auto it =
      std::lower_bound(entries.begin(), entries.end(), name,
                       [](const ManifestEntry& e, std::string_view n) { return e.name < n; });
  return it != entries.end() && it->name == name ? &*it : nullptr;
}

std::string PackManifest::text() const {
  std::string out(kManifestHeading);
  out += '\n';
  for (const ManifestEntry& e : entries) {
    std::string what = "-";
    if (e.width > 0) what = std::to_string(e.width) + "x" + std::to_string(e.height);
    if (e.lengthMs >= 0) what = std::to_string(e.lengthMs) + "ms";
    out += e.name + '\t' + std::to_string(e.bytes) + '\t' + e.hash + '\t' + what + '\t' +
           framesText(e.frames) + '\n';
  }
  return out;
}

std::optional<PackManifest> PackManifest::parse(std::string_view text, std::string* why) {
  PackManifest manifest;
  std::uint32_t lineNo = 0;
  std::size_t listed = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    const auto fail = [&](const char* what) {
      *why = "line " + std::to_string(lineNo) + ": " + what;
      return std::nullopt;
    };
    if (lineNo == 1) {
      if (line != kManifestHeading) return fail("not a manifest of this format");
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string_view> f = fields(line);
    if (f.size() != 5) return fail("expected five fields separated by tabs");
    ManifestEntry e;
    e.name = f[0];
    const auto bytes = number<std::uint64_t>(f[1]);
    if (e.name.empty() || !bytes) return fail("expected a file's name and its bytes");
    e.bytes = *bytes;
    if (f[2].size() != 64 || f[2].find_first_not_of("0123456789abcdef") != std::string_view::npos)
      return fail("expected a SHA-256 of 64 hex digits");
    e.hash = f[2];
    const std::string_view what = f[3];
    if (what.ends_with("ms")) {
      const auto ms = number<std::int64_t>(what.substr(0, what.size() - 2));
      if (!ms || *ms < 0) return fail("expected a sound's length as NNNms");
      e.lengthMs = *ms;
    } else if (const auto x = what.find('x'); x != std::string_view::npos) {
      const auto w = number<int>(what.substr(0, x)), h = number<int>(what.substr(x + 1));
      if (!w || !h || *w < 1 || *h < 1) return fail("expected a picture's size as WxH");
      e.width = *w;
      e.height = *h;
    } else if (what != "-") {
      return fail("expected a picture's size, a sound's length or -");
    }
    auto frames = parseFrames(f[4], &listed);
    if (!frames) return fail("expected frames as N, FIRST-LAST or -, separated by commas");
    e.frames = std::move(*frames);
    if (!manifest.entries.empty() && manifest.entries.back().name >= e.name)
      return fail("the files are not in order of their names");
    manifest.entries.push_back(std::move(e));
  }
  if (lineNo == 0) {
    *why = "empty";
    return std::nullopt;
  }
  return manifest;
}

std::map<std::string, std::vector<Frame>, std::less<>> cueFrames(const SceneTable& table) {
  std::map<std::string, std::vector<Frame>, std::less<>> frames;
  for (const SceneRecord& record : table.records())
    for (const EntryAction& e : record.entry)
      if (e.kind == EntryKind::Cue) {
        auto& list = frames[table.assets().name(e.cue.asset)];
        if (list.empty() || list.back() != record.frame) list.push_back(record.frame);
      }
  for (auto& [asset, list] : frames) std::sort(list.begin(), list.end());
  return frames;
}

}  // namespace story

// A name counts as known when the story binds it on two frames or more, or the presentation
// names it on a line of its own or by a pattern other than the catch-all `*`: a typo is bound
// once and falls to the catch-all, so it is compared only with known names.
#include "tools/name_check.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "artpack/layout_file.h"
#include "player/placement.h"
#include "player/sound_synth.h"
#include "shell/app_services.h"

namespace story {

namespace fs = std::filesystem;

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Optimal string alignment: Levenshtein with a swap of neighbouring letters as one edit.
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

std::optional<std::string> nearestName(std::string_view name,
                                       const std::vector<std::string>& known) {
  const std::size_t limit = name.size() > 4 ? 2 : 1;
  std::optional<std::string> best;
  std::size_t bestDistance = limit + 1;
  for (const std::string& k : known) {
    if (k == name) continue;
    const std::size_t d = editDistance(name, k);
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  return best;
}

namespace {

std::string backticked(std::string_view name) {
  return "`" + std::string(name) + "`";
}

std::string list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

class NameChecker {
 public:
  NameChecker(const SceneTable& table, const Presentation& presentation,
              const std::optional<fs::path>& pack, const std::vector<std::string>& links)
      : table_(table), presentation_(presentation), pack_(pack), links_(links) {}

  std::vector<Report> run() {
    controls();
    assets();
    linksOpened();
    return std::move(reports_);
  }

 private:
  std::string file(SourceLine where) const { return table_.files()[where.file]; }

  void controls() {
    std::map<ControlId, std::vector<SourceLine>> bound;
    for (const SceneRecord& record : table_.records())
      for (const Binding& b : record.bindings) {
        auto& rows = bound[b.control];
        if (rows.empty() || rows.back().line != record.where.line ||
            rows.back().file != record.where.file)
          rows.push_back(record.where);
      }
    // The catch-all's facts: what a name no line of its own covers gets.
    const ControlFacts& fallback = presentation_.control("");
    const auto covered = [&](const std::string& name) {
      return !(presentation_.control(name) == fallback);
    };
    std::vector<std::string> known;
    for (const auto& [control, rows] : bound) {
      const std::string& name = table_.controls().name(control);
      if (rows.size() > 1 || covered(name)) known.push_back(name);
    }
    for (const auto& [control, rows] : bound) {
      const std::string& name = table_.controls().name(control);
      if (std::count(known.begin(), known.end(), name)) continue;
      const auto meant = nearestName(name, known);
      if (!meant) continue;
      reports_.push_back(
          {file(rows.front()), rows.front().line, true, "unknown-control",
           "control " + name + " is bound nowhere else and no presentation line names it: did " +
               "you mean " + backticked(*meant) + "? (if it is a new control, name it on a " +
               "`control` line of the presentation)"});
    }
  }

  bool packHas(const std::string& asset) const {
    if (!pack_) return false;
    std::error_code ec;
    for (const char* ext : {".ogg", ".wav"})
      if (fs::is_regular_file(*pack_ / "sounds" / (asset + ext), ec)) return true;
    return false;
  }

  void assets() {
    std::vector<std::string> known(kSoundAssets.begin(), kSoundAssets.end());
    std::set<NameId> told;
    for (const SceneRecord& record : table_.records())
      for (const EntryAction& e : record.entry) {
        if (e.kind != EntryKind::Cue) continue;
        const std::string& asset = table_.assets().name(e.cue.asset);
        if (synthesisedLengthMs(asset) > 0 || packHas(asset) || !told.insert(e.cue.asset).second)
          continue;
        const auto meant = nearestName(asset, known);
        std::string message = "cue " + asset + ": no sound of that name";
        if (meant) message += ": did you mean " + backticked(*meant) + "?";
        message += pack_ ? " (the art pack has no sounds/" + asset + ".ogg or .wav"
                         : std::string(" (no art pack was given with --assets");
        message += "; the generated sounds are " + list(known) + ")";
        reports_.push_back(
            {file(record.where), record.where.line, true, "unknown-asset", std::move(message)});
      }
  }

  void linksOpened() {
    std::set<std::int32_t> told;
    for (const SceneRecord& record : table_.records())
      for (const Binding& b : record.bindings)
        for (const ControlAction& a : b.actions) {
          if (a.kind != ControlKind::Open) continue;
          const std::string& link = table_.links().name(static_cast<NameId>(a.arg));
          if (std::count(links_.begin(), links_.end(), link) || !told.insert(a.arg).second)
            continue;
          // The links are named NAMELink: a slip is often in the NAME alone ("facebok").
          std::optional<std::string> meant = nearestName(link, links_);
          for (const std::string& known : links_)
            if (!meant && known.ends_with("Link") &&
                nearestName(link, {known.substr(0, known.size() - 4)}))
              meant = known;
          std::string message = "open " + link + ": no link of that name has a host";
          if (meant) message += ": did you mean " + backticked(*meant) + "?";
          message += " (the links are " + list(links_) + ")";
          reports_.push_back(
              {file(record.where), record.where.line, true, "unknown-link", std::move(message)});
        }
  }

  const SceneTable& table_;
  const Presentation& presentation_;
  const std::optional<fs::path>& pack_;
  const std::vector<std::string>& links_;
  std::vector<Report> reports_;
};

class DropWarnings final : public Warnings {
 public:
  void warn(std::string_view) override {}  // the pack check reports the layout's bad lines
};

}  // namespace

std::vector<Report> checkNames(const SceneTable& table, const Presentation& presentation,
                               const std::optional<fs::path>& pack,
                               const std::vector<std::string>& links) {
  return NameChecker(table, presentation, pack, links).run();
}

std::vector<Report> checkLayoutCovers(const SceneTable& table, const std::vector<Frame>& heldFrames,
                                      const fs::path& pack) {
  std::error_code ec;
  const fs::path file = pack / "layout.txt";
  if (!fs::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  DropWarnings warnings;
  const LayoutFile layout = LayoutFile::parse(text, "layout.txt", warnings);
  std::map<ControlId, std::vector<Frame>> missing;
  for (Frame f : heldFrames) {
    char picture[32];
    std::snprintf(picture, sizeof picture, "frames/%04d.png", static_cast<int>(f));
    if (!fs::is_regular_file(pack / picture, ec)) continue;
    for (ControlId c : table.stage(f))
      if (!layout.find(table.controls().name(c), f)) missing[c].push_back(f);
  }
  std::vector<Report> reports;
  for (const auto& [control, frames] : missing) {
    const std::string& name = table.controls().name(control);
    std::string shown;
    for (std::size_t i = 0; i < frames.size() && i < 6; ++i)
      shown += (shown.empty() ? "" : ", ") + std::to_string(frames[i]);
    if (frames.size() > 6) shown += ", ... (" + std::to_string(frames.size()) + " frames)";
    reports.push_back(
        {"layout.txt", 0, false, "no-rectangle",
         name + " is on stage on frame" + (frames.size() > 1 ? "s " : " ") + shown +
             (frames.size() > 1 ? ", which have pictures," : ", which has a picture,") +
             " but no line gives it a rectangle: the player puts it " +
             "where its role goes; add \"" + std::to_string(frames.front()) + " " + name +
             " X Y W H\" (or \"" + name + " X Y W H\" for every frame)"});
  }
  return reports;
}

}  // namespace story

// The art pack against the story, read through the pack's own readers (artpack/): each file as
// the players take it (their limits, their header checks), then the frames' pictures against
// the frames shown, the layout file's lines against the controls on stage, the sounds' lengths
// against their cues, the ads' shapes, and the manifest against the files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "artpack/layout_file.h"
#include "artpack/limits.h"
#include "artpack/manifest.h"
#include "artpack/pack_files.h"
#include "artpack/pack_scan.h"
#include "player/placement.h"
#include "shell/app_services.h"
#include "tools/check.h"

namespace story {

namespace {

namespace fs = std::filesystem;

class NoWarnings final : public Warnings {
 public:
  void warn(std::string_view) override {}
};

bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string sizeText(const PictureInfo& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height);
}

class PackChecker {
 public:
  PackChecker(const SceneTable& table, const std::vector<Frame>& held, const fs::path& pack)
      : table_(table), held_(held), pack_(pack), files_(scanPack(pack)) {}

  std::vector<Report> run() {
    for (const PackFile& f : files_) {
      if (!f.regular) add(f.name, 0, false, "file-not-regular", f.problem + "; it is not read");
      byName_[f.name] = &f;
    }
    pictures();
    layout();
    sounds();
    ad("banner", kPictureWidth, kBannerHeight);
    ad("interstitial", kPictureWidth, kPictureHeight);
    manifest();
    return std::move(reports_);
  }

 private:
  void add(std::string file, std::uint32_t line, bool error, const char* kind,
           std::string message) {
    reports_.push_back({std::move(file), line, error, kind, std::move(message)});
  }

  void pictures() {
    std::set<Frame> have;
    for (const PackFile& f : files_) {
      if (!f.name.starts_with(std::string(kFramesFolder) + "/") || !f.regular) continue;
      if (f.kind != PackFileKind::FramePicture) {
        add(f.name, 0, false, "picture-name",
            "is not named as a frame's picture (frames/NNNN.png or frames/NNNN.webp)");
        continue;
      }
      // Of two pictures of one frame the players draw the first they look for.
      const auto drawn = findPictureFile(pack_, framePictureName(f.frame));
      if (drawn && drawn->filename() != fs::path(f.name).filename()) {
        add(f.name, 0, false, "picture-twice",
            "is a second picture of frame " + std::to_string(f.frame) + "; the players draw " +
                drawn->filename().string() + " and never this one");
        continue;
      }
      have.insert(f.frame);
      if (!f.picture) {
        add(f.name, 0, true, "picture-unreadable", f.problem);
        continue;
      }
      const PictureInfo& p = *f.picture;
      if (static_cast<long>(p.width) * kPictureHeight !=
          static_cast<long>(p.height) * kPictureWidth) {
        add(f.name, 0, true, "picture-shape",
            "is " + sizeText(p) + ", not the 9:16 shape of a 540x960 frame");
      } else if (p.width != kPictureWidth) {
        add(f.name, 0, false, "picture-size", "is " + sizeText(p) + ", not 540x960 (it is scaled)");
      }
    }
    if (have.empty()) return;
    const auto shown = [&](std::size_t i) { return have.contains(held_[i]); };
    for (std::size_t i = 1; i + 1 < held_.size(); ++i) {
      if (shown(i) || !shown(i - 1) || !shown(i + 1)) continue;
      add(framePictureName(held_[i]), 0, false, "picture-missing",
          "frame " + std::to_string(held_[i]) + " is shown but has no picture, while frames " +
              std::to_string(held_[i - 1]) + " and " + std::to_string(held_[i + 1]) +
              " beside it have one");
    }
  }

  void layout() {
    const auto it = byName_.find(std::string(kLayoutFile));
    if (it == byName_.end() || !it->second->regular) return;
    const std::string name(kLayoutFile);
    if (it->second->bytes > kMaxLayoutBytes) {
      add(name, 0, true, "layout-unreadable",
          "is larger than " + std::to_string(kMaxLayoutBytes / 1024) +
              " KB; the players ignore it");
      return;
    }
    NoWarnings quiet;
    const LayoutFile file = readLayoutFile(pack_, quiet);
    for (const LayoutFile::Problem& p : file.problems())
      add(name, p.line, true, "layout-unparsable", p.why + "; line ignored");
    const Frame lastFrame = table_.lastFrame();
    for (const LayoutFile::Line& l : file.lines()) {
      const Rect& r = l.rect;
      if (r.x < 0 || r.y < 0 || r.x + r.w > kPictureWidth || r.y + r.h > kPictureHeight)
        add(name, l.line, false, "layout-outside", l.name + " lies outside the 540x960 picture");
      const auto control = table_.controls().find(l.name);
      const Frame first = l.first ? l.first : 1, last = l.first ? l.last : lastFrame;
      bool onStage = false;
      for (Frame f = first; control && f <= std::min(last, lastFrame) && !onStage; ++f)
        onStage = table_.onStage(f, *control);
      if (!onStage)
        add(name, l.line, false, "layout-off-stage",
            l.name + (control ? " is never on stage on " : " is no control of the story, on ") +
                (l.first ? "frames " + std::to_string(first) + "-" + std::to_string(last)
                         : std::string("any frame")));
    }
    // The line that places a control on a frame: a line for the frame wins over one for all.
    const auto lineFor = [&](std::string_view control, Frame f) -> const LayoutFile::Line* {
      const LayoutFile::Line* every = nullptr;
      for (const LayoutFile::Line& l : file.lines()) {
        if (l.name != control) continue;
        if (l.first == 0) every = &l;
        if (l.first && f >= l.first && f <= l.last) return &l;
      }
      return every;
    };
    std::set<std::pair<std::uint32_t, std::uint32_t>> told;
    for (Frame f = 1; f <= lastFrame && !file.empty(); ++f) {
      std::vector<const LayoutFile::Line*> placed;
      for (ControlId c : table_.stage(f))
        if (const LayoutFile::Line* l = lineFor(table_.controls().name(c), f)) placed.push_back(l);
      for (std::size_t i = 0; i < placed.size(); ++i)
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
          const LayoutFile::Line& a = *placed[i];
          const LayoutFile::Line& b = *placed[j];
          if (!overlaps(a.rect, b.rect)) continue;
          const auto [early, late] = a.line < b.line ? std::pair{&a, &b} : std::pair{&b, &a};
          if (!told.insert({early->line, late->line}).second) continue;
          add(name, late->line, false, "layout-overlap",
              late->name + " overlaps " + early->name + " (line " + std::to_string(early->line) +
                  ") on frame " + std::to_string(f));
        }
    }
  }

  void sounds() {
    for (std::size_t a = 0; a < table_.assets().size(); ++a) {
      const std::string& asset = table_.assets().name(static_cast<NameId>(a));
      for (const std::string& name : soundFiles(asset)) {
        const auto it = byName_.find(name);
        if (it == byName_.end() || !it->second->regular) continue;
        const PackFile& f = *it->second;
        if (!f.sound) {
          add(name, 0, true, "sound-unreadable",
              f.problem + "; the players play the generated sound instead");
          break;
        }
        const double length = static_cast<double>(f.sound->lengthMs());
        for (const SceneRecord& record : table_.records())
          for (const EntryAction& e : record.entry)
            if (e.kind == EntryKind::Cue && e.cue.asset == a && e.cue.startMs > 0 &&
                length < e.cue.startMs + 1000.0) {
              char text[200];
              std::snprintf(text, sizeof text,
                            "lasts %.1f s, but frame %d's cue (%s:%u) starts it %.1f s in",
                            length / 1000, static_cast<int>(record.frame),
                            table_.files()[record.where.file].c_str(), record.where.line,
                            e.cue.startMs / 1000.0);
              add(name, 0, false, "sound-too-short", text);
            }
        break;  // the players take the first they find
      }
    }
  }

  void ad(const std::string& stem, int w, int h) {
    for (const std::string& name : pictureFiles(std::string(kAdsFolder) + "/" + stem)) {
      const auto it = byName_.find(name);
      if (it == byName_.end() || !it->second->regular) continue;
      const PackFile& f = *it->second;
      if (!f.picture) {
        add(name, 0, true, "ad-unreadable", f.problem);
        return;
      }
      const double want = static_cast<double>(w) / h;
      const double got = static_cast<double>(f.picture->width) / f.picture->height;
      if (std::abs(got / want - 1) > 0.02)
        add(name, 0, true, "ad-shape",
            "is " + sizeText(*f.picture) + ", not the shape of " + std::to_string(w) + "x" +
                std::to_string(h));
      return;  // the players take the first they find
    }
  }

  // A manifest that does not describe the files beside it would send a host after files that
  // are not there, or keep an old one in its cache.
  void manifest() {
    const auto it = byName_.find(std::string(kManifestFile));
    if (it == byName_.end() || !it->second->regular) return;
    const std::string name(kManifestFile);
    std::string why;
    std::optional<PackManifest> m;
    if (it->second->bytes > kMaxManifestBytes) {
      why = "larger than " + std::to_string(kMaxManifestBytes / (1024 * 1024)) + " MB";
    } else {
      std::ifstream in(pack_ / name, std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      m = PackManifest::parse(text, &why);
    }
    if (!m) {
      add(name, 0, true, "manifest-unreadable", why);
      return;
    }
    std::size_t stale = 0;
    std::string first;
    for (const ManifestEntry& e : m->entries) {
      const auto f = byName_.find(e.name);
      if (f == byName_.end() || f->second->bytes != e.bytes) {
        if (!stale++)
          first = e.name + (f == byName_.end() ? " is not in the pack" : " has changed");
      }
    }
    for (const PackFile& f : files_)
      if (f.regular && f.kind != PackFileKind::Manifest && !m->find(f.name))
        if (!stale++) first = f.name + " is not in the manifest";
    if (stale)
      add(name, 0, false, "manifest-stale",
          "does not describe the pack's files (" + std::to_string(stale) + " differ; " + first +
              "); pack the pack again");
  }

  const SceneTable& table_;
  const std::vector<Frame>& held_;
  fs::path pack_;
  std::vector<PackFile> files_;
  std::map<std::string, const PackFile*, std::less<>> byName_;
  std::vector<Report> reports_;
};

}  // namespace

std::vector<Report> checkArtPack(const SceneTable& table, const Presentation&,
                                 const std::vector<Frame>& heldFrames, const fs::path& pack) {
  return PackChecker(table, heldFrames, pack).run();
}

}  // namespace story

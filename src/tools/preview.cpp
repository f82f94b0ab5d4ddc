// The preview's feed for the window: every interval it asks the file watch, waits for the
// edits to settle, reloads, and hands the window a good story; the findings or the change notes
// are drawn over the picture and written on standard error.
#include "tools/preview.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "hosts/posix/sqlite_store.h"
#include "hosts/sdl/window.h"
#include "player/canvas.h"
#include "shell/stream_sinks.h"
#include "tools/file_watch.h"
#include "tools/preview_story.h"

namespace story {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLook{50};     // how often the files are looked at
constexpr std::chrono::milliseconds kSettle{120};  // quiet after the last change
constexpr std::chrono::milliseconds kNotes{6000};  // how long change notes stay up

// Lines of text wrapped to a width, in a box at a height of the picture.
void drawBox(Canvas& canvas, int y, bool fromBottom, Colour fill, const std::string& heading,
             const std::vector<std::string>& lines) {
  constexpr int kSize = 15, kLeft = 14, kWidth = kPictureWidth - 2 * kLeft - 16;
  std::vector<std::pair<std::string, bool>> wrapped{{heading, true}};
  for (const std::string& text : lines) {
    std::string row;
    std::size_t at = 0;
    while (at <= text.size()) {
      std::size_t space = text.find(' ', at);
      if (space == std::string::npos) space = text.size();
      const std::string word = text.substr(at, space - at);
      const std::string tried = row.empty() ? word : row + " " + word;
      if (!row.empty() && canvas.measure(tried, kSize, false).w > kWidth) {
        wrapped.push_back({row, false});
        row = word;
      } else {
        row = tried;
      }
      at = space + 1;
    }
    if (!row.empty()) wrapped.push_back({row, false});
    if (wrapped.size() > 24) break;  // the rest are in the terminal
  }
  const int lineH = kSize + 5, h = static_cast<int>(wrapped.size()) * lineH + 16;
  const int top = fromBottom ? y - h : y;
  canvas.roundedBox({kLeft - 6, top, kPictureWidth - 2 * (kLeft - 6), h}, 10, fill, 235);
  int ty = top + 8;
  for (const auto& [text, bold] : wrapped) {
    canvas.text(text, kLeft + 4, ty, kSize, 0xffffff, bold);
    ty += lineH;
  }
}

class PreviewFeed final : public StoryFeed {
 public:
  PreviewFeed(PreviewStory& story, FileWatch& watch) : story_(story), watch_(watch) {}

  std::chrono::milliseconds interval() const override { return kLook; }

  std::optional<Story> next(Frame frame, bool playing, bool* redraw) override {
    const auto now = Clock::now();
    if (notesUntil_ && now > *notesUntil_) {
      notes_.clear();
      notesUntil_.reset();
      *redraw = true;
    }
    if (watch_.changed()) changedAt_ = now;
    if (!changedAt_ || now - *changedAt_ < kSettle) return std::nullopt;
    changedAt_.reset();
    *redraw = true;
    if (!story_.reload()) {
      notes_.clear();
      std::cerr << "preview: the files have errors; the last good story plays on:\n";
      for (const std::string& f : story_.findings()) std::cerr << "  " << f << '\n';
      return std::nullopt;
    }
    const Frame at = story_.goOnAt(frame);
    notes_ = story_.changes(frame);
    notesUntil_ = now + kNotes;
    std::cerr << "preview: reloaded; going on at frame " << at << '\n';
    for (const std::string& n : notes_) std::cerr << "  " << n << '\n';
    const PreviewStory::Loaded& loaded = *story_.current();
    return Story{loaded.table(), *loaded.storyboard, at, playing && at == frame};
  }

  void drawOver(Canvas& canvas) override {
    if (!story_.findings().empty()) {
      drawBox(canvas, kBannerHeight + 8, false, 0x8b1a1a, "Errors: the last good story plays on",
              story_.findings());
    } else if (!notes_.empty()) {
      drawBox(canvas, kPictureHeight - 12, true, 0x1d3557, "Reloaded", notes_);
    }
  }

 private:
  PreviewStory& story_;
  FileWatch& watch_;
  std::optional<Clock::time_point> changedAt_;
  std::vector<std::string> notes_;
  std::optional<Clock::time_point> notesUntil_;
};

// A data folder of its own for the preview's checkpoints, removed at the end.
class ThrowawayFolder {
 public:
  ThrowawayFolder() {
    std::string pattern = (fs::temp_directory_path() / "school-story-preview-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ThrowawayFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::optional<std::string> sourceContent() {
#ifdef SCHOOL_STORY_SOURCE_DIR
  const fs::path content = fs::path(SCHOOL_STORY_SOURCE_DIR) / "src" / "content";
  std::error_code ec;
  if (fs::is_directory(content, ec)) return content.string();
#endif
  return std::nullopt;
}

}  // namespace

int runPreview(const PreviewRequest& request) {
  const std::optional<std::string> scenes = request.scenes ? request.scenes : sourceContent();
  if (!scenes) {
    std::cerr << "school-story: preview needs the scene files to watch: --scenes PATH\n";
    return 2;
  }
  PreviewStory story(*scenes);
  FileWatch watch(*scenes,
                  request.polling ? FileWatch::Method::Polling : FileWatch::Method::Inotify);
  if (!story.start(std::cerr)) return 2;
  ThrowawayFolder data;
  StreamWarnings warnings(std::cerr);
  SqliteCheckpointStore store(data.path(), warnings);
  std::cerr << "preview: playing " << *scenes << " and watching it for changes ("
            << (watch.method() == FileWatch::Method::Inotify ? "inotify" : "polling")
            << "); progress is kept in " << data.path().string() << " until the window closes\n";
  PreviewFeed feed(story, watch);
  std::string why;
  if (!runWindow(story.current()->table(), request.settings, store, request.player, &why, &feed)) {
    std::cerr << "school-story: preview: no window can be opened here (" << why << ")\n";
    return 2;
  }
  return 0;
}

}  // namespace story

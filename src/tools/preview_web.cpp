// `school-story preview --web`: the built site served with the story from the files on disk in
// place of its own. The page (with ?preview) loads the story from /preview/story and asks
// /preview/status, with the frame it is on, a few times a second: after a good reload it is
// told where to go on and what changed there, and reloads itself at that frame; while the files
// have errors it shows the findings over the last good story, which plays on. The page keeps no
// checkpoint in preview (and the preview's port is an origin of its own besides).
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>

#include "engine/scene_snapshot.h"
#include "shell/json_text.h"
#include "tools/file_watch.h"
#include "tools/preview.h"
#include "tools/preview_server.h"
#include "tools/preview_story.h"

namespace story {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLook{50};     // how often the files are looked at
constexpr std::chrono::milliseconds kSettle{120};  // quiet after the last change

volatile std::sig_atomic_t gStop = 0;
extern "C" void stopPreview(int) {
  gStop = 1;
}

// The story as the page loads it: a line of JSON with the version and the three snapshots'
// lengths, then the snapshots one after another.
std::string storyBytes(const PreviewStory::Loaded& loaded, int version) {
  const std::string scenes = sceneSnapshot(loaded.table());
  const std::string presentation = loaded.story.presentation->snapshot();
  const std::string storyboard = loaded.storyboard->snapshot();
  return "{\"version\":" + std::to_string(version) +
         ",\"scenes\":" + std::to_string(scenes.size()) +
         ",\"presentation\":" + std::to_string(presentation.size()) +
         ",\"storyboard\":" + std::to_string(storyboard.size()) + "}\n" + scenes + presentation +
         storyboard;
}

// A whole number from a query ("frame=117&playing=1&version=3"); `otherwise` when it has none.
long queryNumber(std::string_view query, std::string_view name, long otherwise) {
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(at, end - at);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      try {
        return std::stol(std::string(pair.substr(name.size() + 1)));
      } catch (const std::exception&) {
        return otherwise;
      }
    }
    at = end + 1;
  }
  return otherwise;
}

std::string jsonList(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (const std::string& line : lines) out += (out.size() > 1 ? "," : "") + jsonString(line);
  return out + "]";
}

std::optional<std::string> sourceFolder(const char* under) {
#ifdef SCHOOL_STORY_SOURCE_DIR
  const fs::path folder = fs::path(SCHOOL_STORY_SOURCE_DIR) / under;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return folder.string();
#endif
  (void)under;
  return std::nullopt;
}

}  // namespace

int runWebPreview(const PreviewRequest& request) {
  const std::optional<std::string> scenes =
      request.scenes ? request.scenes : sourceFolder("src/content");
  if (!scenes) {
    std::cerr << "school-story: preview needs the scene files to watch: --scenes PATH\n";
    return 2;
  }
  const std::optional<std::string> site =
      request.site ? request.site : sourceFolder("build-web/preview");
  std::error_code ec;
  if (!site || !fs::is_regular_file(fs::path(*site) / "index.html", ec)) {
    std::cerr << "school-story: preview --web: no built site"
              << (site ? " in " + *site : std::string()) << " (scripts/build-web builds it, or give"
              << " --site DIR)\n";
    return 2;
  }
  PreviewStory story(*scenes);
  FileWatch watch(*scenes,
                  request.polling ? FileWatch::Method::Polling : FileWatch::Method::Inotify);
  if (!story.start(std::cerr)) return 2;
  int version = 1, told = 1;  // the good story's version, and the last the terminal told of
  std::string bytes = storyBytes(*story.current(), version);

  // The page's question: "am I on the story of now?", with the frame it is on.
  const auto status = [&](std::string_view query) {
    std::string out =
        "{\"version\":" + std::to_string(version) + ",\"findings\":" + jsonList(story.findings());
    const long pageVersion = queryNumber(query, "version", version);
    if (pageVersion != version) {
      const Frame frame = static_cast<Frame>(queryNumber(query, "frame", 1));
      const bool playing = queryNumber(query, "playing", 0) != 0;
      const Frame at = story.goOnAt(frame);
      const std::vector<std::string> notes = story.changes(frame);
      out += ",\"at\":" + std::to_string(at) +
             ",\"play\":" + (playing && at == frame ? "true" : "false") +
             ",\"notes\":" + jsonList(notes);
      if (told != version) {
        told = version;
        std::cerr << "preview: reloaded; the page goes on at frame " << at << '\n';
        for (const std::string& n : notes) std::cerr << "  " << n << '\n';
      }
    }
    return out + "}";
  };
  PreviewServer server(
      *site,
      [&](std::string_view path, std::string_view query) -> std::optional<PreviewServer::Answer> {
        if (path == "/preview/story")
          return PreviewServer::Answer{200, "application/octet-stream", bytes};
        if (path == "/preview/status")
          return PreviewServer::Answer{200, "application/json", status(query)};
        return std::nullopt;
      });
  std::string why;
  if (!server.listen(request.host, request.port, &why)) {
    std::cerr << "school-story: preview --web cannot listen on " << why
              << " (--port N for another port, --port 0 for any free one)\n";
    return 2;
  }
  std::signal(SIGINT, stopPreview);
  std::signal(SIGTERM, stopPreview);
  const std::string shown =
      request.host.find(':') != std::string::npos ? "[" + request.host + "]" : request.host;
  std::cerr << "preview: playing " << *scenes << " on http://" << shown << ":" << server.port()
            << "/?preview and watching it for changes ("
            << (watch.method() == FileWatch::Method::Inotify ? "inotify" : "polling")
            << "); the page keeps no checkpoint (Ctrl-C to stop)\n"
            << std::flush;

  std::optional<Clock::time_point> changedAt;
  while (!gStop) {
    server.serve(kLook);
    const auto now = Clock::now();
    if (watch.changed()) changedAt = now;
    if (!changedAt || now - *changedAt < kSettle) continue;
    changedAt.reset();
    if (!story.reload()) {
      std::cerr << "preview: the files have errors; the last good story plays on:\n";
      for (const std::string& f : story.findings()) std::cerr << "  " << f << '\n';
      continue;
    }
    bytes = storyBytes(*story.current(), ++version);
  }
  std::cerr << "preview: stopped\n";
  return 0;
}

}  // namespace story

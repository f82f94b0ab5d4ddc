// The built-in story's files are named "content/..." below src/; the source tree, when the
// program was built from one, is the compiler's SCHOOL_STORY_SOURCE_DIR.
#include "tools/story_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "hosts/posix/scene_files.h"
#include "shell/links.h"

namespace story {

namespace fs = std::filesystem;

namespace {

std::vector<Report> asReports(const std::vector<LoadError>& errors) {
  std::vector<Report> out;
  for (const LoadError& e : errors) out.push_back({e.file, e.line, true, "scene-file", e.message});
  return out;
}

// The .presentation files under a folder, in path order.
std::optional<std::vector<SceneSource>> presentationFiles(const fs::path& folder,
                                                          std::string* why) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".presentation" && it->is_regular_file()) files.push_back(*it);
  std::sort(files.begin(), files.end());
  std::vector<SceneSource> sources;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) {
      *why = f.string() + ": cannot be read";
      return std::nullopt;
    }
    sources.push_back({f.string(), std::move(text)});
  }
  return sources;
}

}  // namespace

ToolStory loadToolStory(const std::optional<std::string>& scenes, bool anyLink) {
  ToolStory story;
  std::vector<SceneSource> sources;
  std::vector<SceneSource> presentation;
  if (scenes) {
    auto read = readSceneFiles(*scenes, &story.cannotRead);
    if (!read) return story;
    sources = std::move(*read);
    std::error_code ec;
    if (fs::is_directory(*scenes, ec)) {
      auto files = presentationFiles(*scenes, &story.cannotRead);
      if (!files) return story;
      presentation = std::move(*files);
    }
  } else {
    sources = builtinSceneFiles();
    for (SceneSource& s : sources) s.name = "src/" + s.name;
  }
  LoadOptions options;
  if (!anyLink) options.knownLinks = linkNames();
  LoadResult loaded = loadScenes(sources, options);
  story.errors = asReports(loaded.errors);
  if (presentation.empty()) {
    story.presentation = builtinPresentation();
  } else {
    PresentationParse parsed = Presentation::parse(presentation);
    for (Report& r : asReports(parsed.errors)) story.errors.push_back(std::move(r));
    story.presentation = std::move(parsed.presentation);
  }
  if (story.errors.empty()) story.table = std::move(loaded.table);
  return story;
}

std::string builtinStoryNote() {
#ifdef SCHOOL_STORY_SOURCE_DIR
  const fs::path content = fs::path(SCHOOL_STORY_SOURCE_DIR) / "src" / "content";
  std::error_code ec;
  if (!fs::is_directory(content, ec)) return {};
  std::string note =
      "checking the story built into this program from " + content.string() + " when it was built";
  // Edited since: any content file newer than the program itself.
  const auto built = fs::last_write_time("/proc/self/exe", ec);
  bool changed = false;
  if (!ec)
    for (auto it = fs::recursive_directory_iterator(content, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code timeError;
      if (it->is_regular_file() && fs::last_write_time(*it, timeError) > built && !timeError)
        changed = true;
    }
  if (changed) note += " (files there have changed since)";
  return note + "; to check the files on disk: school-story check --scenes " + content.string();
#else
  return {};
#endif
}

}  // namespace story

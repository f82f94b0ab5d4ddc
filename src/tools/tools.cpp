// The tools on a loaded scene set, with the story's presentation. Reports go out through
// checked writes: a report that did not reach its reader is a failure, with the reason.
#include "tools/tools.h"

#include <unistd.h>

#include <iostream>
#include <sstream>

#include "shell/links.h"
#include "tools/check.h"
#include "tools/contact_sheet.h"
#include "tools/name_check.h"
#include "tools/output_file.h"
#include "tools/pack.h"
#include "tools/pack_maker.h"
#include "tools/story_files.h"
#include "tools/story_map.h"

namespace story {

namespace {

int fail(const std::string& why) {
  std::cerr << "school-story: " << why << '\n';
  return 1;
}

// Standard output, checked: a full disk or a closed pipe is exit status 1 with the reason.
int put(const std::string& text, int status) {
  std::string why;
  if (!writeAllTo(STDOUT_FILENO, text, &why)) return fail("cannot write the report: " + why);
  return status;
}

// The link names that have a host: all of the app's, the settings giving their hosts.
std::vector<std::string> linksWithHosts(const Settings& settings) {
  std::vector<std::string> names;
  for (const std::string& name : linkNames())
    if (!settings.hostFor(name).empty()) names.push_back(name);
  return names;
}

int runCheck(const ToolStory& story, const ToolRequest& request) {
  std::ostringstream out;
  if (!story.table) {
    CheckResult result;
    result.findings = story.errors;
    if (request.json) {
      printJson(result, out);
    } else {
      printText(result, out, false);
    }
    return put(out.str(), 2);
  }
  const SceneTable& table = *story.table;
  const Presentation& presentation = *story.presentation;
  CheckResult result = checkStory(table, presentation);
  std::optional<std::filesystem::path> pack;
  if (request.assets) {
    if (!std::filesystem::is_directory(*request.assets)) {
      std::cerr << "school-story: the art pack " << *request.assets << " is not a folder\n";
      return 2;
    }
    pack = *request.assets;
  }
  for (Report& r : checkNames(table, presentation, pack, linksWithHosts(request.settings)))
    result.findings.push_back(std::move(r));
  if (pack) {
    std::vector<Report> packReports = checkArtPack(table, presentation, result.heldFrames, *pack);
    for (Report& r : checkLayoutCovers(table, result.heldFrames, *pack))
      packReports.push_back(std::move(r));
    for (Report& r : packReports) {
      r.file = (*pack / r.file).string();
      result.findings.push_back(std::move(r));
    }
  }
  sortFindings(result.findings);
  if (request.json) {
    printJson(result, out);
  } else {
    printText(result, out, true);
  }
  return put(out.str(), result.failed() ? 1 : 0);
}

// A story that does not load: the loader's errors, and no tool runs.
int refuse(const ToolStory& story, const char* what) {
  std::ostringstream out;
  for (const Report& r : story.errors)
    out << r.file << (r.line ? ":" + std::to_string(r.line) : "") << ": error: " << r.message
        << '\n';
  out << "school-story: the scene files have " << story.errors.size() << " error"
      << (story.errors.size() == 1 ? "" : "s") << ": no " << what << " made\n";
  std::cerr << out.str();
  return 2;
}

}  // namespace

int runTool(const ToolRequest& request) {
  const bool check = request.command == ToolCommand::Check;
  const ToolStory story = loadToolStory(request.scenes, check);
  if (!story.cannotRead.empty()) {
    std::cerr << "school-story: " << story.cannotRead << '\n';
    return 2;
  }
  if (check && !request.scenes) {
    const std::string note = builtinStoryNote();
    if (!note.empty()) std::cerr << "school-story: " << note << '\n';
  }
  if (check) return runCheck(story, request);
  std::string why;
  switch (request.command) {
    case ToolCommand::Check:
      break;
    case ToolCommand::Map: {
      if (!story.table) return refuse(story, "map");
      MapOptions options;
      options.episode = request.episode;
      options.all = request.all;
      const std::string out = request.output.value_or("story-map.svg");
      const auto wrote = writeStoryMap(*story.table, *story.presentation, options, out, &why);
      if (!wrote) return fail(why);
      return put("wrote " + *wrote + "\n", 0);
    }
    case ToolCommand::Storyboard: {
      if (!story.table) return refuse(story, "storyboard");
      SheetOptions options;
      if (request.assets) options.assets = *request.assets;
      const auto written =
          writeContactSheets(*story.table, *story.presentation, options, *request.output, &why);
      if (!written) return fail(why);
      return put("wrote " + *request.output + " (" + *written + ")\n", 0);
    }
    case ToolCommand::Pack: {
      PackOptions options;
      options.quality = request.quality;
      if (!story.table) return refuse(story, "pack");
      return packArtPack(*story.table, *story.presentation, *request.source, *request.output,
                         options, std::cout, std::cerr);
    }
    case ToolCommand::PackFiles:
      return listPackFiles(*request.source, std::cout, std::cerr);
    case ToolCommand::MakePack: {
      MakePackOptions options;
      options.first = request.firstFrame;
      options.last = request.lastFrame;
      options.small = request.small;
      return makeArtPack(*request.output, options, std::cout, std::cerr);
    }
  }
  return 2;
}

}  // namespace story

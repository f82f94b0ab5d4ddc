// The three tools on a loaded scene set, with the story's presentation.
#include "tools/tools.h"

#include <iostream>

#include "tools/check.h"
#include "tools/contact_sheet.h"
#include "tools/story_map.h"

namespace story {

namespace {

int runCheck(const SceneTable& table, const ToolRequest& request) {
  const Presentation& presentation = builtinPresentation();
  CheckResult result = checkStory(table, presentation);
  if (request.assets) {
    if (!std::filesystem::is_directory(*request.assets)) {
      std::cerr << "school-story: the art pack " << *request.assets << " is not a folder\n";
      return 2;
    }
    for (Report& r : checkArtPack(table, presentation, result.heldFrames, *request.assets)) {
      r.file = (std::filesystem::path(*request.assets) / r.file).string();
      result.findings.push_back(std::move(r));
    }
  }
  if (request.json) {
    printJson(result, std::cout);
  } else {
    printText(result, std::cout);
  }
  return result.failed() ? 1 : 0;
}

}  // namespace

int runTool(const SceneTable& table, const ToolRequest& request) {
  std::string why;
  switch (request.command) {
    case ToolCommand::Check:
      return runCheck(table, request);
    case ToolCommand::Map: {
      MapOptions options;
      options.episode = request.episode;
      const std::string out = request.output.value_or("story-map.svg");
      if (!writeStoryMap(table, builtinPresentation(), options, out, &why)) {
        std::cerr << "school-story: " << why << '\n';
        return 1;
      }
      std::cout << "wrote " << out << '\n';
      return 0;
    }
    case ToolCommand::Storyboard: {
      SheetOptions options;
      if (request.assets) options.assets = *request.assets;
      const auto written =
          writeContactSheets(table, builtinPresentation(), options, *request.output, &why);
      if (!written) {
        std::cerr << "school-story: " << why << '\n';
        return 1;
      }
      std::cout << "wrote " << *request.output << " (" << *written << ")\n";
      return 0;
    }
  }
  return 2;
}

}  // namespace story

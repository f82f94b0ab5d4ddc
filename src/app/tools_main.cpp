// school-story-tools: check, map and storyboard, which school-story starts for them so that it
// never loads Graphviz or Cairo itself.
#include "app/cli.h"

int main(int argc, char** argv) {
  const story::ToolModes tools{story::runTool};
  return story::runCommandLine(argc, argv, nullptr, &tools);
}

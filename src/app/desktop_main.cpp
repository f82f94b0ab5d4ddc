// school-story-desktop: every mode of the command line, the window and terminal included.
#include "app/cli.h"

int main(int argc, char** argv) {
  const story::DesktopModes modes{story::runWindow, story::runTerminal, story::defaultAssetFolder,
                                  story::runPreview, story::runWebPreview};
  return story::runCommandLine(argc, argv, &modes);
}

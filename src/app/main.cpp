// school-story: the headless mode and the scene listing; the window and the terminal are the
// desktop program's, which this one starts for them.
#include "app/cli.h"

int main(int argc, char** argv) {
  return story::runCommandLine(argc, argv, nullptr);
}

// The school-story command line: picks the scene set, checks the settings and starts a mode.
// The headless program hands the window and terminal modes to the desktop program beside it,
// so that a headless run never loads the graphics and sound libraries.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "engine/scene_dump.h"
#include "engine/scene_loader.h"
#include "hosts/headless/headless.h"
#include "hosts/posix/data_folder.h"
#include "hosts/posix/scene_files.h"
#include "hosts/posix/sqlite_store.h"
#include "shell/links.h"
#include "shell/settings.h"
#include "shell/stream_sinks.h"

namespace {

constexpr const char* kUsageHead = R"(usage: school-story [options]
       school-story check [--scenes PATH] [--assets DIR] [--json]
       school-story map [--scenes PATH] [--episode N | --all] [-o FILE.svg|.png|.pdf|.dot|DIR/]
       school-story storyboard [--scenes PATH] [--assets DIR] -o FILE.pdf|DIR
       school-story preview [--scenes PATH] [--assets DIR] [--window | --web] [--poll]
                            [--site DIR] [--port N]
       school-story pack SRC -o OUT [--quality Q]
       school-story make-pack -o DIR [--small] [--frames FIRST-LAST]
       school-story pack-files DIR

Modes:
  --window                play the story in a window; without a display, in the terminal
                          (the default)
  --terminal              play the story in the terminal: type a control's number to tap it
  --headless              play the story from commands on standard input, tracing every
                          effect on standard output
  --dump-scenes           print the loaded scene table, one line per scripted frame

Options:
  --scenes PATH           load the scene set from a .scenes file or a folder of them
  --data-dir DIR          keep the checkpoint store in DIR
                          (default: $XDG_DATA_HOME/school-story or ~/.local/share/school-story)
  --banner-unit ID        banner ad unit, pub-<16 digits>/<10 digits>
  --interstitial-unit ID  interstitial ad unit, same form and account as the banner unit
)";

constexpr const char* kUsageTail =
    R"(  --assets DIR            the art pack: frames/NNNN.png, layout.txt, sounds/, ads/
                          (default: the assets folder beside the program)
  --trace                 in the window and the terminal, write the trace lines on stderr
                          (and show the frame numbers)
  --show-frames           in the window and the terminal, show each frame's number, for makers
  --frame-log FILE        in the window, write a line per frame presented (for measurements)
  --help                  show this help

Tools for makers:
  check                   explore every state a player can reach and report soft-locks,
                          traps, segments that never hold, unreachable checkpoints (errors:
                          exit status 1) and sound and row warnings, each with file and line;
                          with --assets, check the art pack against the story too
    --json                print the findings and the summary as JSON
  map                     draw the story as a graph laid out by Graphviz, in the format the
                          output's name says (.svg, .png, .pdf, or .dot for the graph's
                          source; DIR/ for an HTML index); by default the overview, one part
                          for each episode, route, ending and the credits (story-map.svg)
    --episode N           every held frame of episode N (1 to 17) and the cut-scenes it plays
    --all                 every held frame of the whole story
  storyboard              contact sheets of every held frame with its controls outlined and
                          named, grouped by episode: a PDF, or one PNG a frame into a folder
    -o FILE               where the map or the storyboard goes
  preview                 play the scene files on disk (by default the source tree's
                          src/content) in a window and reload them after each edit: the story
                          goes on at the same frame and says what changed there; files with
                          errors keep the last good story playing under the findings
    --poll                watch the files by their times instead of by inotify
    --web                 serve the built site (scripts/build-web) on 127.0.0.1 with the files'
                          story instead: open the address it gives (?preview); the page goes on
                          at the same frame after each edit and keeps no checkpoint
    --site DIR            the built site to serve (default: the source tree's
                          build-web/preview, the makers' build scripts/build-web writes)
    --port N              the port to serve it on (default 8124; 0: any free port)
  pack SRC                check the art pack SRC as check --assets does (errors stop it), then
                          write it to -o OUT ready to ship: pictures as WebP, sounds as Ogg
                          Vorbis, and its manifest; what an earlier pack into OUT made is kept
    --quality Q           lossy WebP at quality Q (0 to 100) instead of lossless
  make-pack               write a synthetic art pack to -o DIR: a picture for every frame and
                          real sounds, the same every time (for tests and figures)
    --small               music of a few seconds
    --frames FIRST-LAST   the frames that get a picture (default 1-5185)
  pack-files DIR          list the files of the art pack DIR that the players read, one a line;
                          each file they refuse (past the limits, unreadable, a link) is named
                          on standard error with why (the web build publishes the list only)
)";

constexpr std::size_t kUsageWidth = 95;
constexpr std::size_t kUsageIndent = 26;  // the column where the descriptions start

// One option of the usage text, its description wrapped at word breaks under the others.
std::string usageEntry(std::string_view option, std::string_view description) {
  std::string out(option);
  out.resize(kUsageIndent, ' ');
  std::size_t column = kUsageIndent;
  bool lineStart = true;
  while (!description.empty()) {
    const std::size_t space = description.find(' ');
    const std::string_view word = description.substr(0, space);
    description = space == std::string_view::npos ? "" : description.substr(space + 1);
    if (!lineStart && column + 1 + word.size() > kUsageWidth) {
      out += '\n';
      out.append(kUsageIndent, ' ');
      column = kUsageIndent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out + '\n';
}

// Built at run time so that the link names come from the link table.
std::string usage() {
  return kUsageHead +
         usageEntry("  --link-host NAME=HOST",
                    "host of an outside link (" + story::linkNameList() + ")") +
         kUsageTail;
}

enum class Mode { Headless, Window, Terminal };

struct Options {
  std::optional<story::ToolRequest> tool;
  bool preview = false;
  bool webPreview = false;
  bool poll = false;
  std::optional<std::string> site;
  int port = 8124;
  bool dumpScenes = false;
  Mode mode = Mode::Window;
  std::optional<std::string> assets;
  story::PlayerOptions desktop;
  std::optional<std::string> scenesPath;
  story::Settings settings;
};

int usageError(const std::string& message) {
  std::cerr << "school-story: " << message << "\n(see school-story --help)\n";
  return 2;
}

// Fills options; an exit status when the command line is not acceptable or asked for help.
std::optional<int> parseArguments(int argc, char** argv, Options* options) {
  int first = 1;
  if (argc > 1) {
    const std::string command = argv[1];
    if (command == "preview") {
      options->preview = true;
      first = 2;
    }
    static const std::pair<const char*, story::ToolCommand> kTools[] = {
        {"check", story::ToolCommand::Check},
        {"map", story::ToolCommand::Map},
        {"storyboard", story::ToolCommand::Storyboard},
        {"pack", story::ToolCommand::Pack},
        {"make-pack", story::ToolCommand::MakePack},
        {"pack-files", story::ToolCommand::PackFiles}};
    for (const auto& [name, tool] : kTools)
      if (command == name) {
        options->tool.emplace();
        options->tool->command = tool;
        first = 2;
      }
    const bool takesPack =
        options->tool && (options->tool->command == story::ToolCommand::Pack ||
                          options->tool->command == story::ToolCommand::PackFiles);
    if (takesPack && argc > 2 && argv[2][0] != '-') {
      options->tool->source = argv[2];
      first = 3;
    }
  }
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << usage();
      return 0;
    }
    if (arg == "--headless") {
      options->mode = Mode::Headless;
      continue;
    }
    if (options->preview && (arg == "--web" || arg == "--poll")) {
      (arg == "--web" ? options->webPreview : options->poll) = true;
      continue;
    }
    if (options->preview && (arg == "--site" || arg == "--port")) {
      auto v = value();
      if (!v) return usageError(arg + " needs a value");
      if (arg == "--site") {
        options->site = *v;
        continue;
      }
      int port = -1;
      const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
      if (ec != std::errc{} || end != v->data() + v->size() || port < 0 || port > 65535)
        return usageError("--port takes a number from 0 to 65535");
      options->port = port;
      continue;
    }
    if (arg == "--window" || arg == "--terminal") {
      options->mode = arg == "--window" ? Mode::Window : Mode::Terminal;
      continue;
    }
    if (arg == "--trace") {
      options->desktop.trace = true;
      continue;
    }
    if (arg == "--show-frames") {
      options->desktop.showFrames = true;
      continue;
    }
    if (arg == "--assets" || arg == "--frame-log") {
      auto v = value();
      if (!v) return usageError(arg + " needs a value");
      if (arg == "--assets") options->assets = *v;
      if (arg == "--frame-log") options->desktop.frameLog = *v;
      continue;
    }
    if (options->tool && (arg == "--json" || arg == "-o" || arg == "--episode" || arg == "--all" ||
                          arg == "--quality" || arg == "--small" || arg == "--frames")) {
      if (arg == "--json" || arg == "--all" || arg == "--small") {
        (arg == "--json"  ? options->tool->json
         : arg == "--all" ? options->tool->all
                          : options->tool->small) = true;
        continue;
      }
      auto v = value();
      if (!v) return usageError(arg + " needs a value");
      if (arg == "-o") options->tool->output = *v;
      if (arg == "--quality") {
        int q = -1;
        const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), q);
        if (ec != std::errc{} || end != v->data() + v->size() || q < 0 || q > 100)
          return usageError("--quality takes a number from 0 to 100");
        options->tool->quality = q;
      }
      if (arg == "--frames") {
        int a = 0, b = 0;
        const char* at = v->data();
        const char* end = v->data() + v->size();
        auto r = std::from_chars(at, end, a);
        if (r.ec == std::errc{} && r.ptr < end && *r.ptr == '-')
          r = std::from_chars(r.ptr + 1, end, b);
        if (r.ec != std::errc{} || r.ptr != end || a < 1 || b < a || b > 99999)
          return usageError("--frames takes FIRST-LAST, frames from 1 to 99999");
        options->tool->firstFrame = a;
        options->tool->lastFrame = b;
      }
      if (arg == "--episode") {
        try {
          options->tool->episode = std::stoi(*v);
        } catch (const std::exception&) {
          options->tool->episode = 0;
        }
        if (options->tool->episode < 1 || options->tool->episode > 17)
          return usageError("--episode takes a number from 1 to 17");
      }
      continue;
    }
    if (arg == "--dump-scenes") {
      options->dumpScenes = true;
      continue;
    }
    if (arg == "--scenes" || arg == "--data-dir" || arg == "--banner-unit" ||
        arg == "--interstitial-unit" || arg == "--link-host") {
      auto v = value();
      if (!v) return usageError(arg + " needs a value");
      // An empty folder would mean the default store, which the user did not ask for.
      if (arg == "--data-dir" && v->empty()) return usageError("--data-dir needs a folder");
      if (arg == "--scenes") options->scenesPath = *v;
      if (arg == "--data-dir") options->settings.dataDir = *v;
      if (arg == "--banner-unit") options->settings.bannerUnit = *v;
      if (arg == "--interstitial-unit") options->settings.interstitialUnit = *v;
      if (arg == "--link-host") {
        const auto eq = v->find('=');
        if (eq == std::string::npos) return usageError("--link-host takes NAME=HOST");
        options->settings.linkHosts[v->substr(0, eq)] = v->substr(eq + 1);
      }
      continue;
    }
    return usageError("unknown option '" + arg + "'");
  }
  if (auto problem = story::validateSettings(options->settings)) return usageError(*problem);
  if (options->tool) {
    options->tool->assets = options->assets;
    options->tool->scenes = options->scenesPath;
    options->tool->settings = options->settings;
    if (options->tool->all && options->tool->episode)
      return usageError("map takes --episode N or --all, not both");
    if (options->tool->command == story::ToolCommand::Storyboard && !options->tool->output)
      return usageError("storyboard needs -o FILE.pdf or -o DIR");
    if (options->tool->command == story::ToolCommand::Pack &&
        (!options->tool->source || !options->tool->output))
      return usageError("pack needs the art pack and -o OUT: pack SRC -o OUT");
    if (options->tool->command == story::ToolCommand::PackFiles && !options->tool->source)
      return usageError("pack-files needs the art pack: pack-files DIR");
    if (options->tool->command == story::ToolCommand::MakePack && !options->tool->output)
      return usageError("make-pack needs -o DIR");
  }
  return std::nullopt;
}

std::optional<story::SceneTable> loadSceneSet(const Options& options) {
  std::vector<story::SceneSource> sources;
  if (options.scenesPath) {
    std::string why;
    auto read = story::readSceneFiles(*options.scenesPath, &why);
    if (!read) {
      std::cerr << "school-story: " << why << '\n';
      return std::nullopt;
    }
    sources = std::move(*read);
  } else {
    sources = story::builtinSceneFiles();
  }
  story::LoadOptions loadOptions;
  loadOptions.knownLinks = story::linkNames();
  auto result = story::loadScenes(sources, loadOptions);
  for (const auto& error : result.errors) std::cerr << error.format() << '\n';
  if (!result.table) std::cerr << "school-story: the scene set has errors; not starting\n";
  return std::move(result.table);
}

// A program installed beside this one, started in its place with the same arguments.
int execBeside(const char* program, const char* what, const char* otherwise, char** argv) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::cerr << "school-story: cannot find the " << what << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  self[n] = '\0';
  const std::string path = (std::filesystem::path(self).parent_path() / program).string();
  ::execv(path.c_str(), argv);
  std::cerr << "school-story: cannot start the " << what << " " << path << ": "
            << std::strerror(errno) << otherwise << '\n';
  return 1;
}

// The desktop program, from the folder this program was started from.
int execDesktop(char** argv) {
  return execBeside(story::kDesktopProgram, "desktop player", " (--headless plays without it)",
                    argv);
}

}  // namespace

namespace story {

int runCommandLine(int argc, char** argv, const DesktopModes* desktop, const ToolModes* tools) {
  std::ios::sync_with_stdio(false);
  Options options;
  if (auto status = parseArguments(argc, argv, &options)) return *status;
  if (options.tool) {
    if (!tools) return execBeside(kToolsProgram, "makers' tools", "", argv);
    return tools->run(*options.tool);
  }
  if (options.preview) {
    if (!desktop) return execDesktop(argv);
    PreviewRequest request;
    request.scenes = options.scenesPath;
    request.site = options.site;
    request.port = options.port;
    if (options.webPreview) {
      if (options.assets)
        return usageError(
            "preview --web plays the art pack the site was built with "
            "(scripts/build-web --assets DIR)");
      return desktop->webPreview(request);
    }
    request.settings = options.settings;
    request.player = options.desktop;
    request.player.assets =
        options.assets ? std::filesystem::path(*options.assets) : desktop->assetFolder(argv[0]);
    request.polling = options.poll;
    return desktop->preview(request);
  }
  if (options.mode != Mode::Headless && !options.dumpScenes && !desktop) return execDesktop(argv);

  auto table = loadSceneSet(options);
  if (!table) return 2;
  if (options.dumpScenes) {
    std::cout << dumpScenes(*table);
    return 0;
  }

  const std::filesystem::path dataDir = options.settings.dataDir.empty()
                                            ? defaultDataFolder()
                                            : std::filesystem::path(options.settings.dataDir);
  StreamWarnings warnings(std::cerr);
  SqliteCheckpointStore store(dataDir, warnings);
  if (options.mode == Mode::Headless) {
    // A person at a terminal gets help and prompts; a script fed in stays strict.
    const HeadlessInput input =
        ::isatty(STDIN_FILENO) ? HeadlessInput::Typed : HeadlessInput::Script;
    return runHeadless(*table, options.settings, store, std::cin, std::cout, std::cerr, input);
  }

  options.desktop.assets =
      options.assets ? std::filesystem::path(*options.assets) : desktop->assetFolder(argv[0]);
  if (options.mode == Mode::Window) {
    std::string why;
    if (desktop->window(*table, options.settings, store, options.desktop, &why, nullptr)) return 0;
    std::cerr << "school-story: no window can be opened here (" << why
              << "); playing in the terminal\n";
  }
  return desktop->terminal(*table, options.settings, store, options.desktop);
}

}  // namespace story

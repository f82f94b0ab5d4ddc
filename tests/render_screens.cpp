// Draws chosen screens of the story into PNG files exactly as the window draws them (the same
// painter on the same SDL canvas, off screen), for the README and for looking at a change:
//   render_screens OUT_DIR WIDTHxHEIGHT
// writes menu, menu-checkpoint (a stored place), dialogue-run, choice-point, sting (a branch with
// its sting caption), credits (its plain chime), hub-visited, sound-off, confirmation, ending and
// closing-credits.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "hosts/sdl/sdl_canvas.h"
#include "player/painter.h"
#include "player/presentation.h"
#include "shell/stream_sinks.h"
#include "test_support.h"

using namespace story;

int main(int argc, char** argv) {
  int w = 0, h = 0;
  if (argc != 3 || std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
    std::cerr << "usage: render_screens OUT_DIR WIDTHxHEIGHT\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  if (TTF_Init() != 0 || !(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG)) return 1;
  StreamWarnings warnings(std::cerr);
  int status = 0;
  {
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    RendererPtr renderer(SDL_CreateSoftwareRenderer(surface.get()));
    SdlCanvas canvas(renderer.get(), {}, warnings);
    canvas.setViewport(fitPicture(w, h));
    const SceneTable& table = testing::builtinStory();
    const Storyboard storyboard(table, builtinPresentation());
    Painter painter(storyboard, table.controls());
    const LayoutFile noLayout;
    const auto id = [&](const char* name) { return *table.controls().find(name); };
    struct Shot {
      const char* name;
      Frame frame;
      bool playing;
      std::vector<const char*> sounds;  // cued on this frame, captioned as they would be here
      const char* visited;              // a place already seen on this hub
      const char* what = "";            // what the session says instead of the storyboard
      bool soundOn = true;
    };
    const Shot shots[] = {
        {"menu", 81, false, {}, nullptr},
        {"menu-checkpoint",
         81,
         false,
         {},
         nullptr,
         "Play starts Episode 1 again. Your saved place, Episode 6 of 16, stays until Episode 1 "
         "saves its own"},
        {"dialogue-run", 114, false, {"TrackRoom"}, nullptr},
        {"sting", 125, false, {"TrackRoom", "betul"}, nullptr},
        {"credits", 83, false, {"betul"}, nullptr},
        {"choice-point", 117, false, {"TrackRoom"}, nullptr},
        {"hub-visited", 691, false, {"navigate"}, "navigation1"},
        {"sound-off", 96, false, {}, nullptr, "", false},
        {"confirmation", 2335, false, {}, nullptr},
        {"ending", 3466, false, {"TrackLove"}, nullptr},
        {"closing-credits", 4600, true, {"sunriselove"}, nullptr},
    };
    for (const Shot& shot : shots) {
      const auto placed = storyboard.place(shot.frame, noLayout);
      ScreenState screen;
      screen.frame = shot.frame;
      screen.playing = shot.playing;
      screen.progress = 0.4;
      screen.controls = placed;
      const std::optional<ControlId> seen =
          shot.visited ? std::optional<ControlId>(id(shot.visited)) : std::nullopt;
      screen.visited = [seen](ControlId c) { return seen && c == *seen; };
      screen.overlay.parts.push_back({{TargetKind::Banner}, {0, 0, kPictureWidth, kBannerHeight}});
      screen.overlay.parts.push_back({{TargetKind::SoundSwitch}, kSoundSwitch});
      screen.soundOn = shot.soundOn;
      screen.what = shot.what;
      std::vector<LiveSound> sounds;
      for (const char* asset : shot.sounds) {
        SoundCaption c =
            builtinPresentation().soundCaption(asset, storyboard.describe(shot.frame).branch);
        sounds.push_back({sounds.size() + 1, asset, c.kind, std::nullopt, std::move(c.text)});
      }
      screen.sounds = sounds;
      SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
      SDL_RenderClear(renderer.get());
      painter.paint(canvas, screen);
      SDL_RenderPresent(renderer.get());
      const std::string file = (out / (std::string(shot.name) + ".png")).string();
      if (IMG_SavePNG(surface.get(), file.c_str()) != 0) {
        std::cerr << "cannot write " << file << ": " << IMG_GetError() << '\n';
        status = 1;
      }
    }
  }
  IMG_Quit();
  TTF_Quit();
  return status;
}

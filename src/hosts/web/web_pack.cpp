// The module's exports for a site with an art pack: its layout file, the order its pictures are
// fetched in, the episodes its files are stored for offline play by, and a picture's arrival.
// A packless players' site has none of these to call, and its module leaves this file out.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "artpack/limits.h"
#include "artpack/pack_files.h"
#include "engine/text.h"
#include "hosts/web/web_abi.h"
#include "hosts/web/web_story.h"

using namespace story;
using namespace story::web;

extern "C" {

// The art pack's layout.txt as the page fetched it: the rectangles its pictures draw the controls
// in, the same the window places them by. A bad line is warned about and skipped, as there.
void story_layout(const char* text, int length) {
  if (length < 0 || static_cast<std::size_t>(length) > kMaxLayoutBytes) {
    consoleWarnings().warn("layout.txt is larger than " + decimal(kMaxLayoutBytes / 1024) +
                           " KB; it is ignored and the controls stand in their usual places");
    return;
  }
  gLayout = LayoutFile::parse(std::string_view(text, static_cast<std::size_t>(length)),
                              "layout.txt", consoleWarnings());
}

// The frames' pictures the story can reach next, most urgent first (see PicturePlan), as names
// with a space between; the page fetches them in that order and cancels what drops out.
const char* story_plan(int most) {
  const std::optional<PlayingStory> story = playing();
  if (!story) return give("");
  std::string out;
  for (Frame f :
       PicturePlan(story->table)
           .order(story->session.main().playhead(), static_cast<std::size_t>(std::max(1, most))))
    out += (out.empty() ? "" : " ") + framePictureName(f);
  return give(out);
}

// The stretches of the story with the episode each belongs to, from the presentation: an
// inserted cut-scene its episode's, the front screens and the closing credits none.
const char* story_episodes() {
  const std::optional<PlayingStory> story = playing();
  if (!story) return give("");
  std::string out;
  for (const FrameRange& r : story->storyboard.presentation().ranges())
    out += decimal(r.first) + " " + decimal(r.last) + " " + decimal(r.episode) + "\n";
  return give(out);
}

int story_picture_arrived(const char* name) {
  const std::optional<PlayingStory> story = playing();
  if (!story) return 0;
  const std::optional<Frame> frame = frameOfPicture(name);
  Session& session = story->session;
  return frame && story->standIn.loaded(*frame, session.frame(), session.playing(),
                                        session.segmentStart())
             ? 1
             : 0;
}

}  // extern "C"

// The module's exports for a maker's preview (`school-story preview --web`): the story made of
// the files on disk in place of the built-in one, and a reloaded page taken back to its frame.
// Only the makers' build of the site calls them; the players' module leaves this file out.
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "engine/scene_snapshot.h"
#include "hosts/web/web_abi.h"
#include "hosts/web/web_story.h"

using namespace story;
using namespace story::web;

extern "C" {

// The story the preview made of the files on disk (checked there as `check` checks them),
// played by the next story_start in place of the built-in one.
const char* story_preview_load(const char* scenes, std::size_t scenesBytes,
                               const char* presentation, std::size_t presentationBytes,
                               const char* storyboard, std::size_t storyboardBytes) {
  std::optional<SceneTable> table = sceneTableFromSnapshot({scenes, scenesBytes});
  gPreview.table = table ? std::make_unique<SceneTable>(std::move(*table)) : nullptr;
  if (!gPreview.table) return give("the preview's scene table cannot be read");
  gPreview.presentation = Presentation::fromSnapshot({presentation, presentationBytes});
  if (!gPreview.presentation) {
    gPreview.table.reset();
    return give("the preview's presentation cannot be read");
  }
  gPreview.storyboard.assign(storyboard, storyboardBytes);
  return give("");
}

// A reloaded preview goes on where the page was: entered as a player stepping there would.
void story_preview_go_to(int frame, int play) {
  if (const std::optional<PlayingStory> story = playing()) story->session.goTo(frame, play != 0);
}

}  // extern "C"

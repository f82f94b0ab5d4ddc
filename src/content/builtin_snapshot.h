// The story's scene table, presentation and storyboard as snapshots made at build time (by
// story-snapshot, from the embedded scene and presentation files), for hosts that start without
// parsing them.
#pragma once

#include <string_view>

namespace story {

std::string_view builtinSceneSnapshot();         // engine/scene_snapshot.h reads it
std::string_view builtinPresentationSnapshot();  // Presentation::fromSnapshot reads it
std::string_view builtinStoryboardSnapshot();    // the Storyboard takes it

}  // namespace story

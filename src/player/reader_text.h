// What a screen reader is told of the story, for any host that offers one (the page's live
// region and accessible buttons): where the player is, in words, and each part a press can
// reach with its label and the name the host's test interface gives it.
// Implements: the advert or the maker's page said first while over the picture; "Welcome back"
// said once after a resumed launch; no place along a playing segment (the text would change 24
// times a second, more than a screen reader can say). Does not: draw or place anything.
#pragma once

#include <string>
#include <vector>

#include "player/ad_overlay.h"
#include "player/session.h"
#include "player/storyboard.h"

namespace story {

struct ReachablePart {
  std::string name;   // the target's one name (targetName)
  std::string label;  // "Play", "\u2713 Place 1" (visited), "Close the advert"
  Rect rect;          // in picture coordinates
};

class ReaderText {
 public:
  // The live region's text for the frame the session is on now.
  std::string description(const Session& session, const Storyboard& storyboard);
  // What a press can reach, in reading order: under the interstitial or the maker's page only
  // their own parts, as for a tap.
  std::vector<ReachablePart> reachable(const Session& session, const Storyboard& storyboard,
                                       const NameTable& controls) const;

 private:
  bool welcomed_ = false;  // "Welcome back" has been said
};

}  // namespace story

// Words for a screen reader.
#include "player/reader_text.h"

#include <string_view>

namespace story {

namespace {

// What a screen reader says for a part of a house ad.
const char* adLabel(TargetKind kind) {
  switch (kind) {
    case TargetKind::Banner:
      return "Advert: more stories from the maker";
    case TargetKind::PageVisit:
      return "Visit the maker's page";
    case TargetKind::PageClose:
      return "Close the maker's page";
    case TargetKind::AdBody:
      return "Advert: visit the maker's page";
    case TargetKind::AdClose:
      return "Close the advert";
    case TargetKind::SoundSwitch:  // said with its state, see reachable()
    case TargetKind::PageCard:
    case TargetKind::Control:
      break;
  }
  return "";
}

// A text said as a sentence: a full stop after it, unless it ends with its own mark ("Take the
// Ashley route?").
std::string sentence(std::string_view text) {
  std::string s(text);
  const bool marked = !s.empty() && (s.back() == '.' || s.back() == '?' || s.back() == '!' ||
                                     s.ends_with("\u2026"));
  if (!marked) s += '.';
  return s;
}

}  // namespace

std::string ReaderText::description(const Session& session, const Storyboard& storyboard) {
  const FrameView view = storyboard.describe(session.frame());
  std::string text = sentence(view.where) + " " + sentence(session.what());
  if (!view.position.empty() && !session.playing()) text += " " + sentence(view.position);
  // The notice names the episode, which the text names already.
  if (!session.notice().empty() && !welcomed_) {
    text = "Welcome back. " + text;
    welcomed_ = true;
  }
  // The interstitial or the maker's page, over the whole picture, comes first.
  const HouseAdClient& ads = session.ads();
  if (ads.interstitialShowing())
    text = "An advert covers the story. " + text;
  else if (ads.bannerContentOpen())
    text = "The maker's page covers the story. " + text;
  return text;
}

std::vector<ReachablePart> ReaderText::reachable(const Session& session,
                                                 const Storyboard& storyboard,
                                                 const NameTable& controls) const {
  const FrameView view = storyboard.describe(session.frame());
  std::vector<ReachablePart> parts;
  for (const OverlayPart& part : session.reachable()) {
    std::string label = adLabel(part.target.kind);
    if (part.target.kind == TargetKind::SoundSwitch)
      label = session.soundOn() == false ? "Sound is off: turn it on" : "Sound is on: turn it off";
    if (part.target.kind == TargetKind::Control) {
      label = "Go on";
      for (const ControlView& c : view.controls)
        if (c.control == part.target.control) label = c.label;
      if (session.visited(session.frame(), part.target.control)) label = visitedLabel(label);
    }
    parts.push_back({targetName(part.target, controls), label, part.rect});
  }
  return parts;
}

}  // namespace story

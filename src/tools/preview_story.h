// The story a maker's preview plays, reloaded from the files on disk after each edit: a set
// with errors keeps the last good story playing and gives the check's findings in its words; a
// good one says where the player goes on and what changed there ("frame 117: 3 options → 2").
//
// Implements: the reload, the check of each reload (the exploration's errors and the names'),
// the frame to go on at, the change notes. Does not: watch the files, play or draw anything.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "player/storyboard.h"
#include "tools/story_files.h"

namespace story {

class PreviewStory {
 public:
  // A loaded story and its storyboard, kept together so that both outlive a session on them.
  struct Loaded {
    ToolStory story;
    std::unique_ptr<Storyboard> storyboard;
    const SceneTable& table() const { return *story.table; }
  };

  // `scenes`: the scene file or folder to read (its presentation file too, if it has one).
  explicit PreviewStory(std::string scenes);

  // Reads the files again. True when they make a good story, which is then current(); false
  // when they have errors (findings()) or cannot be read, and the last good story stays.
  bool reload();
  // The first reload, before anything plays: false when the files have errors, which are
  // written to `err` with what the maker must do to start.
  bool start(std::ostream& err);

  // The good story playing now; nothing before the first good reload.
  const Loaded* current() const { return current_.get(); }
  // The one it replaced, kept until the next good reload (a session may still be on it).
  const Loaded* previous() const { return previous_.get(); }
  // The errors of the last reload, as `check` prints them ("file:line: error: kind: message").
  const std::vector<std::string>& findings() const { return findings_; }

  // After a good reload: the frame to go on at for a player who was on `frame` (the same if
  // the new story still has it, else the nearest scripted frame before it), and what changed.
  Frame goOnAt(Frame frame) const;
  std::vector<std::string> changes(Frame frame) const;

 private:
  std::string scenes_;
  std::unique_ptr<Loaded> current_, previous_;
  std::vector<std::string> findings_;
};

}  // namespace story

// A reload is checked as `check` checks a story (the exploration and the names), so that a
// story the preview plays is one the build would take.
#include "tools/preview_story.h"

#include <algorithm>
#include <set>

#include "engine/scene_dump.h"
#include "shell/links.h"
#include "tools/check.h"
#include "tools/name_check.h"

namespace story {

PreviewStory::PreviewStory(std::string scenes) : scenes_(std::move(scenes)) {}

namespace {

std::string line(const Report& r) {
  return r.file + (r.line ? ":" + std::to_string(r.line) : std::string()) + ": " +
         (r.error ? "error" : "warning") + ": " + r.kind + ": " + r.message;
}

}  // namespace

bool PreviewStory::reload() {
  auto loaded = std::make_unique<Loaded>();
  loaded->story = loadToolStory(scenes_, true);
  findings_.clear();
  if (!loaded->story.cannotRead.empty()) {
    findings_.push_back(loaded->story.cannotRead);
    return false;
  }
  std::vector<Report> errors = loaded->story.errors;
  if (loaded->story.table) {
    const SceneTable& table = *loaded->story.table;
    const Presentation& presentation = *loaded->story.presentation;
    CheckResult result = checkStory(table, presentation);
    for (Report& r : checkNames(table, presentation, std::nullopt, linkNames()))
      result.findings.push_back(std::move(r));
    for (Report& r : result.findings)
      if (r.error) errors.push_back(std::move(r));
  }
  sortFindings(errors);
  for (const Report& r : errors) findings_.push_back(line(r));
  if (!findings_.empty()) return false;
  loaded->storyboard =
      std::make_unique<Storyboard>(*loaded->story.table, *loaded->story.presentation);
  previous_ = std::move(current_);
  current_ = std::move(loaded);
  return true;
}

bool PreviewStory::start(std::ostream& err) {
  if (reload()) return true;
  for (const std::string& f : findings_) err << f << '\n';
  err << "school-story: preview: " << scenes_
      << " has errors; mend them to start (the preview then keeps the last good story)\n";
  return false;
}

Frame PreviewStory::goOnAt(Frame frame) const {
  if (!current_) return 1;
  const SceneTable& now = current_->table();
  const Frame last = now.lastFrame();
  const bool wasScripted = previous_ && previous_->table().record(frame);
  if (frame >= 1 && frame <= last && (now.record(frame) || !wasScripted)) return frame;
  for (Frame f = std::min(frame, last); f >= 1; --f)
    if (now.record(f)) return f;
  return 1;
}

std::vector<std::string> PreviewStory::changes(Frame frame) const {
  std::vector<std::string> notes;
  if (!current_ || !previous_) return notes;
  const SceneTable& before = previous_->table();
  const SceneTable& after = current_->table();
  const Frame at = goOnAt(frame);
  const std::string name = "frame " + std::to_string(frame);
  if (at != frame)
    notes.push_back(name + " is no longer scripted: going on at frame " + std::to_string(at));
  const SceneRecord* old = before.record(frame);
  const SceneRecord* now = after.record(at);
  if (old && now && at == frame) {
    const auto controls = [](const SceneTable& table, const SceneRecord& r) {
      std::set<std::string> names;
      for (const Binding& b : r.bindings) names.insert(table.controls().name(b.control));
      return names.size();
    };
    const std::size_t a = controls(before, *old), b = controls(after, *now);
    const bool choice = current_->storyboard->describe(at).what.starts_with("Choice point") ||
                        previous_->storyboard->describe(frame).what.starts_with("Choice point");
    const char* what = choice ? " options" : " controls";
    if (a != b) {
      notes.push_back(name + ": " + std::to_string(a) + what + " \xe2\x86\x92 " +
                      std::to_string(b));
    } else if (formatBindings(before, *old) != formatBindings(after, *now)) {
      notes.push_back(name + ": " + formatBindings(before, *old) + " \xe2\x86\x92 " +
                      formatBindings(after, *now));
    }
    if (formatEntry(before, *old) != formatEntry(after, *now))
      notes.push_back(name + ": on entry " + formatEntry(before, *old) + " \xe2\x86\x92 " +
                      formatEntry(after, *now));
  } else if (!old && now && at == frame) {
    notes.push_back(name + " is scripted now: " + formatBindings(after, *now));
  }
  if (before.records().size() != after.records().size())
    notes.push_back("rows: " + std::to_string(before.records().size()) + " \xe2\x86\x92 " +
                    std::to_string(after.records().size()));
  if (notes.empty()) notes.push_back("reloaded: nothing changed on " + name);
  return notes;
}

}  // namespace story

// What the module's exports share across its files: the story the page started and the state
// the page hands in before the start. The players' module is web_host.cpp alone; the full one
// (a site with an art pack, a maker's preview) adds web_pack.cpp and web_preview.cpp, whose
// exports a packless players' page never calls, so that their code is not in its module.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "artpack/layout_file.h"
#include "engine/scene_table.h"
#include "player/picture_plan.h"
#include "player/presentation.h"
#include "player/session.h"
#include "player/storyboard.h"
#include "shell/app_services.h"

namespace story::web {

// The parts of the playing story the optional exports reach.
struct PlayingStory {
  Session& session;
  const SceneTable& table;
  const Storyboard& storyboard;
  StandInPicture& standIn;
};

// None before story_start has started one.
std::optional<PlayingStory> playing();

// A maker's preview: the story read from the preview's snapshots, which story_start plays in
// place of the built-in one.
struct PreviewLoad {
  std::unique_ptr<SceneTable> table;
  std::optional<Presentation> presentation;  // outlives the story's storyboard
  std::string storyboard;
};
extern PreviewLoad gPreview;

extern LayoutFile gLayout;  // the art pack's, told before story_start; empty without one

// Warnings on the page's console, as the story's own are.
Warnings& consoleWarnings();

// `s` kept until the next string handed to the page, as a C string for it.
const char* give(std::string s);

}  // namespace story::web

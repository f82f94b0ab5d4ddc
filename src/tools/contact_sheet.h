// `school-story storyboard`: contact sheets for artists. Every held frame drawn as the player
// draws it (the painter on a Cairo canvas), its controls outlined and named, several frames a
// page, grouped by episode: a PDF, or one PNG a frame into a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/scene_table.h"
#include "player/presentation.h"

namespace story {

struct SheetOptions {
  std::filesystem::path assets;  // an art pack whose pictures and layout to use; may be empty
};

// FILE.pdf, or a folder of NNNN.png; a description of what was written ("12 pages, 640
// frames"), or nothing with the reason in *why.
std::optional<std::string> writeContactSheets(const SceneTable& table,
                                              const Presentation& presentation,
                                              const SheetOptions& options,
                                              const std::filesystem::path& out, std::string* why);

}  // namespace story

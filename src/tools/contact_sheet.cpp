// Pages of 4 x 2 frames, a new page at each new episode (its cut-scenes at its end); the frames
// are the ones the exploration finds held, drawn by the player's painter with the controls
// placed as the player places them (the art pack's layout file wins), then outlined and named
// for the artist.
#include "tools/contact_sheet.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "player/painter.h"
#include "player/storyboard.h"
#include "tools/cairo_canvas.h"
#include "tools/explore.h"
#include "tools/output_file.h"

namespace story {

namespace {

namespace fs = std::filesystem;

constexpr int kColumns = 4, kRows = 2;
constexpr double kCellScale = 0.4;  // of the 540x960 picture
constexpr double kCellW = kPictureWidth * kCellScale, kCellH = kPictureHeight * kCellScale;
constexpr double kGap = 18, kMargin = 30, kHeader = 40, kCaption = 34;
constexpr double kPageW = 2 * kMargin + kColumns * kCellW + (kColumns - 1) * kGap;
constexpr double kPageH = 2 * kMargin + kHeader + kRows * (kCellH + kCaption) + (kRows - 1) * kGap;

class WarningsToStderr final : public Warnings {
 public:
  void warn(std::string_view line) override { std::cerr << "school-story: " << line << '\n'; }
};

// Where a frame's group of pages comes: the front screens, episodes 1 to 17 (each with the
// cut-scenes drawn for it), the closing credits.
int groupRank(const FrameView& view) {
  if (view.episode >= 1 && view.episode <= 17) return view.episode;
  return view.kind == ScreenKind::ClosingCredits ? 18 : 0;
}

// Which group of pages a frame belongs to: its episode, or the front screens and the credits.
std::string groupOf(const FrameView& view) {
  if (view.episode >= 1 && view.episode <= 16) return "Episode " + std::to_string(view.episode);
  if (view.episode == 17) return "Episode 17: route selection, routes and endings";
  if (view.kind == ScreenKind::ClosingCredits) return "Closing credits";
  return "Front screens";
}

class Sheets {
 public:
  Sheets(const SceneTable& table, const Presentation& presentation, const SheetOptions& options)
      : table_(table),
        storyboard_(table, presentation),
        painter_(storyboard_, table.controls(), PaintOptions{false, false}),
        options_(options) {
    layout_ = readLayoutFile(options.assets, warnings_);
    frames_ = explore(table).heldFrames;
    std::vector<int> rank(static_cast<std::size_t>(table.lastFrame()) + 2, 0);
    for (Frame f : frames_) rank[static_cast<std::size_t>(f)] = groupRank(storyboard_.describe(f));
    std::stable_sort(frames_.begin(), frames_.end(), [&](Frame a, Frame b) {
      return rank[static_cast<std::size_t>(a)] < rank[static_cast<std::size_t>(b)];
    });
  }

  // One frame as the player draws it, then its controls outlined and named.
  void drawFrame(cairo_t* cr, Frame frame) {
    CairoCanvas canvas(cr, options_.assets);
    const std::vector<PlacedControl> placed = storyboard_.place(frame, layout_);
    ScreenState screen;
    screen.frame = frame;
    screen.controls = placed;
    screen.visited = [](ControlId) { return false; };
    painter_.paint(canvas, screen);
    canvas.outline({0, 0, kPictureWidth, kBannerHeight}, 0x888888, 2, true);
    canvas.text("banner", 6, 4, 14, 0x888888, false);
    for (const PlacedControl& p : placed) {
      canvas.outline(p.rect, 0xd7263d, 3, false);
      const std::string& name = table_.controls().name(p.control);
      const TextSize size = canvas.measure(name, 16, true);
      canvas.fill({p.rect.x, p.rect.y - size.h - 2, size.w + 8, size.h + 2}, 0xd7263d);
      canvas.text(name, p.rect.x + 4, p.rect.y - size.h - 1, 16, 0xffffff, true);
    }
  }

  std::optional<std::string> pdf(const fs::path& out, std::string* why) {
    // Through a stream of our own: Cairo's own file writing does not report a full disk.
    OutputFile file(out);
    if (!file.ok()) {
      file.finish(why);
      return std::nullopt;
    }
    const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
      return static_cast<OutputFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                    : CAIRO_STATUS_WRITE_ERROR;
    };
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write, &file, kPageW, kPageH);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      *why = "cannot write " + out.string();
      return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    int pages = 0, onPage = kColumns * kRows, pageOfGroup = 0;
    std::string group;
    const auto newPage = [&](const std::string& title) {
      if (pages++) cairo_show_page(cr);
      onPage = 0;
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
      cairo_set_font_size(cr, 20);
      cairo_move_to(cr, kMargin, kMargin + 20);
      const std::string heading =
          title + (pageOfGroup > 1 ? " (" + std::to_string(pageOfGroup) + ")" : std::string());
      cairo_show_text(cr, heading.c_str());
    };
    for (Frame frame : frames_) {
      const FrameView view = storyboard_.describe(frame);
      const std::string g = groupOf(view);
      if (g != group) {
        group = g;
        pageOfGroup = 0;
        onPage = kColumns * kRows;
      }
      if (onPage == kColumns * kRows) {
        ++pageOfGroup;
        newPage(group);
      }
      const int column = onPage % kColumns, row = onPage / kColumns;
      ++onPage;
      const double x = kMargin + column * (kCellW + kGap);
      const double y = kMargin + kHeader + row * (kCellH + kCaption + kGap);
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, kCellScale, kCellScale);
      cairo_rectangle(cr, 0, 0, kPictureWidth, kPictureHeight);
      cairo_clip(cr);
      drawFrame(cr, frame);
      cairo_restore(cr);
      cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
      cairo_set_line_width(cr, 1);
      cairo_rectangle(cr, x, y, kCellW, kCellH);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
      cairo_set_font_size(cr, 11);
      cairo_move_to(cr, x, y + kCellH + 13);
      const std::string first =
          "Frame " + std::to_string(frame) + (view.checkpoint ? " \xc2\xb7 checkpoint" : "");
      cairo_show_text(cr, first.c_str());
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 9);
      cairo_move_to(cr, x, y + kCellH + 26);
      const std::string second =
          view.what + (view.position.empty() ? "" : " \xc2\xb7 " + view.position);
      cairo_show_text(cr, second.c_str());
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (!file.finish(why)) return std::nullopt;
    if (status != CAIRO_STATUS_SUCCESS) {
      *why = "cannot write " + out.string() + ": " + cairo_status_to_string(status);
      return std::nullopt;
    }
    return std::to_string(pages) + " pages, " + std::to_string(frames_.size()) + " frames";
  }

  std::optional<std::string> pngs(const fs::path& out, std::string* why) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (!fs::is_directory(out, ec)) {
      *why = "cannot make the folder " + out.string();
      return std::nullopt;
    }
    for (Frame frame : frames_) {
      cairo_surface_t* surface =
          cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPictureWidth, kPictureHeight);
      cairo_t* cr = cairo_create(surface);
      drawFrame(cr, frame);
      cairo_destroy(cr);
      char name[32];
      std::snprintf(name, sizeof name, "%04d.png", static_cast<int>(frame));
      const fs::path file = out / name;
      OutputFile png(file);
      const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        return static_cast<OutputFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                      : CAIRO_STATUS_WRITE_ERROR;
      };
      const cairo_status_t status = cairo_surface_write_to_png_stream(surface, write, &png);
      cairo_surface_destroy(surface);
      if (!png.finish(why)) return std::nullopt;
      if (status != CAIRO_STATUS_SUCCESS) {
        *why = "cannot write " + file.string() + ": " + cairo_status_to_string(status);
        return std::nullopt;
      }
    }
    return std::to_string(frames_.size()) + " frames";
  }

 private:
  const SceneTable& table_;
  Storyboard storyboard_;
  Painter painter_;
  const SheetOptions& options_;
  WarningsToStderr warnings_;
  LayoutFile layout_;
  std::vector<Frame> frames_;
};

}  // namespace

std::optional<std::string> writeContactSheets(const SceneTable& table,
                                              const Presentation& presentation,
                                              const SheetOptions& options, const fs::path& out,
                                              std::string* why) {
  std::error_code ec;
  if (out.extension() != ".pdf" && !out.extension().empty() && !fs::is_directory(out, ec)) {
    *why = "storyboard writes a PDF (-o FILE.pdf) or one PNG a frame into a folder (-o DIR); " +
           out.string() + " is neither";
    return std::nullopt;
  }
  Sheets sheets(table, presentation, options);
  if (out.extension() == ".pdf") return sheets.pdf(out, why);
  return sheets.pngs(out, why);
}

}  // namespace story

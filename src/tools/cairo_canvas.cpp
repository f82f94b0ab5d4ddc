// Cairo drawing for the painter; pictures are checked by their header before Cairo reads them.
#include "tools/cairo_canvas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <webp/decode.h>

#include <cstring>

#include "artpack/pack_files.h"
#include "artpack/picture_file.h"

namespace story {

namespace {

// A PNG in memory through Cairo's own reader.
cairo_surface_t* decodePng(const std::string& bytes) {
  struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
  } reader{bytes};
  return cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
}

// A WebP through libwebp into Cairo's premultiplied ARGB (BGRA in memory on this machine).
cairo_surface_t* decodeWebp(const std::string& bytes, const PictureInfo& info) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, info.width, info.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!WebPDecodeBGRAInto(data, bytes.size(), pixels,
                          static_cast<std::size_t>(stride) * static_cast<std::size_t>(info.height),
                          stride)) {
    cairo_surface_destroy(surface);
    return cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0);
  }
  for (int y = 0; y < info.height; ++y)
    for (unsigned char* p = pixels + y * stride; p < pixels + y * stride + 4 * info.width; p += 4)
      for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(p[c] * p[3] / 255);
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

CairoCanvas::CairoCanvas(cairo_t* cr, std::filesystem::path assets)
    : cr_(cr), assets_(std::move(assets)) {}

void CairoCanvas::colour(Colour c, std::uint8_t alpha) {
  cairo_set_source_rgba(cr_, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                        (c & 0xff) / 255.0, alpha / 255.0);
}

void CairoCanvas::font(int size, bool bold) {
  cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, size);
}

void CairoCanvas::fill(const Rect& r, Colour c, std::uint8_t alpha) {
  colour(c, alpha);
  cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
  cairo_fill(cr_);
}

void CairoCanvas::roundedBox(const Rect& r, int radius, Colour c, std::uint8_t alpha) {
  const double rad = std::min({static_cast<double>(radius), r.w / 2.0, r.h / 2.0});
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, x + w - rad, y + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr_, x + w - rad, y + h - rad, rad, 0, M_PI / 2);
  cairo_arc(cr_, x + rad, y + h - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr_, x + rad, y + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr_);
  colour(c, alpha);
  cairo_fill(cr_);
}

TextSize CairoCanvas::measure(std::string_view text, int size, bool bold) {
  font(size, bold);
  const std::string s(text);
  cairo_text_extents_t te;
  cairo_font_extents_t fe;
  cairo_text_extents(cr_, s.c_str(), &te);
  cairo_font_extents(cr_, &fe);
  // Rounded up, so that what is drawn is never wider than what was measured.
  return {static_cast<int>(std::ceil(std::max(te.x_advance, te.x_bearing + te.width))),
          static_cast<int>(std::ceil(fe.height))};
}

void CairoCanvas::text(std::string_view text, int x, int y, int size, Colour c, bool bold) {
  if (text.empty()) return;
  font(size, bold);
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  colour(c, 255);
  cairo_move_to(cr_, x, y + fe.ascent);
  cairo_show_text(cr_, std::string(text).c_str());
  cairo_new_path(cr_);
}

// Read afresh each time: a contact sheet draws each frame's picture once. The file is checked
// as the players check it (a picture they refuse is drawn as they draw it, generated).
bool CairoCanvas::picture(std::string_view name, const Rect& r) {
  const auto file = findPictureFile(assets_, name);
  if (!file) return false;
  std::string bytes;
  PictureInfo info;
  if (readPictureFile(*file, &bytes, &info)) return false;
  cairo_surface_t* surface =
      info.format == PictureFormat::Png ? decodePng(bytes) : decodeWebp(bytes, info);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  cairo_save(cr_);
  cairo_rectangle(cr_, r.x, r.y, r.w, r.h);
  cairo_clip(cr_);
  cairo_translate(cr_, r.x, r.y);
  cairo_scale(cr_, static_cast<double>(r.w) / w, static_cast<double>(r.h) / h);
  cairo_set_source_surface(cr_, surface, 0, 0);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(surface);
  return true;
}

void CairoCanvas::outline(const Rect& r, Colour c, double width, bool dashed) {
  colour(c, 255);
  cairo_set_line_width(cr_, width);
  const double dash[] = {8, 5};
  cairo_set_dash(cr_, dash, dashed ? 2 : 0, 0);
  cairo_rectangle(cr_, r.x + width / 2, r.y + width / 2, r.w - width, r.h - width);
  cairo_stroke(cr_);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

}  // namespace story

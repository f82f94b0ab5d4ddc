// The presentation as bytes and back, for the snapshot the web build starts from: a host that
// reads it skips the presentation file's parser, which was a fifth of the page's start-up.

#include "engine/snapshot_bytes.h"
#include "player/presentation.h"

namespace story {

namespace {

constexpr std::string_view kHeading = "school-story presentation 3\n";

void writeFacts(ByteWriter& w, const ControlFacts& f) {
  w.number(static_cast<std::uint64_t>(f.role));
  w.text(f.label);
  w.text(f.choicePoint);
  w.number(static_cast<std::uint64_t>(f.option));
}

ControlFacts readFacts(ByteReader& r) {
  ControlFacts f;
  f.role = static_cast<ControlRole>(r.upTo(static_cast<std::uint64_t>(ControlRole::Back)));
  f.label = r.text();
  f.choicePoint = r.text();
  f.option = static_cast<int>(r.upTo(3));
  return f;
}

}  // namespace

std::string Presentation::snapshot() const {
  ByteWriter w;
  w.raw(kHeading);
  w.number(ranges_.size());
  for (const FrameRange& range : ranges_) {
    // Each range starts where the one before ended; only its length is written, 0 for "end".
    w.number(range.last == FrameRange::kEndOfTimeline
                 ? 0
                 : static_cast<std::uint64_t>(range.last - range.first) + 1);
    w.number(static_cast<std::uint64_t>(range.kind));
    w.text(range.title);
    w.number(static_cast<std::uint64_t>(range.episode));
    w.text(range.backdrop);
    for (const std::uint32_t c :
         {range.palette.sky, range.palette.ground, range.palette.accent, range.palette.ink})
      w.fixed(c, 3);
    w.number(static_cast<std::uint64_t>(range.part));
    w.number(static_cast<std::uint64_t>(range.parts));
  }
  w.number(names_.size());
  TextsWriter names(w);  // in order: mostly their ends
  for (const auto& [name, facts] : names_) {
    names.text(name);
    writeFacts(w, facts);
  }
  w.number(patterns_.size());
  for (const Pattern& p : patterns_) {
    w.text(p.glob);
    writeFacts(w, p.facts);
  }
  writeFacts(w, fallback_);
  w.number(sounds_.size());
  for (const auto& [asset, facts] : sounds_) {
    w.text(asset);
    w.number(static_cast<std::uint64_t>(facts.kind));
    w.text(facts.caption);
    w.text(facts.onBranch);
  }
  return w.bytes();
}

std::optional<Presentation> Presentation::fromSnapshot(std::string_view bytes) {
  ByteReader r(bytes);
  r.expect(kHeading);
  Presentation out;
  // The ranges cover every frame from 1 without gaps, the last one to the end of the timeline:
  // rangeOf() relies on it.
  Frame first = 1;
  const std::size_t ranges = r.count();
  for (std::size_t i = 0; i < ranges && r.ok(); ++i) {
    FrameRange range;
    range.first = first;
    const std::uint64_t length =
        r.upTo(static_cast<std::uint64_t>(FrameRange::kEndOfTimeline - first));
    const bool toEnd = length == 0;
    if (toEnd != (i + 1 == ranges)) r.fail();
    range.last = toEnd ? FrameRange::kEndOfTimeline : first + static_cast<Frame>(length) - 1;
    range.kind =
        static_cast<ScreenKind>(r.upTo(static_cast<std::uint64_t>(ScreenKind::ClosingCredits)));
    range.title = r.text();
    range.episode = static_cast<int>(r.upTo(17));
    range.backdrop = r.text();
    for (std::uint32_t* c :
         {&range.palette.sky, &range.palette.ground, &range.palette.accent, &range.palette.ink})
      *c = static_cast<std::uint32_t>(r.fixed(3));
    range.part = static_cast<int>(r.upTo(ranges));
    range.parts = static_cast<int>(r.upTo(ranges));
    if (range.part < 1 || range.part > range.parts) r.fail();
    out.ranges_.push_back(std::move(range));
    if (!toEnd) first = out.ranges_.back().last + 1;
  }
  if (out.ranges_.empty()) r.fail();
  TextsReader names(r);
  for (std::size_t n = r.count(), i = 0; i < n && r.ok(); ++i) {
    std::string name = names.text();
    out.names_.insert_or_assign(std::move(name), readFacts(r));
  }
  for (std::size_t n = r.count(), i = 0; i < n && r.ok(); ++i) {
    std::string glob = r.text();
    out.patterns_.push_back({std::move(glob), readFacts(r)});
  }
  out.fallback_ = readFacts(r);
  for (std::size_t n = r.count(), i = 0; i < n && r.ok(); ++i) {
    std::string asset = r.text();
    SoundFacts facts;
    facts.kind = static_cast<SoundKind>(r.upTo(static_cast<std::uint64_t>(SoundKind::Wrong)));
    facts.caption = r.text();
    facts.onBranch = r.text();
    out.sounds_.insert_or_assign(std::move(asset), std::move(facts));
  }
  if (!r.ok() || !r.atEnd()) return std::nullopt;
  return out;
}

}  // namespace story

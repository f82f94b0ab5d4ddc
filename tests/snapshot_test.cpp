// The build-time snapshots the web build starts from: the scene table, the presentation and the
// storyboard come back exactly as the loader, the presentation's parser and the storyboard's
// passes made them, the build's own snapshot is the story's, and damaged bytes are refused
// without reading past them.
#include <gtest/gtest.h>

#include "content/builtin_snapshot.h"
#include "engine/scene_dump.h"
#include "engine/scene_snapshot.h"
#include "player/presentation.h"
#include "player/storyboard.h"
#include "test_support.h"

namespace story {
namespace {

using testing::builtinStory;
using testing::sceneSet;

// Everything a host or the storyboard asks of a table; `b` without the files and lines of `a`'s
// records where its snapshot left them out.
void expectSameTable(const SceneTable& a, const SceneTable& b,
                     SnapshotSources sources = SnapshotSources::Kept) {
  const bool kept = sources == SnapshotSources::Kept;
  ASSERT_EQ(a.lastFrame(), b.lastFrame());
  EXPECT_EQ(dumpScenes(a), dumpScenes(b));
  EXPECT_EQ(a.checkpointFrames(), b.checkpointFrames());
  EXPECT_EQ(kept ? a.files() : std::vector<std::string>(), b.files());
  for (const auto& [x, y] : {std::pair{&a.controls(), &b.controls()},
                             {&a.slots(), &b.slots()},
                             {&a.assets(), &b.assets()},
                             {&a.links(), &b.links()}}) {
    ASSERT_EQ(x->size(), y->size());
    for (std::size_t i = 0; i < x->size(); ++i)
      EXPECT_EQ(x->name(static_cast<NameId>(i)), y->name(static_cast<NameId>(i)));
  }
  ASSERT_EQ(a.records().size(), b.records().size());
  for (std::size_t i = 0; i < a.records().size(); ++i) {
    EXPECT_EQ(a.records()[i].holds, b.records()[i].holds);
    EXPECT_EQ(kept ? a.records()[i].where.file : 0, b.records()[i].where.file);
    EXPECT_EQ(kept ? a.records()[i].where.line : 0, b.records()[i].where.line);
  }
  for (Frame f = 0; f <= a.lastFrame() + 1; ++f) {
    const auto sa = a.stage(f), sb = b.stage(f);
    ASSERT_EQ(std::vector(sa.begin(), sa.end()), std::vector(sb.begin(), sb.end())) << f;
    EXPECT_EQ(a.record(f) != nullptr, b.record(f) != nullptr) << f;
    for (ControlId c = 0; c < a.controls().size(); ++c) EXPECT_EQ(a.onStage(f, c), b.onStage(f, c));
  }
}

const char* const kSmallStory = R"(timeline 12
1 | startup | -
2 | cue TrackTitle -> music loops 3 from 250 ms; cue sting | -
3-4 | played through | Skipping (carried): play 2
5 | hold | go: show 7; facebook: open facebookLink
6 | plain | -
7 | save; silence | button: end music, show 5; restart: play 2
8 | - | button (carried): advance
9-12 | plain | -
)";

TEST(SceneSnapshot, GivesBackTheSameTable) {
  const SceneTable small = sceneSet(kSmallStory);
  for (const SceneTable* table : {&small, &builtinStory()})
    for (const SnapshotSources sources : {SnapshotSources::Kept, SnapshotSources::LeftOut}) {
      const auto again = sceneTableFromSnapshot(sceneSnapshot(*table, sources));
      ASSERT_TRUE(again);
      expectSameTable(*table, *again, sources);
    }
}

TEST(SceneSnapshot, RefusesDamagedBytes) {
  for (const SnapshotSources sources : {SnapshotSources::Kept, SnapshotSources::LeftOut}) {
    const std::string bytes = sceneSnapshot(sceneSet(kSmallStory), sources);
    // Cut anywhere: never a table, and never a read past the end (ASan watches).
    for (std::size_t n = 0; n < bytes.size(); ++n)
      EXPECT_FALSE(sceneTableFromSnapshot(bytes.substr(0, n))) << n;
    EXPECT_FALSE(sceneTableFromSnapshot(bytes + '\0'));
    // Any byte changed: a table or none, but no fault, and any table it gives is whole.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      for (const unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(v);
        if (const auto t = sceneTableFromSnapshot(damaged)) {
          (void)dumpScenes(*t);
          for (Frame f = 1; f <= t->lastFrame(); ++f) (void)t->stage(f);
        }
      }
  }
}

// Patterns, a choice point, a range to the end and the parts of one stretch.
const char* const kSmallPresentation =
    R"(range 1-4 | title sequence | Title sequence | - | night | 0x1d2b53 0x2a3a6b 0xffcc4d 0xf5f1e6
range 5-6 | ending | Ending | 3 | yard | 0x000001 0x000002 0x000003 0x000004
range 7-end | ending | Ending | 3 | yard | 0x000001 0x000002 0x000003 0x000005
control dialogue | Next | button button#
control place | Place | clip*
choice 7 | seven1 seven2 seven3
)";

TEST(PresentationSnapshot, GivesBackTheSamePresentation) {
  const auto small = Presentation::parse(kSmallPresentation, "small.presentation");
  ASSERT_TRUE(small.presentation);
  for (const Presentation* p : {&*small.presentation, &builtinPresentation()}) {
    const auto again = Presentation::fromSnapshot(p->snapshot());
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *p);
  }
}

TEST(PresentationSnapshot, RefusesDamagedBytes) {
  const auto small = Presentation::parse(kSmallPresentation, "small.presentation");
  ASSERT_TRUE(small.presentation);
  const std::string bytes = small.presentation->snapshot();
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(Presentation::fromSnapshot(bytes.substr(0, n))) << n;
  EXPECT_FALSE(Presentation::fromSnapshot(bytes + '\0'));
  // Any byte changed: a presentation or none, and any it gives answers for every frame.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    for (const unsigned char v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(v);
      if (const auto p = Presentation::fromSnapshot(damaged)) {
        for (Frame f = 0; f <= 12; ++f) {
          const FrameRange& r = p->rangeOf(f);
          EXPECT_LE(r.part, r.parts);
        }
        (void)p->control("clip3");
      }
    }
}

void expectSameBoard(const Storyboard& a, const Storyboard& b, const SceneTable& table) {
  for (Frame f = 1; f <= table.lastFrame() + 1; ++f) {
    ASSERT_EQ(a.describe(f), b.describe(f)) << "frame " << f;
    EXPECT_EQ(a.isHub(f), b.isHub(f)) << f;
    EXPECT_EQ(a.setApart(f), b.setApart(f)) << f;
  }
}

TEST(StoryboardSnapshot, GivesBackTheSameViewOfEveryFrame) {
  const Storyboard worked(builtinStory(), builtinPresentation());
  const Storyboard restored(builtinStory(), builtinPresentation(), worked.snapshot());
  EXPECT_FALSE(worked.restored());
  ASSERT_TRUE(restored.restored());
  expectSameBoard(worked, restored, builtinStory());
  const auto alone = Storyboard::restore(builtinStory(), builtinPresentation(), worked.snapshot());
  ASSERT_TRUE(alone);
  EXPECT_TRUE(alone->restored());
  expectSameBoard(worked, *alone, builtinStory());
}

TEST(StoryboardSnapshot, OneThatDoesNotFitIsPassedOver) {
  const Storyboard worked(builtinStory(), builtinPresentation());
  const std::string bytes = worked.snapshot();
  const SceneTable small = sceneSet(kSmallStory);
  const Storyboard other(small, builtinPresentation(), bytes);  // another story's
  EXPECT_FALSE(other.restored());
  expectSameBoard(other, Storyboard(small, builtinPresentation()), small);
  EXPECT_FALSE(Storyboard::restore(small, builtinPresentation(), bytes)) << "made from it alone";
  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{10}, bytes.size() / 2, bytes.size() - 1}) {
    const Storyboard damaged(builtinStory(), builtinPresentation(), bytes.substr(0, cut));
    EXPECT_FALSE(damaged.restored()) << cut;
    expectSameBoard(worked, damaged, builtinStory());
    EXPECT_FALSE(Storyboard::restore(builtinStory(), builtinPresentation(), bytes.substr(0, cut)))
        << "made from it alone, cut at " << cut;
  }
}

TEST(StoryboardSnapshot, RefusesDamagedBytes) {
  const SceneTable small = sceneSet(kSmallStory);
  const std::string bytes = Storyboard(small, builtinPresentation()).snapshot();
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(Storyboard::restore(small, builtinPresentation(), bytes.substr(0, n))) << n;
  EXPECT_FALSE(Storyboard::restore(small, builtinPresentation(), bytes + '\0'));
  // Any byte changed: a board or none, but no fault, and any board it gives describes every
  // frame (ASan watches).
  for (std::size_t i = 0; i < bytes.size(); ++i)
    for (const unsigned char v : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(v);
      if (const auto board = Storyboard::restore(small, builtinPresentation(), damaged))
        for (Frame f = 1; f <= small.lastFrame() + 1; ++f) {
          (void)board->describe(f);
          (void)board->setApart(f);
        }
    }
}

// The build made them from the story as it stands.
TEST(BuiltinSnapshot, IsTheShippedStory) {
  const auto table = sceneTableFromSnapshot(builtinSceneSnapshot());
  ASSERT_TRUE(table);
  expectSameTable(builtinStory(), *table, SnapshotSources::LeftOut);
  const auto presentation = Presentation::fromSnapshot(builtinPresentationSnapshot());
  ASSERT_TRUE(presentation);
  EXPECT_TRUE(*presentation == builtinPresentation());
  const Storyboard board(*table, *presentation, builtinStoryboardSnapshot());
  ASSERT_TRUE(board.restored());
  expectSameBoard(Storyboard(builtinStory(), builtinPresentation()), board, *table);
}

}  // namespace
}  // namespace story

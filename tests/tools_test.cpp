// The art pack check on packs made here with one planted fault each, the map of the shipped
// story, and the storyboard's contact sheets.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "artpack/picture_header.h"
#include "player/storyboard.h"
#include "test_support.h"
#include "tools/check.h"
#include "tools/contact_sheet.h"
#include "tools/file_watch.h"
#include "tools/name_check.h"
#include "tools/preview_story.h"
#include "tools/story_map.h"

namespace story {
namespace {

namespace fs = std::filesystem;

// Held on 2, 5 and 6; frame 2 shows two controls; `bell` is cued 10 s in.
constexpr const char* kStory = R"(timeline 12
1 | startup | -
2 | silence; hold | go: show 5; quit: show 6
5 | save; cue bell -> chime from 10000 ms | button: show 6
6 | cue track -> music loops 5 | button: play 10
10-12 | played through | -
)";

void writePng(const fs::path& file, int w, int h) {
  fs::create_directories(file.parent_path());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  ASSERT_EQ(cairo_surface_write_to_png(s, file.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
}

void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// A mono 16-bit WAV of silence lasting `ms`.
void writeWav(const fs::path& file, int ms) {
  const std::uint32_t rate = 8000, bytes = rate * 2 * static_cast<std::uint32_t>(ms) / 1000;
  std::string s = "RIFF";
  put32(s, 36 + bytes);
  s += "WAVEfmt ";
  put32(s, 16);
  s += std::string("\x01\x00\x01\x00", 4);
  put32(s, rate);
  put32(s, rate * 2);
  s += std::string("\x02\x00\x10\x00", 4);
  s += "data";
  put32(s, bytes);
  s += std::string(bytes, '\0');
  fs::create_directories(file.parent_path());
  testing::writeFile(file, s);
}

// An Ogg Vorbis stream's first and last pages as far as their headers go: the rate, and the
// final granule position of the page that ends the stream, which is all that gives a length.
void writeOgg(const fs::path& file, int ms) {
  const auto page = [](std::uint64_t granule, const std::string& packet, char flags) {
    std::string p = "OggS";
    p += '\0';
    p += flags;
    for (int i = 0; i < 8; ++i) p += static_cast<char>(granule >> (8 * i));
    p += std::string(12, '\0');  // serial, sequence, checksum
    p += '\x01';
    p += static_cast<char>(packet.size());
    return p + packet;
  };
  std::string ident = "\x01vorbis";
  put32(ident, 0);
  ident += '\x01';
  put32(ident, 44100);
  ident += std::string(16, '\0');
  const std::string s = page(0, ident, 2) + page(44100ull * ms / 1000, "audio", 4);
  fs::create_directories(file.parent_path());
  testing::writeFile(file, s);
}

// A real PNG whose header claims w x h over its own few pixels.
void writePngClaiming(const fs::path& file, std::uint32_t w, std::uint32_t h) {
  writePng(file, 8, 8);
  std::string png = testing::readFile(file);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  testing::writeFile(file, png);
}

// A WAV whose data chunk claims `bytes` while holding none: the 44-byte file claiming 4 GB.
void writeWavClaiming(const fs::path& file, std::uint32_t bytes) {
  writeWav(file, 0);
  std::string wav = testing::readFile(file);
  for (int i = 0; i < 4; ++i) wav[40 + i] = static_cast<char>(bytes >> (8 * i));
  testing::writeFile(file, wav);
}

// A pack that fits the story, changed by one planted fault.
void writePack(const fs::path& pack) {
  for (const char* f : {"frames/0002.png", "frames/0005.png", "frames/0006.png"})
    writePng(pack / f, 540, 960);
  testing::writeFile(pack / "layout.txt", "# the menu\n2 go 20 200 200 80\n2 quit 20 300 200 80\n");
  writeWav(pack / "sounds/bell.wav", 12000);
  writeOgg(pack / "sounds/track.ogg", 9000);
  writePng(pack / "ads/banner.png", 540, 84);
  writePng(pack / "ads/interstitial.png", 540, 960);
}

struct PackCase {
  const char* rule;
  std::function<void(const fs::path&)> plant;
  const char* file;
  std::uint32_t line;
  const char* kind;
  bool error;
};

std::ostream& operator<<(std::ostream& out, const PackCase& c) {
  return out << c.rule;
}

std::vector<Report> checkPack(const std::function<void(const fs::path&)>& plant) {
  testing::TempDir dir;
  writePack(dir.path());
  if (plant) plant(dir.path());
  const SceneTable table = testing::sceneSet(kStory);
  const CheckResult story = checkStory(table, builtinPresentation());
  return checkArtPack(table, builtinPresentation(), story.heldFrames, dir.path());
}

TEST(ArtPack, APackThatFitsTheStoryHasNoFinding) {
  const auto found = checkPack({});
  for (const Report& r : found) ADD_FAILURE() << r.file << ":" << r.line << ": " << r.message;
}

class PlantedPackFault : public ::testing::TestWithParam<PackCase> {};

TEST_P(PlantedPackFault, IsReportedAloneNamingTheFile) {
  const PackCase& c = GetParam();
  const auto found = checkPack(c.plant);
  ASSERT_EQ(found.size(), 1u) << [&] {
    std::string all;
    for (const Report& r : found) all += r.file + ":" + std::to_string(r.line) + ": " + r.message;
    return all;
  }();
  EXPECT_EQ(found[0].file, c.file);
  EXPECT_EQ(found[0].line, c.line);
  EXPECT_EQ(found[0].kind, c.kind) << found[0].message;
  EXPECT_EQ(found[0].error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    ArtPack, PlantedPackFault,
    ::testing::Values(
        PackCase{"a picture that is no PNG cannot be read",
                 [](const fs::path& p) { testing::writeFile(p / "frames/0005.png", "GIF89a..."); },
                 "frames/0005.png", 0, "picture-unreadable", true},
        PackCase{"a square picture has the wrong shape",
                 [](const fs::path& p) { writePng(p / "frames/0005.png", 500, 500); },
                 "frames/0005.png", 0, "picture-shape", true},
        PackCase{"a 9:16 picture of another size is scaled",
                 [](const fs::path& p) { writePng(p / "frames/0005.png", 270, 480); },
                 "frames/0005.png", 0, "picture-size", false},
        PackCase{"a shown frame without a picture between two with one",
                 [](const fs::path& p) { fs::remove(p / "frames/0005.png"); }, "frames/0005.png", 0,
                 "picture-missing", false},
        PackCase{"a layout line without four numbers does not parse",
                 [](const fs::path& p) {
                   testing::writeFile(p / "layout.txt", "2 go 20 200 200 80\n2 quit 1 2 x 4\n");
                 },
                 "layout.txt", 2, "layout-unparsable", true},
        PackCase{
            "a layout rectangle past the picture's edge lies outside",
            [](const fs::path& p) { testing::writeFile(p / "layout.txt", "go 500 900 80 80\n"); },
            "layout.txt", 1, "layout-outside", false},
        PackCase{"two controls of one frame may not overlap",
                 [](const fs::path& p) {
                   testing::writeFile(p / "layout.txt",
                                      "2 go 20 200 200 80\n2 quit 100 240 200 80\n");
                 },
                 "layout.txt", 2, "layout-overlap", false},
        PackCase{
            "a layout line for a control that is not on stage on its frames",
            [](const fs::path& p) { testing::writeFile(p / "layout.txt", "5 go 20 200 200 80\n"); },
            "layout.txt", 1, "layout-off-stage", false},
        PackCase{"a 9:16 frame larger than the players take is refused",
                 [](const fs::path& p) { writePngClaiming(p / "frames/0005.png", 4608, 8192); },
                 "frames/0005.png", 0, "picture-unreadable", true},
        PackCase{"a PNG of its header alone cannot be drawn",
                 [](const fs::path& p) {
                   testing::writeFile(p / "frames/0005.png",
                                      testing::readFile(p / "frames/0005.png").substr(0, 33));
                 },
                 "frames/0005.png", 0, "picture-unreadable", true},
        PackCase{"a WebP frame is read as the players read it",
                 [](const fs::path& p) {
                   fs::remove(p / "frames/0005.png");
                   testing::writeFile(p / "frames/0005.webp", "RIFF\x04\0\0\0WEBP");
                 },
                 "frames/0005.webp", 0, "picture-unreadable", true},
        PackCase{"a 17 MB WAV is larger than the players take",
                 [](const fs::path& p) {
                   // Its header and data agree; grown sparse, so the test stays small on disk.
                   writeWavClaiming(p / "sounds/bell.wav", 17 << 20);
                   fs::resize_file(p / "sounds/bell.wav", 44 + (17 << 20));
                 },
                 "sounds/bell.wav", 0, "sound-unreadable", true},
        PackCase{"a 200 s WAV is longer than the players take",
                 [](const fs::path& p) { writeWav(p / "sounds/bell.wav", 200'000); },
                 "sounds/bell.wav", 0, "sound-unreadable", true},
        PackCase{"a 44-byte WAV claiming 4 GB has not the data its header says",
                 [](const fs::path& p) { writeWavClaiming(p / "sounds/bell.wav", 0xffffffff); },
                 "sounds/bell.wav", 0, "sound-unreadable", true},
        PackCase{"an Ogg with no audio",
                 [](const fs::path& p) { writeOgg(p / "sounds/track.ogg", 0); }, "sounds/track.ogg",
                 0, "sound-unreadable", true},
        PackCase{
            "a link in the pack is named and never read",
            [](const fs::path& p) { fs::create_symlink("/etc/passwd", p / "frames/0007.png"); },
            "frames/0007.png", 0, "file-not-regular", false},
        PackCase{"a sound that is neither WAV nor Ogg cannot be decoded",
                 [](const fs::path& p) { testing::writeFile(p / "sounds/track.ogg", "ID3 mp3"); },
                 "sounds/track.ogg", 0, "sound-unreadable", true},
        PackCase{"a sound shorter than its cue's start position",
                 [](const fs::path& p) { writeWav(p / "sounds/bell.wav", 3000); },
                 "sounds/bell.wav", 0, "sound-too-short", false},
        PackCase{"a square banner has the wrong shape",
                 [](const fs::path& p) { writePng(p / "ads/banner.png", 540, 540); },
                 "ads/banner.png", 0, "ad-shape", true},
        PackCase{"a landscape interstitial has the wrong shape",
                 [](const fs::path& p) { writePng(p / "ads/interstitial.png", 960, 540); },
                 "ads/interstitial.png", 0, "ad-shape", true}));

TEST(StoryMap, TheWholeStorysSvgShowsEveryCheckpointEndingAndHub) {
  testing::TempDir dir;
  const fs::path svg = dir.path() / "map.svg";
  const SceneTable& table = testing::builtinStory();
  std::string why;
  ASSERT_TRUE(writeStoryMap(table, builtinPresentation(), {0, true}, svg, &why)) << why;
  const std::string text = testing::readFile(svg);
  ASSERT_NE(text.find("<svg"), std::string::npos);
  std::set<std::string> ids;
  const std::regex id(R"re(<g id="([a-z]+)(-|&#45;)([0-9]+)" class="node")re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator();
       ++it)
    ids.insert((*it)[1].str() + "-" + (*it)[3].str());
  for (Frame f : table.checkpointFrames())
    EXPECT_TRUE(ids.contains("checkpoint-" + std::to_string(f))) << f;
  const Storyboard storyboard(table, builtinPresentation());
  for (Frame f = 1; f <= table.lastFrame(); ++f) {
    if (!storyboard.isHub(f)) continue;
    EXPECT_TRUE(ids.contains("hub-" + std::to_string(f)) ||
                ids.contains("checkpoint-" + std::to_string(f)))
        << "hub " << f;
  }
  for (const char* ending :
       {"Ending: Ashley route, love path", "Ending: Ashley route, sad path",
        "Ending: Eliza route, favoured path", "Ending: Eliza route, other path",
        "Ending: Leon route, love path", "Ending: Leon route, sad path"})
    EXPECT_NE(text.find(std::string(">") + ending + "<"), std::string::npos) << ending;
}

TEST(StoryMap, AnEpisodesMapKeepsItsOwnCheckpointsOnly) {
  const std::string dot = storyMapDot(testing::builtinStory(), builtinPresentation(), {6});
  EXPECT_NE(dot.find("id=\"checkpoint-691\""), std::string::npos);
  EXPECT_EQ(dot.find("id=\"checkpoint-577\""), std::string::npos);
  EXPECT_EQ(dot.find("id=\"checkpoint-870\""), std::string::npos);
}

TEST(StoryMap, ADotFileIsTheGraphsSource) {
  testing::TempDir dir;
  std::string why;
  ASSERT_TRUE(writeStoryMap(testing::sceneSet(kStory), builtinPresentation(), {0, true},
                            dir.path() / "map.dot", &why));
  EXPECT_TRUE(testing::readFile(dir.path() / "map.dot").starts_with("digraph story {"));
}

TEST(StoryMap, TheOverviewIsOnePartForEachEpisodeRouteEndingAndTheCreditsOnOneScreen) {
  const SceneTable& table = testing::builtinStory();
  const std::string dot = storyMapDot(table, builtinPresentation(), {});
  const std::regex part(R"(\n  g[0-9]+ \[pos=)");
  const auto parts = std::distance(std::sregex_iterator(dot.begin(), dot.end(), part), {});
  // The front screens, 16 episodes, the route selection, 3 routes, 6 endings, the credits.
  EXPECT_EQ(parts, 28);
  for (const char* part : {"Episode 1 of 16", "Episode 17: route selection", "Leon route",
                           "Ending: Eliza route,\\nother path", "Closing credits",
                           "1 choice point, 1 checkpoint", "9 hubs, 1 checkpoint"})
    EXPECT_NE(dot.find(part), std::string::npos) << part;
  testing::TempDir dir;
  std::string why;
  ASSERT_TRUE(writeStoryMap(table, builtinPresentation(), {}, dir.path() / "map.png", &why)) << why;
  PictureInfo size;
  ASSERT_EQ(inspectPictureFile(dir.path() / "map.png", &size), std::nullopt);
  EXPECT_EQ(size.width, 1920);
  EXPECT_EQ(size.height, 1080);
}

TEST(StoryMap, EachFormatIsWhatItsNameSaysAndAnUnknownOneIsRefused) {
  testing::TempDir dir;
  const SceneTable table = testing::sceneSet(kStory);
  std::string why;
  for (const auto& [name, head] : std::vector<std::pair<std::string, std::string>>{
           {"m.svg", "<?xml"}, {"m.png", "\x89PNG"}, {"m.pdf", "%PDF-"}, {"m.dot", "digraph"}}) {
    ASSERT_TRUE(writeStoryMap(table, builtinPresentation(), {0, true}, dir.path() / name, &why))
        << why;
    EXPECT_TRUE(testing::readFile(dir.path() / name).starts_with(head)) << name;
  }
  EXPECT_FALSE(writeStoryMap(table, builtinPresentation(), {}, dir.path() / "m.jpg", &why));
  EXPECT_NE(why.find("m.jpg is none of them"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(dir.path() / "m.jpg"));
}

TEST(StoryMap, AnHtmlIndexLinksTheOverviewToEachEpisode) {
  testing::TempDir dir;
  std::string why;
  const auto wrote = writeStoryMap(testing::builtinStory(), builtinPresentation(), {},
                                   dir.path().string() + "/map/", &why);
  ASSERT_TRUE(wrote) << why;
  const std::string html = testing::readFile(dir.path() / "map/index.html");
  for (int e = 1; e <= 17; ++e) {
    const std::string page = "episode-" + std::to_string(e) + ".svg";
    EXPECT_NE(html.find("href=\"" + page + "\""), std::string::npos) << page;
    EXPECT_TRUE(testing::readFile(dir.path() / "map" / page).starts_with("<?xml")) << page;
  }
}

TEST(PackLayout, AControlOnAFrameWithAPictureAndNoRectangleIsNamed) {
  testing::TempDir dir;
  writePack(dir.path());
  const SceneTable table = testing::sceneSet(kStory);
  const std::vector<Report> reports = checkLayoutCovers(table, {2, 5, 6}, dir.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, "no-rectangle");
  EXPECT_EQ(reports[0].file, "layout.txt");
  EXPECT_TRUE(reports[0].message.starts_with("button is on stage on frames 5, 6"))
      << reports[0].message;
  EXPECT_NE(reports[0].message.find("add \"5 button X Y W H\""), std::string::npos);
  testing::writeFile(dir.path() / "layout.txt",
                     testing::readFile(dir.path() / "layout.txt") + "button 20 800 200 80\n");
  EXPECT_TRUE(checkLayoutCovers(table, {2, 5, 6}, dir.path()).empty());
}

// A story the check passes, for the preview's reloads.
constexpr const char* kPreviewStory = R"(timeline 12
1 | startup | -
2 | silence; hold | go: show 5; quit: show 6
5 | save | button: show 6
6 | - | button: play 10
10-12 | played through | -
)";

TEST(Preview, AGoodReloadGoesOnAtTheSameFrameAndSaysWhatChanged) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "story.scenes";
  testing::writeFile(file, kPreviewStory);
  PreviewStory story(file.string());
  ASSERT_TRUE(story.reload());
  testing::writeFile(file, std::string(kPreviewStory)
                               .replace(std::string(kPreviewStory).find("; quit: show 6"), 14, ""));
  ASSERT_TRUE(story.reload());
  EXPECT_EQ(story.goOnAt(2), 2);
  EXPECT_EQ(story.changes(2), (std::vector<std::string>{"frame 2: 2 controls \u2192 1"}));
  // A frame whose row is gone: the nearest scripted frame before it.
  std::string without6 = kPreviewStory;
  without6.erase(without6.find("; quit: show 6"), 14);
  without6.replace(without6.find("button: show 6\n6 | - | button: play 10"), 38, "button: play 10");
  testing::writeFile(file, without6);
  ASSERT_TRUE(story.reload()) << story.findings().front();
  EXPECT_EQ(story.goOnAt(6), 5);
  EXPECT_EQ(story.changes(6).front(), "frame 6 is no longer scripted: going on at frame 5");
}

TEST(Preview, AReloadWithErrorsKeepsTheLastGoodStory) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "story.scenes";
  testing::writeFile(file, kPreviewStory);
  PreviewStory story(file.string());
  ASSERT_TRUE(story.reload());
  const PreviewStory::Loaded* good = story.current();
  testing::writeFile(
      file,
      std::string(kPreviewStory).replace(std::string(kPreviewStory).find("show 5;"), 7, "show 2;"));
  EXPECT_FALSE(story.reload());
  EXPECT_EQ(story.current(), good);
  ASSERT_FALSE(story.findings().empty());
  EXPECT_TRUE(story.findings()[0].starts_with(file.string() + ":4: error: unreachable-checkpoint"))
      << story.findings()[0];
  testing::writeFile(file, "3 | oops\n");
  EXPECT_FALSE(story.reload());
  EXPECT_EQ(story.current(), good);
  EXPECT_NE(story.findings()[0].find(":1: error: scene-file: "), std::string::npos)
      << story.findings()[0];
}

TEST(Preview, TheFileWatchSeesAFileSavedByRenameEitherWay) {
  for (const auto method : {FileWatch::Method::Inotify, FileWatch::Method::Polling}) {
    testing::TempDir dir;
    fs::create_directories(dir.path() / "story");
    testing::writeFile(dir.path() / "story/a.scenes", "1 | startup | -\n");
    FileWatch watch(dir.path(), method);
    EXPECT_FALSE(watch.changed());
    testing::writeFile(dir.path() / "story/a.new", "1 | startup | -\n2 | hold | -\n");
    fs::rename(dir.path() / "story/a.new", dir.path() / "story/a.scenes");
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
  }
}

TEST(ContactSheets, APdfHasPagesOfTheShippedStory) {
  testing::TempDir dir;
  std::string why;
  const auto written = writeContactSheets(testing::builtinStory(), builtinPresentation(), {},
                                          dir.path() / "sheets.pdf", &why);
  ASSERT_TRUE(written) << why;
  const std::string pdf = testing::readFile(dir.path() / "sheets.pdf");
  ASSERT_TRUE(pdf.starts_with("%PDF-"));
  std::size_t pages = 0;
  for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
       at = pdf.find("/Type /Page", at + 1))
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  EXPECT_GT(pages, 17u);  // every episode starts a page of its own
  EXPECT_TRUE(written->starts_with(std::to_string(pages) + " pages")) << *written;
}

TEST(ContactSheets, APngFileIsRefusedForAFolderOrAPdf) {
  testing::TempDir dir;
  std::string why;
  EXPECT_FALSE(writeContactSheets(testing::sceneSet(kStory), builtinPresentation(), {},
                                  dir.path() / "sb.png", &why));
  EXPECT_NE(why.find("a PDF (-o FILE.pdf) or one PNG a frame into a folder (-o DIR)"),
            std::string::npos)
      << why;
  EXPECT_FALSE(fs::exists(dir.path() / "sb.png"));
}

TEST(ContactSheets, AFolderGetsOnePngPerHeldFrame) {
  testing::TempDir dir;
  const fs::path pack = dir.path() / "pack";
  writePack(pack);
  const fs::path out = dir.path() / "frames";
  std::string why;
  SheetOptions options;
  options.assets = pack;
  ASSERT_TRUE(
      writeContactSheets(testing::sceneSet(kStory), builtinPresentation(), options, out, &why))
      << why;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"0002.png", "0005.png", "0006.png"}));
  PictureInfo size;
  ASSERT_EQ(inspectPictureFile(out / "0005.png", &size), std::nullopt);
  EXPECT_EQ(size.width, 540);
  EXPECT_EQ(size.height, 960);
}

}  // namespace
}  // namespace story

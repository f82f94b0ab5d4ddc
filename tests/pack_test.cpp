// `make-pack` and `pack` on a small generated pack: make-pack writes the same bytes every time,
// what pack writes is what the players read
// (WebP pictures, Ogg Vorbis that decodes to its length), its manifest names every file with
// its true hash, a second pack of an unchanged pack does no work, a changed or removed picture
// is all that a later pack redoes, and a pack with an error is not packed; pack-files, which the
// web build publishes, lists only what the players read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "artpack/manifest.h"
#include "artpack/pack_scan.h"
#include "test_support.h"
#include "tools/check.h"
#include "tools/pack.h"
#include "tools/pack_codecs.h"
#include "tools/pack_maker.h"

namespace story {
namespace {

namespace fs = std::filesystem;

struct PackRun {
  int status = 0;
  std::string out, err;
};

PackRun pack(const fs::path& source, const fs::path& output, PackOptions options = {}) {
  std::ostringstream out, err;
  PackRun run;
  run.status = packArtPack(testing::builtinStory(), builtinPresentation(), source, output, options,
                           out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::string wavOf(double seconds) {
  const auto put = [](std::string& s, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  };
  const auto frames = static_cast<std::uint32_t>(seconds * 22050);
  std::string s = "RIFF";
  put(s, 36 + frames * 4, 4);
  s += "WAVEfmt ";
  put(s, 16, 4);
  put(s, 1, 2);
  put(s, 2, 2);
  put(s, 22050, 4);
  put(s, 22050 * 4, 4);
  put(s, 4, 2);
  put(s, 16, 2);
  s += "data";
  put(s, frames * 4, 4);
  for (std::uint32_t i = 0; i < frames * 2; ++i) put(s, (i / 40) % 2 ? 6000 : 0x10000 - 6000, 2);
  return s;
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream out, err;
    MakePackOptions options;
    options.first = 1;
    options.last = 12;
    options.small = true;
    ASSERT_EQ(makeArtPack(source(), options, out, err), 0) << err.str();
    // A sound as a maker might leave it: WAV, which pack turns into Ogg Vorbis.
    fs::remove(source() / "sounds/bell.ogg");
    testing::writeFile(source() / "sounds/bell.wav", wavOf(1.5));
  }
  fs::path source() const { return dir_.path() / "drawn"; }
  fs::path packed() const { return dir_.path() / "packed"; }

 private:
  testing::TempDir dir_;
};

TEST_F(PackTest, WritesWhatThePlayersReadWithAManifestOfTrueHashes) {
  const PackRun run = pack(source(), packed());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("24 files written, 0 unchanged"), std::string::npos) << run.out;
  std::string why;
  const auto manifest = PackManifest::parse(testing::readFile(packed() / "manifest.txt"), &why);
  ASSERT_TRUE(manifest) << why;
  std::size_t pictures = 0;
  for (const PackFile& f : scanPack(packed())) {
    if (f.kind == PackFileKind::Manifest) continue;
    EXPECT_EQ(f.problem, "") << f.name;
    const ManifestEntry* e = manifest->find(f.name);
    ASSERT_NE(e, nullptr) << f.name << " is not in the manifest";
    EXPECT_EQ(e->bytes, f.bytes) << f.name;
    EXPECT_EQ(e->hash, sha256Hex(testing::readFile(packed() / f.name))) << f.name;
    if (f.picture) {
      ++pictures;
      EXPECT_EQ(f.picture->format, PictureFormat::Webp) << f.name;
      EXPECT_EQ(e->width, f.picture->width);
    }
    if (f.kind == PackFileKind::FramePicture) {
      EXPECT_EQ(e->frames, std::vector<Frame>{f.frame});
    }
  }
  EXPECT_EQ(pictures, 14u);  // 12 frames and the two ads
  EXPECT_EQ(manifest->entries.size(), 14u + 10u);
  EXPECT_EQ(manifest->find("sounds/bell.wav"), nullptr);
  const ManifestEntry* bell = manifest->find("sounds/bell.ogg");
  ASSERT_NE(bell, nullptr);
  EXPECT_EQ(bell->frames, std::vector<Frame>{1155});
  // The sound made from the WAV decodes, to the WAV's length.
  const auto frames = oggVorbisFrames(testing::readFile(packed() / "sounds/bell.ogg"));
  ASSERT_TRUE(frames);
  EXPECT_NEAR(static_cast<double>(*frames), 1.5 * 22050, 100);
  EXPECT_NEAR(static_cast<double>(bell->lengthMs), 1500, 5);
  // And the packed pack passes the check the drawn one passed.
  const CheckResult story = checkStory(testing::builtinStory(), builtinPresentation());
  for (const Report& r :
       checkArtPack(testing::builtinStory(), builtinPresentation(), story.heldFrames, packed()))
    ADD_FAILURE() << r.file << ": " << r.kind << ": " << r.message;
}

TEST_F(PackTest, ASecondPackOfAnUnchangedPackDoesNoWorkAndALaterOneOnlyWhatChanged) {
  ASSERT_EQ(pack(source(), packed()).status, 0);
  const auto written = fs::last_write_time(packed() / "frames/0003.webp");
  const auto manifestTime = fs::last_write_time(packed() / "manifest.txt");
  PackRun again = pack(source(), packed());
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("nothing to do"), std::string::npos) << again.out;
  EXPECT_EQ(fs::last_write_time(packed() / "frames/0003.webp"), written);
  EXPECT_EQ(fs::last_write_time(packed() / "manifest.txt"), manifestTime);

  // One picture drawn again, one removed: one written, one removed, the manifest follows.
  testing::writeFile(source() / "frames/0005.png", testing::readFile(source() / "frames/0006.png"));
  fs::remove(source() / "frames/0007.png");
  const PackRun later = pack(source(), packed());
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_NE(later.out.find("1 file written, 22 unchanged, 1 removed"), std::string::npos)
      << later.out;
  EXPECT_FALSE(fs::exists(packed() / "frames/0007.webp"));
  EXPECT_EQ(testing::readFile(packed() / "frames/0005.webp"),
            testing::readFile(packed() / "frames/0006.webp"));
  std::string why;
  const auto manifest = PackManifest::parse(testing::readFile(packed() / "manifest.txt"), &why);
  ASSERT_TRUE(manifest) << why;
  EXPECT_EQ(manifest->find("frames/0007.webp"), nullptr);
  EXPECT_EQ(manifest->find("frames/0005.webp")->hash, manifest->find("frames/0006.webp")->hash);

  // A state file damaged in any way is not trusted: the work is done again, nothing breaks.
  testing::writeFile(packed() / ".pack-state",
                     "school-story pack state 1\nframes/0003.webp\tframes/0003.png\tx\t-\t\t"
                     "\t\t99999999999999999999999x1\nframes/0004.webp\t\t1\t1\t1\t1\t1\t1\n");
  const PackRun damaged = pack(source(), packed());
  EXPECT_EQ(damaged.status, 0) << damaged.err;
  EXPECT_NE(damaged.out.find("23 files written, 0 unchanged"), std::string::npos) << damaged.out;

  // Another quality is another recipe: every picture is made again, and smaller.
  const std::uintmax_t lossless = fs::file_size(packed() / "frames/0003.webp");
  PackOptions lossy;
  lossy.quality = 60;
  const PackRun smaller = pack(source(), packed(), lossy);
  EXPECT_NE(smaller.out.find("13 files written"), std::string::npos) << smaller.out;
  EXPECT_LT(fs::file_size(packed() / "frames/0003.webp"), lossless / 2);
}

TEST_F(PackTest, APackWithAnErrorIsNotPacked) {
  // A bomb: a header claiming 30000x30000 over the pixels of a small picture.
  std::string png = testing::readFile(source() / "ads/banner.png");
  for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = "\0\0\x75\x30"[i];
  testing::writeFile(source() / "frames/0004.png", png);
  const PackRun run = pack(source(), packed());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("frames/0004.png: error: picture-unreadable"), std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("nothing is packed"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(packed() / "manifest.txt"));
  EXPECT_EQ(pack(source(), source() / "out").status, 2) << "never into the pack itself";
}

TEST_F(PackTest, PackFilesListsWhatThePlayersReadAndNamesEachRefusedFile) {
  std::string png = testing::readFile(source() / "frames/0002.png");
  const auto claim = [&](std::uint32_t w, std::uint32_t h) {
    std::string p = png;
    for (int i = 0; i < 4; ++i) {
      p[16 + i] = static_cast<char>(w >> (24 - 8 * i));
      p[20 + i] = static_cast<char>(h >> (24 - 8 * i));
    }
    return p;
  };
  testing::writeFile(source() / "frames/0003.png", claim(16000, 16000));  // 0.5 MB, 1 GB decoded
  testing::writeFile(source() / "frames/0004.png", claim(4608, 8192));
  fs::remove(source() / "frames/0005.png");
  fs::remove(source() / "frames/0006.png");
  fs::create_symlink("/etc/passwd", source() / "frames/0005.png");
  ASSERT_EQ(::mkfifo((source() / "frames/0006.png").c_str(), 0600), 0);
  std::ostringstream out, err;
  ASSERT_EQ(listPackFiles(source(), out, err), 0);
  const std::string listed = out.str(), refused = err.str();
  EXPECT_NE(listed.find("frames/0002.png\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("sounds/bell.wav\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("ads/banner.png\n"), std::string::npos) << listed;
  for (const char* name : {"0003", "0004", "0005", "0006"})
    EXPECT_EQ(listed.find(std::string("frames/") + name), std::string::npos) << name;
  EXPECT_NE(refused.find("frames/0003.png: refused: 16000x16000 pixels"), std::string::npos)
      << refused;
  EXPECT_NE(refused.find("frames/0004.png: refused: 4608x8192 pixels"), std::string::npos);
  EXPECT_NE(refused.find("frames/0005.png: refused: is a link"), std::string::npos);
  EXPECT_NE(refused.find("frames/0006.png: refused: is not a regular file"), std::string::npos);
}

TEST_F(PackTest, MakePackWritesTheSameBytesEveryTime) {
  const fs::path again = packed();
  std::ostringstream out, err;
  MakePackOptions options;
  options.first = 1;
  options.last = 12;
  options.small = true;
  ASSERT_EQ(makeArtPack(again, options, out, err), 0) << err.str();
  std::size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(again)) {
    if (!entry.is_regular_file()) continue;
    const fs::path name = entry.path().lexically_relative(again);
    if (name == "sounds/bell.ogg") continue;  // the first pack's became a WAV
    ASSERT_TRUE(fs::exists(source() / name)) << name;
    EXPECT_EQ(testing::readFile(entry.path()), testing::readFile(source() / name)) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 12u + 2u + 9u);
}

}  // namespace
}  // namespace story

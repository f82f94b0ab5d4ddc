// The art pack's readers on real files and on small hostile ones made here: pictures and sounds
// whose headers lie, are cut short, or pass the limits; the manifest written and read back; the
// pack's names.
#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>

#include <filesystem>
#include <vector>

#include "artpack/manifest.h"
#include "artpack/pack_files.h"
#include "artpack/pack_scan.h"
#include "artpack/picture_file.h"
#include "artpack/sound_file.h"
#include "test_support.h"

namespace story {
namespace {

namespace fs = std::filesystem;

// A real PNG of w x h grey pixels, written by libpng.
std::string pngOf(int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> pixels(static_cast<std::size_t>(w * h), 0x80);
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// A real WebP of w x h, lossless or lossy, written by libwebp.
std::string webpOf(int w, int h, bool lossless) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3), 0x40);
  std::uint8_t* out = nullptr;
  const std::size_t size = lossless ? WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out)
                                    : WebPEncodeRGB(rgb.data(), w, h, w * 3, 75, &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

void putBig32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

void putLittle(std::string& s, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
}

// A PNG whose header claims w x h over a small picture's pixels: a picture bomb.
std::string pngClaiming(int w, int h) {
  std::string png = pngOf(8, 8);
  putBig32(png, 16, static_cast<std::uint32_t>(w));
  putBig32(png, 20, static_cast<std::uint32_t>(h));
  return png;
}

// A WAV of `seconds` of 16-bit mono silence at 8000 Hz whose data chunk claims `claimed` bytes
// (by default what it holds).
std::string wavOf(double seconds, std::int64_t claimed = -1) {
  const auto bytes = static_cast<std::uint32_t>(seconds * 8000) * 2;
  std::string s = "RIFF";
  putLittle(s, 36 + bytes, 4);
  s += "WAVEfmt ";
  putLittle(s, 16, 4);
  putLittle(s, 1, 2);  // PCM
  putLittle(s, 1, 2);  // mono
  putLittle(s, 8000, 4);
  putLittle(s, 16000, 4);
  putLittle(s, 2, 2);
  putLittle(s, 16, 2);
  s += "data";
  putLittle(s, claimed >= 0 ? static_cast<std::uint64_t>(claimed) : bytes, 4);
  return s + std::string(bytes, '\0');
}

// An Ogg page holding one packet (its header only: no CRC, which the readers do not check).
std::string oggPage(std::uint64_t granule, const std::string& packet, char flags) {
  std::string p("OggS\0", 5);
  p += flags;
  putLittle(p, granule, 8);
  p += std::string(12, '\0');  // serial, sequence, checksum
  p += '\x01';
  p += static_cast<char>(packet.size());
  return p + packet;
}

std::string vorbisIdentification(std::uint32_t rate) {
  std::string id = "\x01vorbis";
  putLittle(id, 0, 4);
  id += '\x02';  // channels
  putLittle(id, rate, 4);
  return id + std::string(13, '\0');
}

// An Ogg Vorbis stream's first page and a last page ending the stream at `samples`.
std::string oggOf(std::uint64_t samples, char lastFlags = 4) {
  return oggPage(0, vorbisIdentification(44100), 2) + oggPage(samples, "audio", lastFlags);
}

TEST(PictureHeader, RealPngAndWebpFilesGiveTheirSizeAndPass) {
  const struct {
    std::string bytes;
    PictureFormat format;
  } cases[] = {{pngOf(54, 96), PictureFormat::Png},
               {webpOf(54, 96, true), PictureFormat::Webp},
               {webpOf(54, 96, false), PictureFormat::Webp}};
  for (const auto& c : cases) {
    MemoryBytes bytes(c.bytes);
    PictureInfo info;
    EXPECT_EQ(inspectPicture(bytes, &info), std::nullopt);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, 54);
    EXPECT_EQ(info.height, 96);
  }
}

TEST(PictureHeader, HostilePicturesAreRefusedBeforeDecodingWithWhy) {
  const std::string png = pngOf(54, 96), webp = webpOf(54, 96, true);
  std::string riffClaimsMore = webp;
  riffClaimsMore[4] = '\xff';
  const struct {
    const char* what;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"a frame past the side limit, though 9:16", pngClaiming(4608, 8192), "more than 4096x4096"},
      {"a bomb", pngClaiming(30000, 30000), "30000x30000 pixels"},
      {"a header-only PNG", png.substr(0, 33), "cut short"},
      {"a header and IEND without pixels", png.substr(0, 33) + png.substr(png.size() - 12),
       "without pixels"},
      {"a PNG cut in its pixels", png.substr(0, png.size() / 2), "cut short"},
      {"a WebP cut short", webp.substr(0, webp.size() - 4), "cut short"},
      {"a WebP whose RIFF claims more", riffClaimsMore, "cut short"},
      {"a WebP header alone", webp.substr(0, 30), "cut short"},
      {"a BMP under a picture's name", "BM" + std::string(60, '\0'), "not a PNG or WebP"},
      {"an empty file", "", "not a PNG or WebP"},
  };
  for (const auto& c : cases) {
    MemoryBytes bytes(c.bytes);
    PictureInfo info;
    const auto problem = inspectPicture(bytes, &info);
    ASSERT_TRUE(problem) << c.what;
    EXPECT_NE(problem->find(c.why), std::string::npos) << c.what << ": " << *problem;
  }
}

TEST(PictureFile, AFileLargerThanTheLimitIsRefusedBeforeItIsReadWhole) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "big.png";
  testing::writeFile(file, pngOf(8, 8));
  fs::resize_file(file, 33 * 1024 * 1024);  // sparse: the test stays small on disk
  std::string bytes;
  const auto problem = readPictureFile(file, &bytes);
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("larger than 32 MB"), std::string::npos) << *problem;
  EXPECT_LE(bytes.size(), 33u * 1024 * 1024);
  PictureInfo info;
  EXPECT_NE(inspectPictureFile(file, &info), std::nullopt) << "the header reader says so too";
}

TEST(SoundHeader, WavAndOggLengthsComeFromTheirHeaders) {
  const struct {
    std::string bytes;
    SoundFormat format;
    std::int64_t ms;
  } cases[] = {{wavOf(2.5), SoundFormat::Wav, 2500},
               {oggOf(44100 * 7), SoundFormat::OggVorbis, 7000},
               {wavOf(179), SoundFormat::Wav, 179000}};
  for (const auto& c : cases) {
    MemoryBytes bytes(c.bytes);
    SoundInfo info;
    EXPECT_EQ(inspectSound(bytes, &info), std::nullopt) << c.ms;
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.lengthMs(), c.ms);
  }
}

TEST(SoundHeader, HostileSoundsAreRefusedWithWhy) {
  std::string opus = oggPage(0, "OpusHead" + std::string(11, '\0'), 2) + oggPage(480, "x", 4);
  std::string adpcm = wavOf(1);
  adpcm[20] = 2;  // MS ADPCM
  const struct {
    const char* what;
    std::string bytes;
    const char* why;
  } cases[] = {
      {"a 44-byte WAV claiming 4 GB", wavOf(0, 0xffffffff), "shorter than its header says"},
      {"a WAV claiming twice its data", wavOf(1, 32000), "shorter than its header says"},
      {"a 200 s WAV", wavOf(200), "longer than 180 seconds"},
      {"a 17 MB WAV", wavOf(17.0 * 1024 * 1024 / 16000), "larger than 16 MB"},
      {"a WAV of no samples", wavOf(0), "no audio"},
      {"a compressed WAV", adpcm, "encoding the players do not decode"},
      {"an Ogg with no audio",
       oggPage(0, vorbisIdentification(44100), 2) + oggPage(0, std::string(30, '\x05'), 4),
       "no audio"},
      {"an Ogg cut before its end", oggOf(44100, 0), "cut short"},
      {"an Ogg cut in its last page", oggOf(44100).substr(0, oggOf(44100).size() - 2), "cut short"},
      {"an Ogg claiming ten hours", oggOf(44100ull * 36000), "longer than 180 seconds"},
      {"Ogg Opus", opus, "Opus"},
      {"an MP3", "ID3\x03" + std::string(100, '\0'), "neither a WAV nor an Ogg"},
  };
  for (const auto& c : cases) {
    MemoryBytes bytes(c.bytes);
    SoundInfo info;
    const auto problem = inspectSound(bytes, &info);
    ASSERT_TRUE(problem) << c.what;
    EXPECT_NE(problem->find(c.why), std::string::npos) << c.what << ": " << *problem;
  }
}

TEST(SoundFile, TheFileReadAndItsHeaderAreCheckedTogether) {
  testing::TempDir dir;
  testing::writeFile(dir.path() / "short.wav", wavOf(0, 0xffffffff));
  testing::writeFile(dir.path() / "good.wav", wavOf(1));
  std::string bytes;
  SoundInfo info;
  EXPECT_NE(readSoundFile(dir.path() / "short.wav", &bytes, &info), std::nullopt);
  EXPECT_EQ(readSoundFile(dir.path() / "good.wav", &bytes, &info), std::nullopt);
  EXPECT_EQ(bytes.size(), 44u + 16000u);
  EXPECT_EQ(info.lengthMs(), 1000);
}

TEST(PackFiles, APictureIsAskedForByOneNameAndFoundAsWebpOrPng) {
  EXPECT_EQ(framePictureName(81), "frames/0081.png");
  EXPECT_EQ(framePictureName(12345), "frames/12345.png");
  EXPECT_EQ(frameOfPicture("frames/0081.webp"), 81);
  EXPECT_EQ(frameOfPicture("0081.png"), 81);
  for (const char* bad : {"frames/81.png", "frames/0081.gif", "frames/00x1.png", "frames/0000.png"})
    EXPECT_EQ(frameOfPicture(bad), std::nullopt) << bad;
  testing::TempDir dir;
  fs::create_directories(dir.path() / "frames");
  EXPECT_EQ(findPictureFile(dir.path(), "frames/0002.png"), std::nullopt);
  testing::writeFile(dir.path() / "frames/0002.png", "png");
  EXPECT_EQ(findPictureFile(dir.path(), "frames/0002.png"), dir.path() / "frames/0002.png");
  testing::writeFile(dir.path() / "frames/0002.webp", "webp");
  EXPECT_EQ(findPictureFile(dir.path(), "frames/0002.png"), dir.path() / "frames/0002.webp");
  EXPECT_EQ(soundFiles("bell")[0], "sounds/bell.ogg");
}

TEST(PackScan, ListsEveryFileWithItsHeaderOrWhyNotAndNeverOpensALink) {
  testing::TempDir dir;
  const fs::path pack = dir.path();
  fs::create_directories(pack / "frames");
  fs::create_directories(pack / "sounds");
  testing::writeFile(pack / "frames/0001.webp", webpOf(540, 960, false));
  testing::writeFile(pack / "frames/0002.png", pngClaiming(4608, 8192));
  testing::writeFile(pack / "frames/notes.txt", "x");
  testing::writeFile(pack / "sounds/bell.wav", wavOf(0.5));
  fs::create_symlink("/etc/passwd", pack / "frames/0003.png");
  const std::vector<PackFile> files = scanPack(pack);
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files[0].name, "frames/0001.webp");
  ASSERT_TRUE(files[0].picture);
  EXPECT_EQ(files[0].picture->width, 540);
  EXPECT_EQ(files[0].frame, 1);
  EXPECT_NE(files[1].problem.find("more than 4096x4096"), std::string::npos) << files[1].problem;
  EXPECT_FALSE(files[2].regular);
  EXPECT_EQ(files[2].bytes, 0u);
  EXPECT_EQ(files[3].kind, PackFileKind::Unknown);
  ASSERT_TRUE(files[4].sound);
  EXPECT_EQ(files[4].stem, "bell");
  EXPECT_EQ(files[4].sound->lengthMs(), 500);
}

TEST(Manifest, WrittenAndReadBackTheSameAndBadLinesNamed) {
  PackManifest m;
  m.entries.push_back({"frames/0081.webp", 24113, std::string(64, 'a'), 540, 960, -1, {81}});
  m.entries.push_back({"layout.txt", 12, std::string(64, 'b'), 0, 0, -1, {}});
  m.entries.push_back(
      {"sounds/betul.ogg", 9000, std::string(64, 'c'), 0, 0, 1500, {83, 85, 86, 87, 125}});
  const std::string text = m.text();
  EXPECT_NE(text.find("\t83,85-87,125\n"), std::string::npos) << text;
  std::string why;
  const auto back = PackManifest::parse(text, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->entries, m.entries);
  ASSERT_NE(back->find("sounds/betul.ogg"), nullptr);
  EXPECT_EQ(back->find("sounds/betul.ogg")->lengthMs, 1500);
  EXPECT_EQ(back->find("sounds/salah.ogg"), nullptr);

  const struct {
    std::string text;
    const char* why;
  } bad[] = {
      {"not a manifest\n", "line 1"},
      {std::string(kManifestHeading) + "\nframes/0001.webp\t12\n", "line 2: expected five"},
      {std::string(kManifestHeading) + "\nx\t1\tnothex\t-\t-\n", "SHA-256"},
      {std::string(kManifestHeading) + "\nx\t1\t" + std::string(64, 'a') + "\t-\t1-999999999\n",
       "frames"},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(PackManifest::parse(b.text, &why)) << b.text;
    EXPECT_NE(why.find(b.why), std::string::npos) << why;
  }
}

TEST(Manifest, CueFramesListEachAssetsFramesFromTheSceneTable) {
  const SceneTable table = testing::sceneSet(R"(timeline 9
1 | startup | -
2 | cue bell -> a | button: advance
3 | silence; cue bell -> b; hold | -
5 | cue track -> c loops 5 | -
)");
  const auto frames = cueFrames(table);
  EXPECT_EQ(frames.at("bell"), (std::vector<Frame>{2, 3}));
  EXPECT_EQ(frames.at("track"), (std::vector<Frame>{5}));
}

}  // namespace
}  // namespace story

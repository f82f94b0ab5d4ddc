// Sound: the synthesised assets, and the SDL_mixer player's handles (run on SDL's dummy audio
// driver, which mixes in real time without a device).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include <vorbis/vorbisenc.h>

#include "hosts/sdl/mixer_sound.h"
#include "player/sound_synth.h"
#include "test_support.h"

namespace story {
namespace {

using testing::CollectWarnings;

constexpr int kRate = 22050;

// The samples are one channel, so 22050 of them make one second.
double seconds(const std::vector<float>& s) {
  return static_cast<double>(s.size()) / kRate;
}

// Covers the samples from `from` up to but not including `to`, which must not exceed the size. An
// empty range divides by 1 and gives 0.
double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(1, to - from)));
}

TEST(SoundSynth, EveryAssetHasItsLengthAndIsHeard) {
  struct Case {
    const char* asset;
    double minSeconds, maxSeconds;
  };
  const Case cases[] = {
      {"betul", 0.3, 0.99},   {"salah", 0.3, 1.5},      {"bell", 1.0, 5.0},  {"TrackRoom", 8, 60},
      {"SchoolIntro", 8, 60}, {"TrackLove", 8, 60},     {"TrackSad", 8, 60}, {"TrackSmoke", 8, 60},
      {"navigate", 20, 120},  {"sunriselove", 20, 120},
  };
  // An asset added to the player fails here until it gets its own bounds in the table.
  ASSERT_EQ(std::size(cases), kSoundAssets.size());
  for (const Case& c : cases) {
    const std::vector<float> s = synthesiseSound(c.asset, kRate);
    EXPECT_GE(seconds(s), c.minSeconds) << c.asset;
    EXPECT_LE(seconds(s), c.maxSeconds) << c.asset;
    // The peak is taken over absolute values, so a wave that only swings far below zero counts as
    // loud and as clipping too.
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.5f) << c.asset << " is silent";
    EXPECT_LE(peak, 1.0f) << c.asset << " clips";
  }
  EXPECT_TRUE(synthesiseSound("nosuchasset", kRate).empty());
}

TEST(SoundSynth, StingsHaveTheirShapeAndTunesLoopCleanly) {
  // betul rises, salah falls: compare how often each half crosses zero.
  const auto crossings = [](const std::vector<float>& s, std::size_t from, std::size_t to) {
    int n = 0;
    // Adds one for each sign change between neighbours, with zero counted as positive: -1, 1, 0,
    // -1 gives 2. More crossings in the same time mean a higher pitch.
    for (std::size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
  };
  const auto betul = synthesiseSound("betul", kRate);
  const auto salah = synthesiseSound("salah", kRate);
  EXPECT_GT(crossings(betul, betul.size() / 2, betul.size()), crossings(betul, 0, betul.size() / 2))
      << "betul rises";
  EXPECT_LT(crossings(salah, salah.size() / 2, salah.size()), crossings(salah, 0, salah.size() / 2))
      << "salah falls";
  // The bell is struck: loud at first, fading away.
  const auto bell = synthesiseSound("bell", kRate);
  // Compares the first and last quarter second, 5512 samples each. The bell has to be longer than
  // that or the subtraction would wrap; the length test asks for at least one second.
  EXPECT_GT(rms(bell, 0, kRate / 4), 4 * rms(bell, bell.size() - kRate / 4, bell.size()));
  // Tunes end quietly where they start again, and differ from each other.
  std::vector<std::vector<float>> tunes;
  for (const char* t : {"TrackRoom", "SchoolIntro", "TrackLove", "TrackSad", "TrackSmoke",
                        "navigate", "sunriselove"}) {
    const auto s = synthesiseSound(t, kRate);
    // With both ends within 0.02 of zero, the jump from the last sample back to the first stays
    // under 0.04, too small to be heard as a click.
    EXPECT_LT(std::abs(s.back()), 0.02f) << t << " does not end near silence";
    EXPECT_LT(std::abs(s.front()), 0.02f) << t << " does not start near silence";
    // Quiet ends alone would also fit a silent tune, so the whole must have some level.
    EXPECT_GT(rms(s, 0, s.size()), 0.05) << t;
    // Each tune is compared with the ones before it, which covers every pair once.
    for (const auto& other : tunes) EXPECT_NE(s.size() == other.size() && s == other, true) << t;
    tunes.push_back(s);
  }
}

// Waits for a condition the mixer reaches by itself; fails after a generous while.
bool eventually(const std::function<bool()>& done) {
  // A thousand waits of 10 ms give about ten seconds at most, and a condition already met returns
  // without sleeping. The check after the loop covers the last wait.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class MixerTest : public ::testing::Test {
 protected:
  // The driver has to be chosen before a player opens the device. The final 1 overwrites a value
  // already set, such as the unusable name the last test in this file leaves behind.
  void SetUp() override { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(MixerTest, AStaleHandleNeverStopsALaterSoundOnTheSameChannel) {
  CollectWarnings warnings;
  MixerSound player("", warnings);
  ASSERT_TRUE(player.open());
  // Without a working driver no sound would count as playing, and the checks below would fail for
  // the wrong reason.
  ASSERT_FALSE(player.silent()) << (warnings.lines.empty() ? "" : warnings.lines[0]);

  // Stopped: its channel is free and the next sound takes it.
  const SoundHandle first = player.play("betul", 0, 0);
  const int channel = player.channelOf(first);
  ASSERT_GE(channel, 0);
  EXPECT_TRUE(player.isPlaying(first));
  // The stop must free the channel at once, because the next play is expected to land on it.
  player.stop(first);
  EXPECT_FALSE(player.isPlaying(first));
  const SoundHandle second = player.play("salah", 0, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(player.channelOf(second), channel) << "the mixer reuses the channel";
  // Both handles have belonged to the same channel by now, so the player has to compare handles;
  // going by channel number would cut off the second sound.
  player.stop(first);
  EXPECT_TRUE(player.isPlaying(second)) << "the stale handle stopped the later sound";

  // Finished by itself: the same.
  ASSERT_TRUE(eventually([&] { return !player.isPlaying(second); })) << "salah never ended";
  // A sound that ran out must free its channel just as a stopped one does.
  const SoundHandle third = player.play("betul", 0, 0);
  EXPECT_EQ(player.channelOf(third), channel);
  player.stop(second);
  EXPECT_TRUE(player.isPlaying(third)) << "a finished sound's handle stopped the later sound";
  player.stop(third);
  EXPECT_FALSE(player.isPlaying(third));
  EXPECT_TRUE(warnings.lines.empty());
}

TEST_F(MixerTest, SeveralSoundsPlayAtOnceAndSilenceStopsThemAll) {
  CollectWarnings warnings;
  MixerSound player("", warnings);
  // Each looped, so that none ends by itself while the next one's sound is still being made
  // (seconds under a sanitizer on a busy machine).
  const SoundHandle track = player.play("TrackRoom", 0, 100000);
  const SoundHandle stings[] = {player.play("betul", 0, 100000), player.play("salah", 0, 100000),
                                player.play("bell", 0, 100000)};
  EXPECT_TRUE(player.isPlaying(track));
  for (SoundHandle s : stings) EXPECT_TRUE(player.isPlaying(s));
  player.stop(stings[1]);  // end stops exactly its own sound
  EXPECT_FALSE(player.isPlaying(stings[1]));
  EXPECT_TRUE(player.isPlaying(track) && player.isPlaying(stings[0]) &&
              player.isPlaying(stings[2]));
  player.stopAll();
  EXPECT_FALSE(player.isPlaying(track));
  for (SoundHandle s : stings) EXPECT_FALSE(player.isPlaying(s));
  const SoundHandle after = player.play("betul", 0, 0);
  EXPECT_TRUE(player.isPlaying(after)) << "a cue after the silence plays";
}

TEST_F(MixerTest, StartPositionsAndLengths) {
  CollectWarnings warnings;
  MixerSound player("", warnings);
  EXPECT_GE(player.lengthMs("navigate"), 20000);
  EXPECT_LT(player.lengthMs("betul"), 1000);
  EXPECT_GE(player.lengthMs("TrackSad"), 8000);
  // The start position is in milliseconds. The tune lasts at least 20000, so half of it or more is
  // still to come.
  const SoundHandle late = player.play("navigate", 10000, 0);  // frame 1929's cue
  EXPECT_TRUE(player.isPlaying(late));
  // betul is shorter than 1000 ms, so a start at 5000 leaves nothing to play. The caller still
  // gets a nonzero handle that it can ask about or stop.
  const SoundHandle past = player.play("betul", 5000, 0);  // past its end: nothing to play
  EXPECT_FALSE(player.isPlaying(past));
  EXPECT_NE(past, 0u);
  EXPECT_FALSE(player.isPlaying(player.play("nosuchasset", 0, 0)));
}

// A little WAV file: 16-bit mono at 8000 Hz, `ms` long, a square wave.
std::string wavFile(int ms) {
  // 8000 samples a second are 8 per millisecond: 200 ms gives 1600 samples, or 3200 bytes of data.
  const std::uint32_t samples = static_cast<std::uint32_t>(8 * ms);
  std::string d;
  // WAV numbers are stored lowest byte first, so 8000, which is 0x1F40, becomes 40 1F 00 00.
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const auto u16 = [&](std::uint16_t v) {
    d += static_cast<char>(v & 0xff);
    d += static_cast<char>(v >> 8);
  };
  d += "RIFF";
  // The size leaves out the 8 bytes written up to and including itself: 200 ms gives 3236 for a
  // file of 3244 bytes.
  u32(36 + samples * 2);
  d += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  d += "data";
  u32(samples * 2);
  // The sign flips every 20 samples, so one full wave takes 40 samples, which is 200 Hz. The cast
  // keeps the two's complement bits of -8000 for the byte writer.
  for (std::uint32_t i = 0; i < samples; ++i)
    u16((i / 20) % 2 ? 8000 : static_cast<std::uint16_t>(-8000));
  return d;
}

TEST_F(MixerTest, SoundFilesReplaceTheGeneratedOnesAndABrokenOneFallsBack) {
  testing::TempDir dir;
  testing::writeFile(dir.path() / "betul.wav", wavFile(200));
  testing::writeFile(dir.path() / "salah.ogg", "this is not an ogg file");
  CollectWarnings warnings;
  MixerSound player(dir.path(), warnings);
  // The generated betul lasts at least 300 ms, so about 200 can only come from the file.
  EXPECT_NEAR(player.lengthMs("betul"), 200, 5) << "the file's own sound";
  EXPECT_GT(player.lengthMs("salah"), 300) << "the generated sound";
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_NE(warnings.lines[0].find("salah.ogg"), std::string::npos) << warnings.lines[0];
}

// An Ogg Vorbis file's first page and a last page saying how many samples it holds: all the
// header that tells a file's length before it is decoded.
std::string oggClaiming(std::uint64_t samples, std::uint32_t rate) {
  // The length is passed because the literal contains a zero byte, where the string would
  // otherwise end after four characters.
  std::string page("OggS\0\x02", 6);
  page.append(8, '\0');   // sample position
  page.append(12, '\0');  // serial, sequence, checksum
  page += '\x01';         // one segment
  page += '\x1e';         // of 30 bytes
  page += std::string("\x01vorbis", 7);
  page.append(4, '\0');  // version
  page += '\x01';        // channels
  for (int i = 0; i < 4; ++i) page += static_cast<char>((rate >> (8 * i)) & 0xff);
  // The name, version, channel count and rate fill 16 of the 30 bytes announced above; zeros fill
  // the rest.
  page.append(30 - 16, '\0');
  std::string last("OggS\0\x04", 6);
  for (int i = 0; i < 8; ++i) last += static_cast<char>((samples >> (8 * i)) & 0xff);
  last.append(14, '\0');
  return page + last;
}

TEST_F(MixerTest, ASoundFileTooLargeTooLongOrShortOfItsDataIsOneWarningAndTheGeneratedSoundPlays) {
  struct Case {
    const char* file;
    std::string content;
    const char* why;
  };
  const Case cases[] = {
      {"betul.wav", wavFile(1'250'000), "larger than 16 MB"},  // 20 MB
      {"salah.wav", wavFile(181'000), "longer than 180 seconds"},
      {"bell.ogg", oggClaiming(10ULL * 3600 * 44100, 44100), "longer than 180 seconds"},
      // 44 bytes whose data chunk claims 4 GB: what the header says is not there.
      {"TrackRoom.wav", wavFile(0).replace(40, 4, "\xff\xff\xff\xff"), "shorter than its header"},
  };
  testing::TempDir dir;
  for (const Case& c : cases) testing::writeFile(dir.path() / c.file, c.content);
  testing::writeFile(dir.path() / "navigate.wav", wavFile(179'000));
  std::map<std::string, int> generatedMs;
  {
    CollectWarnings none;
    MixerSound generated("", none);
    for (const Case& c : cases) {
      const std::string asset = std::filesystem::path(c.file).stem().string();
      generatedMs[asset] = generated.lengthMs(asset);
    }
  }
  CollectWarnings warnings;
  MixerSound player(dir.path(), warnings);
  EXPECT_NEAR(player.lengthMs("navigate"), 179'000, 5) << "a long file within the bound plays";
  for (const Case& c : cases) {
    const std::string asset = std::filesystem::path(c.file).stem().string();
    EXPECT_EQ(player.lengthMs(asset), generatedMs[asset]) << c.file;
    std::vector<std::string> about;
    for (const std::string& line : warnings.lines)
      if (line.find(c.file) != std::string::npos) about.push_back(line);
    ASSERT_EQ(about.size(), 1u) << c.file;
    EXPECT_NE(about[0].find(c.why), std::string::npos) << about[0];
    EXPECT_EQ(player.lengthMs(asset), generatedMs[asset]) << "asked again, no new warning";
  }
  EXPECT_EQ(warnings.lines.size(), std::size(cases));
}

TEST(NoAudioDevice, TheStoryRunsSilentWithOneWarning) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  CollectWarnings warnings;
  MixerSound player("", warnings);
  player.open();
  // Starting from 0 makes the first handle nonzero, and each later one has to be greater than the
  // one before.
  SoundHandle last = 0;
  for (const char* asset : {"betul", "navigate", "salah"}) {
    const SoundHandle h = player.play(asset, 0, 0);
    EXPECT_GT(h, last) << "handles stay unique without a device";
    EXPECT_FALSE(player.isPlaying(h));
    player.stop(h);
    last = h;
  }
  // The silent player takes every play and stop quietly, so callers need no check of their own and
  // the log gets one line for the whole run.
  player.stopAll();
  EXPECT_TRUE(player.silent());
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_NE(warnings.lines[0].find("runs silent"), std::string::npos) << warnings.lines[0];
}

// A real Ogg Vorbis file, mono at 22050 Hz, `seconds` of a quiet tone.
std::string oggFile(double seconds) {
  vorbis_info info;
  vorbis_info_init(&info);
  EXPECT_EQ(vorbis_encode_init_vbr(&info, 1, 22050, 0.0f), 0);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  ogg_packet id, comments, code;
  vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &code);
  for (ogg_packet* p : {&id, &comments, &code}) ogg_stream_packetin(&stream, p);
  std::string out;
  ogg_page page;
  const auto write = [&] {
    out.append(reinterpret_cast<const char*>(page.header),
               static_cast<std::size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
  };
  while (ogg_stream_flush(&stream, &page)) write();
  const long total = static_cast<long>(seconds * 22050);
  for (long done = 0; done <= total;) {
    const long n = std::min<long>(4096, total - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&dsp, 4096);
      for (long i = 0; i < n; ++i)
        buf[0][i] = 0.2f * static_cast<float>(std::sin((done + i) * 0.05));
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(std::max<long>(n, 0)));
    done += n > 0 ? n : 1;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page)) write();
      }
    }
  }
  while (ogg_stream_flush(&stream, &page)) write();
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

TEST_F(MixerTest, OggFilesPlayDecodedOrStreamedAndEveryHandleStopsOnlyItsOwnSound) {
  testing::TempDir dir;
  testing::writeFile(dir.path() / "bell.ogg", oggFile(15));       // decoded whole
  testing::writeFile(dir.path() / "TrackRoom.ogg", oggFile(25));  // long: streamed
  testing::writeFile(dir.path() / "TrackSad.ogg", oggFile(22));
  testing::writeFile(dir.path() / "SchoolIntro.ogg", oggFile(21));
  CollectWarnings warnings;
  MixerSound player(dir.path(), warnings);
  ASSERT_FALSE(player.silent());
  EXPECT_NEAR(player.lengthMs("bell"), 15000, 30);
  EXPECT_NEAR(player.lengthMs("TrackRoom"), 25000, 30);

  const SoundHandle room = player.play("TrackRoom", 0, 100000);
  const SoundHandle sting = player.play("bell", 0, 0);
  EXPECT_TRUE(player.isPlaying(room));
  EXPECT_TRUE(player.isPlaying(sting));
  EXPECT_NE(player.channelOf(room), player.channelOf(sting));
  // More long sounds while one streams, the same one among them: each plays beside it (decoded
  // whole), and none stops another.
  const SoundHandle sad = player.play("TrackSad", 0, 10000);
  const SoundHandle again = player.play("TrackRoom", 0, 0);
  EXPECT_TRUE(player.isPlaying(sad) && player.isPlaying(again) && player.isPlaying(room));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the stream reads on meanwhile
  player.stop(room);
  EXPECT_FALSE(player.isPlaying(room));
  EXPECT_TRUE(player.isPlaying(sad) && player.isPlaying(again) && player.isPlaying(sting));
  // Streamed after a silence, from a start position; a stale handle stops nothing.
  player.stopAll();
  EXPECT_FALSE(player.isPlaying(sad) || player.isPlaying(again) || player.isPlaying(sting));
  const SoundHandle late = player.play("SchoolIntro", 10000, 0);
  EXPECT_TRUE(player.isPlaying(late));
  player.stop(room);
  EXPECT_TRUE(player.isPlaying(late)) << "a stale handle stopped the stream's later sound";
  player.stopAll();
  EXPECT_FALSE(player.isPlaying(player.play("SchoolIntro", 22000, 0))) << "past its end";
  EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
}

}  // namespace
}  // namespace story

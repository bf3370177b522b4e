// The recorder with a stand-in for ffmpeg: the WAV, the pace of recorded
// pictures, the held pictures' silence, and a missing or failing program.
#include "frame/record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/pace.h"
#include "support/temp_folder.h"

namespace {

// An executable script standing in for ffmpeg.
std::string stand_in(const temp_folder& tmp, const std::string& name, const std::string& body) {
  const std::string path = tmp / name;
  // The #! line lets the system start the file as a program by its path alone, so the recorder can
  // be given it in place of ffmpeg. The mode set below is what makes it executable.
  put_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Gathers log lines in one string. The function from sink() holds a pointer to this object, so
// each test declares its logged before the recorder and it outlives it.
struct logged {
  std::string text;
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& line) { text += line; };
  }
};

// The bytes 1, 2, 3 ... of the test's picture.
const char* picture_bytes() {
  // Static, so the returned pointer stays valid after the call. 32 bytes is one 4x2 picture at 4
  // bytes a pixel, with the same values the last test feeds in.
  static char b[32];
  for (int i = 0; i < 32; ++i) b[i] = char(i + 1);
  return b;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads four bytes, lowest first, by shifting them in from the highest: 44 AC 00 00 gives 0xAC44,
// 44100. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended over the rest. The
// caller makes sure that at + 4 bytes are there.
uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
  return v;
}

}  // namespace

TEST(Record, SwitchesAndRateClamp) {
  // An unset rate is 60, and a given one is held to 1 to 240: 0 and -7 become 1, 1000 becomes 240.
  struct {
    const char* hz;
    int rate;
  } cases[] = {{nullptr, 60}, {"0", 1}, {"-7", 1}, {"1", 1}, {"30", 30}, {"240", 240}, {"1000", 240}};
  for (const auto& c : cases) EXPECT_EQ(record_rate(c.hz), c.rate) << (c.hz ? c.hz : "unset");

  // Stands in for the environment, so nothing set on the machine reaches the test. The rate isn't
  // among the names it knows, hence the default of 60 below.
  const auto env = [](const char* name) -> const char* {
    if (!std::strcmp(name, "ZK2_RECORD")) return "/tmp/x";
    if (!std::strcmp(name, "ZK2_RECORD_FROM")) return "120";
    if (!std::strcmp(name, "ZK2_RECORD_TO")) return "600";
    return nullptr;
  };
  const record_switches sw = read_record_switches(env);
  EXPECT_EQ(sw.folder, "/tmp/x");
  EXPECT_EQ(sw.from, 120u);
  EXPECT_EQ(sw.to, 600u);
  EXPECT_EQ(sw.rate, 60);
  const record_switches none = read_record_switches([](const char*) -> const char* { return nullptr; });
  EXPECT_TRUE(none.folder.empty());
  // With no last frame given the limit is the largest 64-bit number, which no frame count reaches.
  EXPECT_EQ(none.to, UINT64_MAX);
}

TEST(Record, WavHeaderBytes) {
  // The length has four different bytes, so a swapped byte order would show. The RIFF size is the
  // length plus 36, the rest of the header after that field: 0x01020328, stored as 28 03 02 01.
  // The rate is 44 AC, 44100, and the bytes a second 10 B1 02, 44100 x 4 = 176400.
  const auto h = wav_header(wav_pcm16_stereo, 0x01020304);
  const uint8_t want[44] = {'R',  'I', 'F', 'F', 0x28, 0x03, 0x02, 0x01, 'W', 'A',  'V',  'E',  'f',  'm',  't',
                            ' ',  16,  0,   0,   0,    1,    0,    2,    0,   0x44, 0xAC, 0,    0,    0x10, 0xB1,
                            0x02, 0,   4,   0,   16,   0,    'd',  'a',  't', 'a',  0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(h.data(), want, 44), 0);
}

TEST(Record, SoundAndHeldSilenceReachTheWavAndItsHeaderIsRewritten) {
  temp_folder tmp;
  // Reads and drops all it is sent, so the recorder's pipe never stays full.
  const std::string sink = stand_in(tmp, "sink", "exec cat >/dev/null");
  logged log;
  {
    record_switches sw;
    sw.folder = tmp / "out";
    recorder r(sw, log.sink(), sink);
    r.begin(5, 40, 1281, 721);  // an odd window records even sizes
    ASSERT_TRUE(r.begun()) << log.text;
    EXPECT_EQ(r.width(), 1280);
    EXPECT_EQ(r.height(), 720);
    EXPECT_TRUE(has(log.text, "record: from frame 5, 1280x720\n")) << log.text;

    const std::vector<int16_t> frame1 = {1, -1, 2, -2}, frame2 = {0x1234, 0x5678};
    // The count is of single 16-bit values, not stereo frames: 4 + 2 values of 2 bytes make the 12
    // bytes below.
    r.add_samples(frame1.data(), frame1.size());
    r.add_samples(frame2.data(), frame2.size());
    EXPECT_EQ(r.data_bytes(), 12u);

    // A 2-second pause at 60 pictures a second: 120 x 735 frames of silence.
    std::vector<uint8_t> picture(size_t(1280) * 4 * 720, 0x80);
    for (int i = 0; i < 120; ++i) r.add_picture(picture.data(), 1280 * 4, 720, true);
    EXPECT_EQ(r.silence_frames(), 88200u);
    // A stereo frame of 16-bit sound takes 4 bytes, so the silence adds 352800 bytes to the 12 of
    // the samples.
    EXPECT_EQ(r.data_bytes(), 12u + 88200u * 4);
    r.end();
    EXPECT_TRUE(has(log.text, "record: 120 pictures, 2.00 s, to " + sw.folder + "\n")) << log.text;
  }
  const std::string wav = get_file(tmp / "out/sound.wav");
  ASSERT_EQ(wav.size(), 44u + 12u + 88200u * 4);
  const auto h = wav_header(wav_pcm16_stereo, 12 + 88200 * 4);
  // The length is only known once the recording ends, so the header in the file must equal one
  // made for the final 352812 bytes of sound.
  EXPECT_EQ(wav.substr(0, 44), std::string(h.begin(), h.end()));
  // The RIFF size leaves out its own 8 bytes of tag and length, the data size the whole 44-byte
  // header.
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(le32(wav, 40), wav.size() - 44);
  const int16_t first[6] = {1, -1, 2, -2, 0x1234, 0x5678};
  EXPECT_EQ(std::memcmp(wav.data() + 44, first, 12), 0);
  EXPECT_EQ(wav.find_first_not_of('\0', 56), std::string::npos) << "silence after the samples";
}

TEST(Record, GameTimeFollowsThePicturesRecorded) {
  temp_folder tmp;
  const std::string sink = stand_in(tmp, "sink", "exec cat >/dev/null");
  record_switches sw;
  sw.folder = tmp / "out";
  sw.from = 20;
  sw.rate = 30;
  logged log;
  recorder r(sw, log.sink(), sink);
  // Both are running totals kept by the caller and updated by pass_frames: frames due and frames
  // run. They are equal when nothing is outstanding, as after the first pass, where each is 8.
  double owed = 0;
  uint64_t done = 0;
  EXPECT_FALSE(r.begin_due(19));
  EXPECT_TRUE(r.begin_due(20));
  // Before it begins: 8 frames a pass, nothing left owed.
  EXPECT_EQ(r.pass_frames(owed, done, pace::frame_rate, pace::fast_forward_frames), 8);
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(owed, 8.0);

  // Recording was due from frame 20 but begins at 24, and from() must give the real one. The
  // frames already run are handed over too, so the 8 before it don't count as recorded time.
  r.begin(24, done, 64, 48);
  ASSERT_TRUE(r.begun());
  EXPECT_EQ(r.from(), 24u) << "the frame at which it began";
  std::vector<uint8_t> picture(64 * 4 * 48, 0);
  uint64_t ran = 0;
  // Frames are asked for before each picture is added, so a pass with n pictures recorded runs up
  // to the time of picture n + 1. After 300 passes the total is that of 300 pictures, rounded down
  // once and not at each pass, so no fraction is lost.
  for (int i = 0; i < 300; ++i) {
    ran += uint64_t(r.pass_frames(owed, done, pace::frame_rate, pace::fast_forward_frames));
    r.add_picture(picture.data(), 64 * 4, 48, false);
  }
  // 300 pictures at 30 a second: 10 s of game time, the pass after them included.
  EXPECT_EQ(ran, uint64_t(std::floor(300 * pace::frame_rate / 30)));
  EXPECT_TRUE(has(log.text, "record: 10 s\n")) << log.text;
  // Held passes run no frame, and their pictures advance no game time.
  for (int i = 0; i < 50; ++i) r.add_picture(picture.data(), 64 * 4, 48, true);
  EXPECT_EQ(r.held_pictures(), 50u);
  // One held picture at 30 a second is 44100 / 30 = 1470 frames of silence, so 50 make 73500.
  EXPECT_EQ(r.silence_frames(), 50u * 44100 / 30);
  // The next pass is worth one picture, from 300 to 301, though 350 have been added: the held ones
  // must not count.
  EXPECT_EQ(uint64_t(r.pass_frames(owed, done, pace::frame_rate, pace::fast_forward_frames)),
            uint64_t(std::floor(301 * pace::frame_rate / 30)) - uint64_t(std::floor(300 * pace::frame_rate / 30)));
}

// Two ways to fail: a program that can't be started fails in begin(), while one that starts and
// quits is only noticed when a later write finds the pipe closed.
TEST(Record, AMissingOrFailingProgramEndsTheRecordingAndTheGameRunsOn) {
  temp_folder tmp;
  struct {
    const char* name;
    std::string program;
    bool begins;
    const char* line;
  } cases[] = {
      {"missing", tmp / "no such ffmpeg", false, "record: couldn't start "},
      {"quits at once", stand_in(tmp, "quitter", "exit 3"), true,
       "stopped taking pictures (Broken pipe): the recording ends\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logged log;
    record_switches sw;
    sw.folder = tmp / c.name;
    recorder r(sw, log.sink(), c.program);
    r.begin(0, 0, 640, 480);
    EXPECT_EQ(r.begun(), c.begins);
    if (c.begins) {
      std::vector<uint8_t> picture(size_t(640) * 4 * 480, 0);
      // The first write may land in the pipe before the program has gone.
      for (int i = 0; i < 50 && r.begun(); ++i) {
        // A write to a closed pipe must come back as an error (Broken pipe) and not end the
        // process by SIGPIPE. The loop gives the script up to 50 waits of 20 ms to be gone.
        r.add_picture(picture.data(), 640 * 4, 480, false);
        if (r.begun()) ::usleep(20000);
      }
      EXPECT_FALSE(r.begun());
      EXPECT_TRUE(has(log.text, "failed (status 3)")) << log.text;
      // No sound was added and no picture was held, so the finished file is the header alone.
      EXPECT_EQ(get_file(sw.folder + "/sound.wav").size(), 44u) << "the WAV is finished";
    }
    EXPECT_TRUE(has(log.text, c.line)) << log.text;
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.asked()) << "sound goes to the device and the pace to the clock again";
    // A failed recorder is not due again at a later frame, so the game doesn't try to start it
    // over.
    EXPECT_FALSE(r.begin_due(100));
  }
}

TEST(Record, TheFolderIsOneArgumentAndNoShellSeesIt) {
  temp_folder tmp;
  // The stand-in writes each argument on its own line.
  const std::string args_file = tmp / "args.txt";
  // The quoted "$@" keeps an argument with spaces or quotes whole, so an argument split on the way
  // would show as extra lines.
  const std::string sink = stand_in(
      tmp, "sink", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file + "'\nexec cat >/dev/null");
  // If a shell read this name, the semicolon, $( ) or backquotes would run a touch and leave one
  // of the files looked for at the end.
  const std::string folder = tmp / "rec 'x'; touch INJECTED; $(touch INJECTED2) `touch INJECTED3` \"q\" & |";
  logged log;
  {
    record_switches sw;
    sw.folder = folder;
    recorder r(sw, log.sink(), sink);
    r.begin(0, 0, 32, 16);
    ASSERT_TRUE(r.begun()) << log.text;
    std::vector<uint8_t> picture(32 * 4 * 16, 0);
    r.add_picture(picture.data(), 32 * 4, 16, false);
    r.end();
  }
  std::string want;
  for (const std::string& a : ffmpeg_arguments(32, 16, 60, folder)) want += a + "\n";
  want = want.substr(want.find('\n') + 1);  // $@ holds no program name
  EXPECT_EQ(get_file(args_file), want);
  // The list above comes from the recorder's own function, so this pins the size, rate and codec
  // in plain text as well.
  EXPECT_TRUE(has(want, "\n-s\n32x16\n-r\n60\n-i\n-\n-c:v\nlibx264\n"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(get_file(folder + "/sound.wav").size(), 44u);
  for (const char* name : {"INJECTED", "INJECTED2", "INJECTED3"}) {
    EXPECT_FALSE(std::filesystem::exists(tmp / name)) << name;
    // A relative touch would write to the working directory of the test, so that is searched
    // besides the temporary folder.
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
}

TEST(Record, AnUnreadPictureRepeatsThePreviousOneAndFloatSoundKeepsWholeFrames) {
  temp_folder tmp;
  const std::string video = tmp / "video.raw";
  const std::string sink = stand_in(tmp, "sink", "exec cat > '" + video + "'");
  logged log;
  {
    record_switches sw;
    sw.folder = tmp / "out";
    sw.rate = 30;
    // The fourth argument picks 32-bit float sound, 8 bytes a stereo frame, in place of the 16-bit
    // default.
    recorder r(sw, log.sink(), sink, wav_float_stereo);
    r.begin(0, 0, 4, 2);
    ASSERT_TRUE(r.begun()) << log.text;
    r.add_picture(nullptr, 0, 0, false);  // nothing read yet: black
    std::vector<uint8_t> picture(4 * 4 * 2);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i + 1);
    r.add_picture(picture.data(), 16, 2, false);
    r.add_picture(nullptr, 0, 0, true);  // a failed read-back: the same picture again
    const float samples[4] = {0.5f, -0.5f, 0.25f, -0.25f};
    // add_sound takes a size in bytes: 16 here, two whole stereo frames.
    r.add_sound(samples, sizeof samples);
    r.end();
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.pictures(), 3u);
    // Only the last of the three pictures was held, so the silence is that of one picture, 1470
    // frames.
    EXPECT_EQ(r.silence_frames(), 44100u / 30);
  }
  const std::string raw = get_file(video);
  ASSERT_EQ(raw.size(), 3u * 32u);
  EXPECT_EQ(raw.substr(0, 32), std::string(32, '\0'));
  EXPECT_EQ(raw.substr(32, 32), std::string(picture_bytes(), 32));
  EXPECT_EQ(raw.substr(64, 32), raw.substr(32, 32));
  const std::string wav = get_file(tmp / "out/sound.wav");
  // 1470 frames of silence x 8 bytes, plus the 16 bytes of samples, make 11776 bytes of sound.
  const auto h = wav_header(wav_float_stereo, 44100 / 30 * 8 + 16);
  ASSERT_EQ(wav.size(), 44u + 44100 / 30 * 8 + 16);
  EXPECT_EQ(wav.substr(0, 44), std::string(h.begin(), h.end()));
  EXPECT_EQ(le32(wav, 24), 44100u);
  // Bytes a second: 44100 frames x 8 bytes.
  EXPECT_EQ(le32(wav, 28), 352800u);
}

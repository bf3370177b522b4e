// The sound on its way out: the master gain, the peak limiter and where
// each batch goes (the device, the test WAV, the recording's file).
#include "pello/sound.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/temp_folder.h"

namespace {

using namespace pello;

// A sink wired to flags the test can set and to two vectors that collect what it sends on. Both
// lambdas hold this, so a rig has to stay where it was built. They are given a size in bytes,
// hence the division by 4 to count floats.
struct rig {
  sound_sink sink;
  std::atomic<bool> fast{false}, booting{false}, recording{false}, record_started{false};
  std::vector<float> queued, recorded;
  rig() {
    sink.fast = &fast;
    sink.booting = &booting;
    sink.recording = &recording;
    sink.record_started = &record_started;
    sink.queue = [this](const float* d, int bytes) { queued.insert(queued.end(), d, d + bytes / 4); };
    sink.record_sound = [this](const float* d, size_t bytes) { recorded.insert(recorded.end(), d, d + bytes / 4); };
  }
};

}  // namespace

TEST(PelloSound, GainAndLimiter) {
  rig r;
  r.sink.master_gain = sound_sink::gain_of_volume(100);
  EXPECT_EQ(r.sink.master_gain.load(), 16.0f);
  // One stereo frame. At gain 16 the left sample becomes 4.0, so the limiter scales by 0.891 / 4 =
  // 0.22275; the right one, -2.0, gets the same factor and ends at -0.4455, which keeps the
  // balance between the channels.
  const float loud[2] = {0.25f, -0.125f};
  r.sink(loud, 1);
  ASSERT_EQ(r.queued.size(), 2u);
  EXPECT_FLOAT_EQ(r.queued[0], 0.891f) << "4.0 limited on the same sample";
  EXPECT_FLOAT_EQ(r.queued[1], -0.4455f);
  // Then quiet: the gain comes back with a time constant of 0.1 s.
  std::vector<float> quiet(2 * 4410, 0.01f);
  r.sink(quiet.data(), 4410);
  // Dividing by 0.16, the quiet sample after the master gain, leaves the limiter's own gain. It
  // started at 0.22275, and 4410 frames are 0.1 s at 44100 Hz, one time constant: 1 - 0.77725 *
  // 0.368 is about 0.714.
  const float g = r.queued.back() / (0.01f * 16);
  const float start = 0.891f / 4.0f;
  EXPECT_NEAR(g, 1 - (1 - start) * std::exp(-1.0f), 0.01f);
  EXPECT_LT(g, 1.0f);

  r.sink.master_gain = sound_sink::gain_of_volume(0);
  // Cleared so that index 0 is the first sample of the muted batch.
  r.queued.clear();
  r.sink(loud, 1);
  EXPECT_EQ(r.queued[0], 0.0f);
}

TEST(PelloSound, WhereTheSamplesGo) {
  // Each row gives the four flags, then whether the device and the recording should get the batch.
  // In three of the rows neither does.
  struct {
    const char* name;
    bool fast, booting, recording, started;
    bool to_device, to_recording;
  } cases[] = {
      {"playing", false, false, false, false, true, false},
      {"Tab held", true, false, false, false, false, false},
      {"booting", false, true, false, false, false, false},
      {"recording, before its first frame", false, false, true, false, false, false},
      {"recording", false, false, true, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder tmp;
    // Declared before the rig, so it is destroyed after the sink that points to it.
    wav_writer wav;
    ASSERT_TRUE(wav.open(tmp / "t.wav", wav_float_stereo));
    rig r;
    r.sink.test_wav = &wav;
    r.fast = c.fast, r.booting = c.booting, r.recording = c.recording, r.record_started = c.started;
    // Two stereo frames: 4 floats, 16 bytes.
    const float s[4] = {0.01f, 0.02f, 0.03f, 0.04f};
    r.sink(s, 2);
    EXPECT_EQ(r.queued.size(), c.to_device ? 4u : 0u);
    EXPECT_EQ(r.recorded.size(), c.to_recording ? 4u : 0u);
    EXPECT_EQ(wav.data_bytes(), 16u) << "the test WAV takes every sample";
  }
}

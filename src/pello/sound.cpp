/*
 * Scales each batch by the master volume, limits its peaks, and hands the same samples to the test
 * WAV, the recording and the device. The limiter's gain carries over from batch to batch.
 */
#include "pello/sound.h"

#include <cmath>

namespace pello {

void sound_sink::operator()(const float* samples, int count) {
  if (count <= 0) return;
  const float g = master_gain.load();
  const float recover = float(sample_rate) * 0.1f;
  buffer.resize(size_t(count) * 2);
  for (int i = 0; i < count; ++i) {
    const float l = samples[2 * i] * g, r = samples[2 * i + 1] * g;
    const float peak = std::fmax(std::fabs(l), std::fabs(r));
    // A peak of 1.782 wants a gain of 0.5. The gain drops at once, then climbs back over roughly a
    // tenth of a second.
    const float want = peak > 0.891f ? 0.891f / peak : 1.0f;
    if (want < limiter_gain)
      limiter_gain = want;
    else
      limiter_gain += (want - limiter_gain) / recover;
    buffer[2 * size_t(i)] = limiter_gain * l;
    buffer[2 * size_t(i) + 1] = limiter_gain * r;
  }
  const size_t bytes = size_t(count) * 8;
  if (test_wav && test_wav->is_open()) {
    // Remembered so the full file is logged once.
    const bool was_full = test_wav->full();
    if (!test_wav->append(buffer.data(), bytes) && !was_full && log)
      log("test: the WAV file is full (4 GiB): the rest of the sound is not kept\n");
  }
  if (record_sound && record_started && record_started->load()) record_sound(buffer.data(), bytes);
  if (queue && !(fast && fast->load()) && !(booting && booting->load()) && !(recording && recording->load()))
    queue(buffer.data(), int(bytes));
}

}  // namespace pello

// Measures of a sound for tests: the frequency of its strongest peak and
// the amplitude of one frequency, each over a window of samples.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

// The frequency of the strongest peak of n samples from `at` (n a power of
// two): a Hann window, an FFT, the peak bin refined by a parabola through it
// and its neighbours.
inline double peak_hz(const std::vector<double>& x, size_t at, size_t n) {
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = x[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n)));
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  size_t best = 1;
  for (size_t k = 1; k < n / 2; ++k)
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  const double l = std::log(std::abs(a[best - 1])), c = std::log(std::abs(a[best])),
               r = std::log(std::abs(a[best + 1]));
  return (double(best) + 0.5 * (l - r) / (l - 2 * c + r)) * 44100.0 / double(n);
}

// The amplitude of one frequency in n samples from `at` (Goertzel over a
// Hann window).
inline double level_at(const std::vector<double>& x, size_t at, size_t n, double hz) {
  const double w = 2 * M_PI * hz / 44100, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0, sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double h = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
    const double s0 = x[at + i] * h + k * s1 - s2;
    s2 = s1, s1 = s0, sum += h;
  }
  return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / sum;
}

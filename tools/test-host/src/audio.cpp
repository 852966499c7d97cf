/*
 * Generates sine test signals, converts between WAV bytes and per-channel float vectors, and
 * measures levels. Audio keeps one vector per channel while WAV data interleaves them, so reading
 * and writing both go frame by frame. Multi-byte values pass through little-endian helpers, which
 * keeps the result independent of the host's byte order. The amplitude that sine_signal puts in
 * can be recovered with sine_amplitude.
 */
#include "tools/test-host/src/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

namespace testhost {

// Rounding the length makes 512 / 48000 s at 48 kHz exactly 512 frames; a negative duration gives
// none. Each channel adds 90 degrees of phase to the one before, so channel 0 starts at zero and
// channel 1 at its peak.
Audio sine_signal(double rate, std::size_t channels, double seconds, double freq, double amplitude) {
  Audio a;
  a.sample_rate = rate;
  const auto n = static_cast<std::size_t>(std::max(0.0, std::round(seconds * rate)));
  a.channels.assign(channels, std::vector<float>(n));
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < n; ++i)
      a.channels[c][i] = static_cast<float>(amplitude *
                                            std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate +
                                                     static_cast<double>(c) * std::numbers::pi / 2.0));
  return a;
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 does not
// fit a signed int.
std::uint32_t u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::vector<unsigned char>& v, std::uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(static_cast<unsigned char>(x >> (8 * k)));
}
void put16(std::vector<unsigned char>& v, std::uint16_t x) {
  v.push_back(static_cast<unsigned char>(x));
  v.push_back(static_cast<unsigned char>(x >> 8));
}
}  // namespace

base::Result<Audio> read_wav(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return base::err("cannot open " + path);
  std::vector<unsigned char> data;
  unsigned char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.insert(data.end(), buf, buf + n);
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
    return base::err(path + " is not a WAV file");
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  const unsigned char* pcm = nullptr;
  std::size_t pcm_len = 0;
  // Each pass needs the 8 header bytes to be present, which also keeps body within the data and
  // the subtraction below from wrapping.
  for (std::size_t at = 12; at + 8 <= data.size();) {
    const std::uint32_t len = u32(&data[at + 4]);
    const std::size_t body = at + 8;
    if (len > data.size() - body) return base::err(path + ": truncated chunk");
    if (std::memcmp(&data[at], "fmt ", 4) == 0 && len >= 16) {
      format = u16(&data[body]);
      channels = u16(&data[body + 2]);
      rate = u32(&data[body + 4]);
      bits = u16(&data[body + 14]);
      // 0xFFFE is the extensible format: the actual format code is the first two bytes of the
      // sub-format at offset 24, hence the need for 26 bytes.
      if (format == 0xFFFE && len >= 26) format = u16(&data[body + 24]);
    } else if (std::memcmp(&data[at], "data", 4) == 0) {
      pcm = &data[body];
      pcm_len = len;
    }
    // Chunks are padded to an even length, so one of 5 bytes occupies 6.
    at = body + len + (len & 1);
  }
  if (pcm == nullptr || channels == 0 || rate == 0) return base::err(path + ": no fmt or data chunk");
  const bool is_float = format == 3 && bits == 32;
  // Refusing all other widths also keeps bps from being zero in the division below.
  if (!is_float && !(format == 1 && (bits == 16 || bits == 24 || bits == 32)))
    return base::err(path + ": unsupported sample format");
  const std::size_t bps = bits / 8;
  // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
  const std::size_t frames = pcm_len / (bps * channels);
  Audio a;
  a.sample_rate = rate;
  a.channels.assign(channels, std::vector<float>(frames));
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t c = 0; c < channels; ++c) {
      const unsigned char* p = pcm + (i * channels + c) * bps;
      float v = 0.0f;
      if (is_float) {
        const std::uint32_t bitsv = u32(p);
        std::memcpy(&v, &bitsv, 4);
      } else if (bits == 16) {
        v = static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f;
      } else if (bits == 24) {
        // The sample goes into the top three bytes so that the shift back down carries its sign:
        // FF FF FF becomes 0xFFFFFF00, then -1.
        const std::int32_t s = static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (std::uint32_t{p[2]} << 24)) >> 8;
        v = static_cast<float>(s) / 8388608.0f;
      } else {
        v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(p))) / 2147483648.0);
      }
      a.channels[c][i] = v;
    }
  }
  return a;
}

// The frame count comes from channel 0, so the other channels must be at least as long.
base::Status write_wav(const std::string& path, const Audio& audio) {
  const auto channels = static_cast<std::uint16_t>(audio.channels.size());
  const std::size_t frames = channels == 0 ? 0 : audio.channels[0].size();
  // A non-finite rate becomes 0 and the rest is clamped, because converting a double outside the
  // integer's range is undefined.
  const double r = std::isfinite(audio.sample_rate) ? std::round(audio.sample_rate) : 0.0;
  const auto rate = static_cast<std::uint32_t>(std::clamp(r, 0.0, 4294967295.0));
  const auto data_len = static_cast<std::uint32_t>(frames * channels * 4);
  std::vector<unsigned char> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The 36 bytes are 4 for WAVE, 24 for the fmt chunk with its header and 8 for the data header.
  put32(out, 36 + data_len);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 3);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * channels * 4);
  put16(out, static_cast<std::uint16_t>(channels * 4));
  put16(out, 32);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data_len);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels; ++c) {
      std::uint32_t b = 0;
      std::memcpy(&b, &audio.channels[c][i], 4);
      put32(out, b);
    }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f || std::fwrite(out.data(), 1, out.size(), f.get()) != out.size()) return base::err("cannot write " + path);
  return {};
}

// Pools the samples of all channels: 1, 0 on one and 0, 0 on another give peak 1 and RMS 0.5.
// Without samples both are 0.
Levels measure(const std::vector<std::vector<float>>& channels) {
  Levels l;
  double sum = 0.0;
  std::size_t n = 0;
  for (const auto& ch : channels)
    for (float v : ch) {
      const double d = static_cast<double>(v);
      l.peak = std::max(l.peak, std::fabs(d));
      sum += d * d;
      ++n;
    }
  l.rms = n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
  return l;
}

double sine_amplitude(const std::vector<float>& x, std::size_t from, std::size_t count, double rate, double freq) {
  // Normal equations of the fit to the basis (sin, cos, 1), solved by Gaussian elimination.
  double m[3][4] = {};
  const double w = 2.0 * std::numbers::pi * freq / rate;
  for (std::size_t i = from; i < from + count && i < x.size(); ++i) {
    const double t = w * static_cast<double>(i);
    const double basis[3] = {std::sin(t), std::cos(t), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * static_cast<double>(x[i]);
    }
  }
  // Gauss-Jordan elimination on the largest remaining pivot: each column is cleared above and
  // below it, so an unknown can be read off its own row without back-substitution.
  for (int p = 0; p < 3; ++p) {
    int best = p;
    for (int r = p + 1; r < 3; ++r)
      if (std::fabs(m[r][p]) > std::fabs(m[best][p])) best = r;
    std::swap(m[p], m[best]);
    if (m[p][p] == 0.0) return 0.0;  // too short a window to tell the terms apart
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  }
  // The constant term is solved for but left out, so an offset does not count. Coefficients 3 and
  // 4 give amplitude 5.
  return std::hypot(m[0][3] / m[0][0], m[1][3] / m[1][1]);
}

}  // namespace testhost

// board-run: one whole board (front network → corrector modal filter → back network) run
// outside any host at a given internal rate, on a WAV file or a generated signal, with given
// fader, EQ and LEVEL settings; writes the output WAV and prints the board's measured
// response for those settings.
//
//   board-run [--rate HZ] [--band K=DB]... [--eq on|off] [--level L]
//             [--in FILE.wav | --signal sine|sweep|impulse [--freq HZ] [--amplitude A] [--seconds S]]
//             [--out FILE.wav] [--window S] [--targets]
//
// Bands are numbered 1 (31.5 Hz) to 29 (20 kHz), gains in dB within ±12; LEVEL 0..1 (default
// 0.5514). A WAV file runs at its own rate (--rate must then agree); every channel goes
// through its own copy of the board. --targets prints the board's design figures measured in
// the time domain (band centres, boost and cut, flatness, LEVEL law). --window is the length
// of the measured impulse responses in seconds (default 0.5).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/numfmt.h"
#include "tools/board-run/response.h"
#include "tools/board-run/whole_board.h"
#include "tools/test-host/src/audio.h"

namespace {

using boardrun::WholeBoard;

constexpr double kPi = 3.141592653589793;

struct Args {
  std::optional<double> rate;
  boardrun::BandGains bands{};
  bool eq_on = true;
  double level = 0.5514;
  std::string in, signal, out;
  double freq = 1000.0, amplitude = 0.5, seconds = 2.0, window = 0.5;
  bool targets = false;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "board-run: %s\n", what.c_str());
  std::exit(1);
}

double number(std::string_view flag, const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) fail(std::string(flag) + ": not a number: " + text);
  return v;
}

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--targets") {
      a.targets = true;
      continue;
    }
    if (i + 1 >= argc) fail(std::string(flag) + ": missing value");
    const char* v = argv[++i];
    if (flag == "--rate") {
      a.rate = number(flag, v);
    } else if (flag == "--band") {
      const std::string s = v;
      const auto eq = s.find('=');
      if (eq == std::string::npos) fail("--band wants K=DB, got " + s);
      const double k = number(flag, s.substr(0, eq).c_str());
      if (k < 1 || k > 29 || k != std::floor(k)) fail("--band: band number 1..29, got " + s.substr(0, eq));
      a.bands[static_cast<std::size_t>(k) - 1] = number(flag, s.substr(eq + 1).c_str());
    } else if (flag == "--eq") {
      if (std::string_view(v) != "on" && std::string_view(v) != "off") fail("--eq wants on or off");
      a.eq_on = std::string_view(v) == "on";
    } else if (flag == "--level") {
      a.level = number(flag, v);
      if (a.level < 0.0 || a.level > 1.0) fail("--level wants 0..1");
    } else if (flag == "--in") {
      a.in = v;
    } else if (flag == "--signal") {
      a.signal = v;
      if (a.signal != "sine" && a.signal != "sweep" && a.signal != "impulse") fail("--signal: sine, sweep or impulse");
    } else if (flag == "--freq") {
      a.freq = number(flag, v);
    } else if (flag == "--amplitude") {
      a.amplitude = number(flag, v);
    } else if (flag == "--seconds") {
      a.seconds = number(flag, v);
      if (a.seconds <= 0.0) fail("--seconds wants a positive length");
    } else if (flag == "--window") {
      a.window = number(flag, v);
      if (a.window <= 0.0) fail("--window wants a positive length");
    } else if (flag == "--out") {
      a.out = v;
    } else {
      fail("unknown option " + std::string(flag));
    }
  }
  if (!a.in.empty() && !a.signal.empty()) fail("--in and --signal exclude each other");
  if (!a.out.empty() && a.in.empty() && a.signal.empty()) fail("--out needs --in or --signal");
  return a;
}

testhost::Audio generate(const Args& a, double rate) {
  const auto n = static_cast<std::size_t>(std::round(a.seconds * rate));
  testhost::Audio out{.sample_rate = rate, .channels = {std::vector<float>(n, 0.0f)}};
  std::vector<float>& x = out.channels[0];
  if (a.signal == "impulse") {
    if (n > 0) x[0] = static_cast<float>(a.amplitude);
  } else if (a.signal == "sine") {
    for (std::size_t k = 0; k < n; ++k) {
      x[k] = static_cast<float>(a.amplitude * std::sin(2 * kPi * a.freq * static_cast<double>(k) / rate));
    }
  } else {
    // Exponential sweep from 20 Hz to 20 kHz (or 0.45 of the rate) over the whole length.
    const double f1 = 20.0, f2 = std::min(20000.0, 0.45 * rate), len = a.seconds, r = std::log(f2 / f1);
    for (std::size_t k = 0; k < n; ++k) {
      const double t = static_cast<double>(k) / rate;
      x[k] = static_cast<float>(a.amplitude * std::sin(2 * kPi * f1 * len / r * (std::exp(t / len * r) - 1.0)));
    }
  }
  return out;
}

// Every channel through its own copy of the board; prints the real-time factor.
testhost::Audio run(const WholeBoard& board, const testhost::Audio& in) {
  testhost::Audio out{.sample_rate = in.sample_rate, .channels = {}};
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t samples = 0;
  for (const std::vector<float>& ch : in.channels) {
    WholeBoard b = board;
    std::vector<float>& y = out.channels.emplace_back(ch.size());
    for (std::size_t k = 0; k < ch.size(); ++k) y[k] = static_cast<float>(b.process(static_cast<double>(ch[k])));
    samples += ch.size();
  }
  const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const testhost::Levels lv = testhost::measure(out.channels);
  std::printf("ran %zu samples in %s s: %s audio seconds per second; output peak %s, rms %s\n", samples,
              base::fmt_fixed(cpu, 3).c_str(),
              base::fmt_fixed(static_cast<double>(samples) / in.sample_rate / std::max(cpu, 1e-9), 1).c_str(),
              base::fmt_fixed(lv.peak, 4).c_str(), base::fmt_fixed(lv.rms, 4).c_str());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = parse(argc, argv);
  if (a.in.empty() && a.signal.empty() && !a.targets) {
    std::fprintf(stderr,
                 "usage: board-run [--rate HZ] [--band K=DB]... [--eq on|off] [--level L]\n"
                 "                 [--in FILE.wav | --signal sine|sweep|impulse [--freq HZ] [--amplitude A]"
                 " [--seconds S]]\n"
                 "                 [--out FILE.wav] [--window S] [--targets]\n");
    return 2;
  }
  std::optional<testhost::Audio> input;
  if (!a.in.empty()) {
    auto wav = testhost::read_wav(a.in);
    if (!wav.ok()) fail(wav.error());
    if (a.rate && *a.rate != wav->sample_rate) {
      fail(a.in + " is at " + base::fmt_display(wav->sample_rate) + " Hz, not " + base::fmt_display(*a.rate));
    }
    input = std::move(wav).take();
  }
  const double rate = input ? input->sample_rate : a.rate.value_or(48000.0);
  if (!(rate >= 8000.0 && rate <= 768000.0)) fail("rate " + base::fmt_display(rate) + " Hz outside 8000..768000");

  auto built = WholeBoard::create(rate, a.level);
  if (!built.ok()) fail(built.error());
  WholeBoard board = std::move(built).take();
  if (base::Status s = board.set_bands(a.bands, a.eq_on); !s.ok()) fail(s.error());

  if (!a.signal.empty()) input = generate(a, rate);
  if (input) {
    const testhost::Audio out = run(board, *input);
    if (!a.out.empty()) {
      if (base::Status s = testhost::write_wav(a.out, out); !s.ok()) fail(s.error());
      std::printf("wrote %s\n", a.out.c_str());
    }
    if (base::Status s = boardrun::print_response(board, a.window); !s.ok()) fail(s.error());
  }
  if (a.targets) {
    if (base::Status s = boardrun::print_targets(board, a.window); !s.ok()) fail(s.error());
  }
  return 0;
}

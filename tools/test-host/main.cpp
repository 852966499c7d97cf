// pelm-host: loads a .clap, lists what it offers, renders a signal through it and prints what
// came out.
//
//   pelm-host PLUGIN.clap [--list] [--rate HZ] [--block N] [--mono] [--offline]
//             [--in FILE.wav | --seconds S --freq HZ --amp A] [--out FILE.wav]
//             [--set ID=VALUE]... [--state-roundtrip] [--response] [--response-at HZ[,HZ]...]
//
// --response: after the --set values, a sine on each of the board's 29 band centres
// (31.5 Hz .. 20 kHz) in turn, printing the settled gain of the left channel at each;
// --response-at: the same at the listed frequencies.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/src/numfmt.h"
#include "framework/src/param.h"
#include "solver/src/m11/band_data.h"
#include "tools/test-host/src/audio.h"
#include "tools/test-host/src/module.h"
#include "tools/test-host/src/session.h"

namespace {

void say(const std::string& s) { std::printf("%s\n", s.c_str()); }

// The whole string has to parse: "48k" fails because the scan stops at the k, and empty text fails
// too. NaN and infinity do parse, so callers must check the range.
bool number(const char* s, double& out) {
  const char* end = s + std::strlen(s);
  const auto r = std::from_chars(s, end, out);
  return r.ec == std::errc() && r.ptr == end;
}

std::string db(double lin) { return lin > 0.0 ? base::fmt_fixed(20.0 * std::log10(lin), 2) + " dBFS" : "-inf dBFS"; }

int usage() {
  std::fprintf(stderr,
               "usage: pelm-host PLUGIN.clap [--list] [--rate HZ] [--block N] [--mono] [--offline]\n"
               "       [--in FILE.wav | --seconds S --freq HZ --amp A] [--out FILE.wav]\n"
               "       [--set ID=VALUE]... [--state-roundtrip] [--response] [--response-at HZ[,HZ]...]\n");
  // Exit status 2 marks a bad command line; main returns 1 for failures that come later.
  return 2;
}

void list(const testhost::Module& m, const testhost::Session& s) {
  const auto* f = static_cast<const clap_plugin_factory_t*>(m.factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
  say(std::string("id: ") + d->id);
  say(std::string("name: ") + d->name);
  say(std::string("vendor: ") + d->vendor);
  say(std::string("version: ") + d->version);
  say(std::string("description: ") + d->description);
  std::string feats;
  for (const char* const* p = d->features; *p != nullptr; ++p) feats += std::string(feats.empty() ? "" : ", ") + *p;
  say("features: " + feats);
  const auto infos = s.param_infos();
  say("parameters: " + std::to_string(infos.size()));
  for (const auto& i : infos) {
    // The plug-in itself words its default value; a question mark is printed when it gives no
    // text.
    const auto t = s.text(i.id, i.default_value);
    say("  " + std::to_string(i.id) + " \"" + i.name + "\" module \"" + i.module + "\" " +
        base::fmt_display(i.min_value) + ".." + base::fmt_display(i.max_value) + " default " + (t ? *t : "?"));
  }
}

// Labels of the board's band centres.
constexpr const char* kBandLabels[solver::kBandCount] = {
    "31.5", "40",    "50",   "63", "80",   "100",   "125", "160", "200",  "250", "315", "400",   "500", "630", "800",
    "1k",   "1.25k", "1.6k", "2k", "2.5k", "3.15k", "4k",  "5k",  "6.3k", "8k",  "10k", "12.5k", "16k", "20k"};
constexpr double kSettleSeconds = 1.0;  // the slowest band at full boost has settled long before
constexpr double kWindowSeconds = 0.2;

struct Probe {
  double freq;
  std::string label;
};

std::vector<Probe> band_centres() {
  std::vector<Probe> out;
  // Centres and labels pair by index, so both tables must keep the same order. A label table with
  // too few entries would still compile and leave null pointers, which must not reach std::string.
  for (std::size_t k = 0; k < solver::kBandCount; ++k) out.push_back({solver::BAND_CENTRES[k], kBandLabels[k]});
  return out;
}

// "f1,f2,...": the probes at those frequencies (labelled with them), or none on a bad list.
std::optional<std::vector<Probe>> probes_at(const std::string& list) {
  std::vector<Probe> out;
  std::size_t at = 0;
  // The bound includes list.size() so that the empty item after a trailing comma is still examined
  // and rejected: "100," fails, as does an empty list.
  while (at <= list.size()) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, end - at);
    double f = 0.0;
    // The negated range also refuses NaN, which number accepts; one bad item rejects the whole
    // list.
    if (!number(item.c_str(), f) || !(f > 0.0 && f < 1e6)) return std::nullopt;
    out.push_back({f, item});
    // For the last item this steps past list.size() and ends the loop: with "1000,2500" it takes
    // the values 5 and 10.
    at = end + 1;
  }
  return out;
}

// Gain of the left channel at each probe frequency: a sine settles for a second, then its
// level is fitted over the whole number of periods nearest 0.2 s, on the input and on the
// output. Frequencies at or above half the rate are skipped.
void band_response(testhost::Session& s, double rate, std::uint32_t block, double amp,
                   const std::vector<Probe>& probes) {
  say("band response (left), Hz: dB");
  std::string line;
  int cells = 0;
  for (const Probe& p : probes) {
    const double f = p.freq;
    if (f >= rate / 2.0) continue;
    // At 48 kHz, 31.5 Hz rounds 6.3 periods to 6, which fill 9143 samples; 1 kHz gets 200 periods
    // in 9600. Below 2.5 Hz the count would round to zero, hence the floor of one.
    const double periods = std::max(1.0, std::round(kWindowSeconds * f));
    const auto window = static_cast<std::size_t>(std::round(periods * rate / f));
    const auto settle = static_cast<std::size_t>(std::ceil(kSettleSeconds * rate));
    // The same session runs from one probe to the next, so the settling stretch also lets the
    // previous sine die away before the window starts.
    const auto in = testhost::sine_signal(rate, 2, static_cast<double>(settle + window) / rate, f, amp).channels;
    const auto out = s.process(in, block);
    const double gi = testhost::sine_amplitude(in[0], settle, window, rate, f);
    const double go = testhost::sine_amplitude(out[0], settle, window, rate, f);
    // Dividing by the fitted input level puts both signals through the same measurement. A doubled
    // level reads +6.02; -999 marks a probe where either level is zero.
    const double g = go > 0.0 && gi > 0.0 ? 20.0 * std::log10(go / gi) : -999.0;
    std::string cell = p.label + ": " + (g >= 0.0 ? "+" : "") + base::fmt_fixed(g, 2);
    cell.resize(std::max<std::size_t>(cell.size(), 16), ' ');
    line += cell;
    // Six cells make a line, and a shorter last line is printed after the loop. Skipped
    // frequencies are not counted, so they leave no gap.
    if (++cells % 6 == 0) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      say("  " + line);
      line.clear();
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!line.empty()) say("  " + line);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string path = argv[1];
  double rate = 48000.0, seconds = 1.0, freq = 1000.0, amp = 0.5, block = 512;
  bool mono = false, offline = false, do_list = false, roundtrip = false, response = false;
  std::vector<Probe> probes = band_centres();
  std::string in_file, out_file;
  std::vector<std::pair<std::string, double>> sets;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_next = i + 1 < argc;
    // Numeric options step over their value only once it has parsed. A missing or malformed value
    // fails its branch and falls through to the final else, which prints the usage text.
    if (a == "--list") do_list = true;
    else if (a == "--mono") mono = true;
    else if (a == "--offline") offline = true;
    else if (a == "--state-roundtrip") roundtrip = true;
    else if (a == "--response") response = true;
    else if (a == "--response-at" && has_next) {
      auto p = probes_at(argv[++i]);
      if (!p) return usage();
      probes = std::move(*p);
      response = true;
    } else if (a == "--rate" && has_next && number(argv[i + 1], rate)) ++i;
    else if (a == "--block" && has_next && number(argv[i + 1], block)) ++i;
    else if (a == "--seconds" && has_next && number(argv[i + 1], seconds)) ++i;
    else if (a == "--freq" && has_next && number(argv[i + 1], freq)) ++i;
    else if (a == "--amp" && has_next && number(argv[i + 1], amp)) ++i;
    else if (a == "--in" && has_next) in_file = argv[++i];
    else if (a == "--out" && has_next) out_file = argv[++i];
    else if (a == "--set" && has_next) {
      const std::string kv = argv[++i];
      // Splits at the first equals sign: os=2 gives the pair os and 2, while "os=" is refused
      // because number rejects empty text.
      const auto eq = kv.find('=');
      double v = 0.0;
      if (eq == std::string::npos || !number(kv.c_str() + eq + 1, v)) return usage();
      sets.emplace_back(kv.substr(0, eq), v);
    } else {
      return usage();
    }
  }
  // The negated ranges also refuse NaN. The block bounds matter for the later cast to an unsigned
  // 32-bit count, which drops the fraction (512.7 becomes 512) and must not give zero.
  if (!(block >= 1.0 && block <= 1e6) || !(rate >= 1.0 && rate <= 1e7) || !(seconds >= 0.0 && seconds <= 3600.0))
    return usage();

  // Declared outside the session's scope, because the library has to stay loaded until the session
  // that uses its code has been destroyed.
  auto module = testhost::Module::load(path);
  if (!module) {
    std::fprintf(stderr, "%s\n", module.error().c_str());
    return 1;
  }
  // Taken after loading and before a session is created, so threads started by loading are in both
  // counts and a difference points to the session.
  const int threads_before = testhost::thread_count();
  int status = 0;
  {
    auto session = testhost::Session::create(**module);
    if (!session) {
      std::fprintf(stderr, "%s\n", session.error().c_str());
      return 1;
    }
    testhost::Session& s = **session;
    if (do_list) list(**module, s);

    testhost::Audio input;
    if (!in_file.empty()) {
      auto r = testhost::read_wav(in_file);
      if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
      }
      input = std::move(r).take();
      rate = input.sample_rate;
    } else {
      input = testhost::sine_signal(rate, mono ? 1 : 2, seconds, freq, amp);
    }
    if (input.channels.size() == 1) mono = true;
    if (input.channels.size() > 2) input.channels.resize(2);
    // A one-channel file selects mono even without --mono. The choice has to come before activate,
    // as CLAP allows a change of configuration only while the plug-in is inactive.
    if (mono && !s.select_config(1)) {
      std::fprintf(stderr, "the plug-in has no mono configuration\n");
      return 1;
    }
    s.set_offline(offline);
    const auto blk = static_cast<std::uint32_t>(block);
    if (!s.activate(rate, 1, blk)) {
      std::fprintf(stderr, "activation at %s Hz failed\n", base::fmt_display(rate).c_str());
      return 1;
    }
    s.start();
    std::vector<testhost::ParamEvent> events;
    // The text ids from --set are hashed into numeric parameter ids. These events go with the
    // first render, ahead of the response measurement, which sends none of its own.
    for (const auto& [id, v] : sets) events.push_back({0, fw::param_hash(id), v, false});
    const auto out = s.process(input.channels, blk, events);
    s.run_main_callback();
    if (response) band_response(s, rate, blk, amp, probes);
    const auto li = testhost::measure(input.channels);
    const auto lo = testhost::measure(out);
    say("rate: " + base::fmt_display(rate) + " Hz, block " + std::to_string(blk) + ", " +
        std::to_string(input.channels.size()) + " channel(s), " +
        std::to_string(input.channels.empty() ? 0 : input.channels[0].size()) + " frames");
    say("input:  peak " + base::fmt_fixed(li.peak, 6) + " (" + db(li.peak) + "), RMS " + base::fmt_fixed(li.rms, 6) +
        " (" + db(li.rms) + ")");
    say("output: peak " + base::fmt_fixed(lo.peak, 6) + " (" + db(lo.peak) + "), RMS " + base::fmt_fixed(lo.rms, 6) +
        " (" + db(lo.rms) + ")");
    say("latency: " + std::to_string(s.latency()) + " samples");
    say(std::string("output equals input bit for bit: ") + (out == input.channels ? "yes" : "no"));
    if (roundtrip) {
      const auto blob = s.save_state();
      auto other = testhost::Session::create(**module);
      // A second session, never activated, loads the blob and must save the same bytes again. A
      // failed create or load counts as a failed round trip.
      const bool ok = other && (*other)->load_state(blob) && (*other)->save_state() == blob;
      say("state: " + std::to_string(blob.size()) + " bytes, round trip " + (ok ? "identical" : "DIFFERS"));
      // Recorded rather than returned, so that the output file is still written and the session is
      // stopped before it is deactivated.
      if (!ok) status = 1;
    }
    if (!out_file.empty()) {
      testhost::Audio o{rate, out};
      if (auto w = testhost::write_wav(out_file, o); !w) {
        std::fprintf(stderr, "%s\n", w.error().c_str());
        status = 1;
      }
    }
    s.stop();
    s.deactivate();
  }
  // Read after the session's scope has closed, so breaches recorded during its destruction are
  // included; a single one makes the exit status 1.
  for (const std::string& b : testhost::take_contract_breaches()) {
    std::fprintf(stderr, "contract breach: %s\n", b.c_str());
    status = 1;
  }
  const int threads_after = testhost::thread_count();
  say("threads after destroy: " + std::to_string(threads_after) + " (before create: " + std::to_string(threads_before) +
      ")");
  return status;
}

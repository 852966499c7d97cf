// End-to-end: the built .clap driven through the test host, as a host would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/src/clap/ext.h"
#include "framework/src/param.h"
#include "tools/test-host/src/audio.h"
#include "tools/test-host/src/module.h"
#include "tools/test-host/src/session.h"

namespace {

using testhost::Channels;
using testhost::Module;
using testhost::Session;

// Drives the built plug-in through its factory, ports, activation, processing, parameter events
// and saved states, comparing results exactly, mostly by bits or bytes. One module is loaded for
// the whole suite, and the tests create their own sessions from it, so no parameter value passes
// from one test to the next. Sessions are locals of the test bodies and are gone before TearDown
// collects the contract breaches. The state tests build blobs by hand as an 8-byte length followed
// by JSON, with a length that may differ from the real one.
class PluginE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto m = Module::load(PELM_CLAP_PATH);
    ASSERT_TRUE(m.ok()) << m.error();
    // The suite owns the module through a raw static pointer, so it must be released here and
    // deleted in TearDownTestSuite.
    module_ = std::move(m).take().release();
  }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  // The test host records any call against its contract; none may happen in a test.
  void TearDown() override {
    // Taking the list also covers breaches made while the test's sessions were being destroyed,
    // since those are locals of the test body.
    for (const std::string& b : testhost::take_contract_breaches()) ADD_FAILURE() << b;
  }
  // Uses EXPECT because ASSERT returns without a value and does not compile in a function that
  // returns one.
  static std::unique_ptr<Session> session() {
    auto s = Session::create(*module_);
    EXPECT_TRUE(s.ok()) << s.error();
    return std::move(s).take();
  }
  static clap_id id(const char* s) { return fw::param_hash(s); }
  static Module* module_;
};
Module* PluginE2e::module_ = nullptr;

// Noise with some subnormal, huge and signed-zero samples.
Channels awkward_signal(std::size_t channels, std::size_t frames, unsigned seed) {
  // A fixed seed gives the same noise in repeated runs on the same library.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  Channels c(channels, std::vector<float>(frames));
  for (auto& ch : c)
    for (std::size_t i = 0; i < frames; ++i) ch[i] = d(rng);
  for (auto& ch : c) {
    // Needs at least five frames, as samples 1 to 4 are overwritten. They hold the smallest
    // positive subnormal, a negative zero, a value near the float maximum of about 3.4e38, and a
    // negative subnormal, so both signs of flushing are covered.
    ch[1] = std::numeric_limits<float>::denorm_min();
    ch[2] = -0.0f;
    ch[3] = 3.0e38f;
    ch[4] = -1.0e-40f;
  }
  return c;
}

// Compares bytes because == treats -0.0 and 0.0 as equal, which would hide a lost sign.
bool bit_equal(const Channels& a, const Channels& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return false;
    // The empty check comes first: data() of an empty vector may be null, and memcmp must not get
    // a null pointer even for zero bytes.
    if (!a[c].empty() && std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0) return false;
  }
  return true;
}

TEST_F(PluginE2e, DescribesItself) {
  const auto* f = static_cast<const clap_plugin_factory_t*>(module_->factory(CLAP_PLUGIN_FACTORY_ID));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->get_plugin_count(f), 1u);
  // The index just past the only plug-in must give null, not a repeat of the first descriptor.
  EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
  const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_EQ(d->clap_version.minor, 2u);
  EXPECT_EQ(d->clap_version.revision, 2u);
  EXPECT_STREQ(d->id, "com.droven-plugin.pelm-v91");
  EXPECT_STREQ(d->name, "DROVEN PELM-V91");
  EXPECT_STREQ(d->vendor, "DROVEN Plugin");
  EXPECT_STREQ(d->version, "1.6.1");
  EXPECT_STREQ(
      d->description,
      "Third-octave graphic equalizer, 29 bands \xE2\x80\x94 real-time component-level model of the whole board");
  ASSERT_NE(d->url, nullptr);
  EXPECT_GT(std::strlen(d->url), 0u);
  EXPECT_STREQ(d->manual_url, d->url);
  EXPECT_EQ(d->support_url, nullptr);
  const char* expected[] = {"audio-effect", "stereo", "mono", "equalizer", "mastering"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_STREQ(d->features[i], expected[i]);
  // The feature list has no count, so a host reads until the null entry; without it the host would
  // run past the array.
  EXPECT_EQ(d->features[5], nullptr);
  // The same descriptor on every query.
  EXPECT_EQ(f->get_plugin_descriptor(f, 0), d);
}

TEST_F(PluginE2e, Vst3FactoryAndUnknownFactories) {
  const auto* v = static_cast<const clap_plugin_factory_as_vst3_t*>(module_->factory(CLAP_PLUGIN_FACTORY_INFO_VST3));
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->vendor, "DROVEN Plugin");
  ASSERT_NE(v->vendor_url, nullptr);
  ASSERT_NE(v->email_contact, nullptr);
  const clap_plugin_info_as_vst3_t* i = v->get_vst3_info(v, 0);
  ASSERT_NE(i, nullptr);
  EXPECT_STREQ(i->vendor, "DROVEN Plugin");
  EXPECT_STREQ(i->features, "Fx|EQ");
  // The component id is 16 raw bytes without a terminator, hence memcmp. VST3 hosts find a plug-in
  // in saved projects by this id, so it must stay the same.
  EXPECT_EQ(std::memcmp(i->componentId, "QelmDrvnV91GrEqX", 16), 0);
  // Factory ids must match in full: another version suffix, an empty text and a trailing space all
  // give null.
  for (const char* other : {"clap.preset-discovery-factory/2", "clap.plugin-factory/2", "", "clap.plugin-factory "})
    EXPECT_EQ(module_->factory(other), nullptr) << other;
  const auto* f = static_cast<const clap_plugin_factory_t*>(module_->factory(CLAP_PLUGIN_FACTORY_ID));
  clap_host_t host{};
  host.clap_version = CLAP_VERSION;
  // An id the factory does not list must give null, even with a host of the right CLAP version.
  EXPECT_EQ(f->create_plugin(f, &host, "com.droven-plugin.other"), nullptr);
}

TEST_F(PluginE2e, PortConfigurationsStereoThenMono) {
  auto s = session();
  const auto* pc = static_cast<const clap_plugin_audio_ports_config_t*>(s->extension(CLAP_EXT_AUDIO_PORTS_CONFIG));
  ASSERT_NE(pc, nullptr);
  ASSERT_EQ(pc->count(s->plugin()), 2u);
  const std::uint32_t channels[] = {2, 1};
  // Configuration 0 is stereo and 1 is mono, each with a single input and a single output port.
  for (std::uint32_t k = 0; k < 2; ++k) {
    clap_audio_ports_config_t c{};
    ASSERT_TRUE(pc->get(s->plugin(), k, &c));
    EXPECT_EQ(c.input_port_count, 1u);
    EXPECT_EQ(c.output_port_count, 1u);
    EXPECT_EQ(c.main_input_channel_count, channels[k]);
    EXPECT_EQ(c.main_output_channel_count, channels[k]);
  }
  const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(s->extension(CLAP_EXT_AUDIO_PORTS));
  ASSERT_NE(ports, nullptr);
  clap_audio_port_info_t info{};
  // Before any selection the port is already stereo. After configuration 1 is chosen, the same
  // query reports one channel of the mono type.
  ASSERT_TRUE(ports->get(s->plugin(), 0, true, &info));
  EXPECT_EQ(info.channel_count, 2u);
  ASSERT_TRUE(s->select_config(1));
  ASSERT_TRUE(ports->get(s->plugin(), 0, false, &info));
  EXPECT_EQ(info.channel_count, 1u);
  EXPECT_STREQ(info.port_type, CLAP_PORT_MONO);
  // There is only one output port, so index 1 is refused.
  EXPECT_FALSE(ports->get(s->plugin(), 1, false, &info));
  ASSERT_TRUE(s->activate(48000, 1, 256));
  EXPECT_FALSE(s->select_config(0)) << "no configuration change while active";
}

// Below 32 kHz the boards are not run: the audio passes bit for bit, except that subnormal
// samples leave as zeros of their sign (as everywhere else), and the latency is 0.
TEST_F(PluginE2e, PassesAudioThroughBitExactlyBelow32kFlushingSubnormals) {
  struct Case {
    double rate;
    clap_id config;
    std::size_t channels;
    std::uint32_t block;
    bool in_place;
  };
  // 31999 Hz sits just below the limit. Most block sizes do not divide the 3000 frames, so the
  // last block is short: with 37 frames, 81 full blocks leave 3. The in-place cases cover stereo
  // and mono.
  const Case cases[] = {
      {22050, 0, 2, 512, false}, {8000, 0, 2, 64, true},   {31999, 0, 2, 1000, false},
      {11025, 0, 2, 256, false}, {22050, 1, 1, 512, true}, {16000, 1, 1, 37, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, block " +
                 std::to_string(c.block));
    auto s = session();
    ASSERT_TRUE(s->select_config(c.config));
    ASSERT_TRUE(s->activate(c.rate, 1, c.block));
    ASSERT_TRUE(s->start());
    const Channels in = awkward_signal(c.channels, 3000, 7);
    const Channels out = s->process(in, c.block, {}, c.in_place);
    Channels expected = in;
    // Flushing keeps the sign: -1e-40 must leave as -0.0 and the smallest positive subnormal as
    // 0.0. The byte comparison below tells the two apart.
    for (auto& ch : expected)
      for (float& x : ch)
        if (std::fpclassify(x) == FP_SUBNORMAL) x = std::copysign(0.0f, x);
    EXPECT_NE(expected, in) << "the signal carries subnormals";
    EXPECT_TRUE(bit_equal(expected, out));
    EXPECT_EQ(s->latency(), 0u);
  }
}

TEST_F(PluginE2e, ActivationRefusesInvalidRates) {
  struct Case {
    double rate;
    bool ok;
  };
  // The rate is taken as f32: 1e-50 becomes 0, 1e300 infinity; a subnormal f32 passes.
  const Case cases[] = {
      {0.0, false},    {-48000.0, false}, {std::nan(""), false}, {std::numeric_limits<double>::infinity(), false},
      {1e300, false},  {1e-50, false},    {1e-40, true},         {8000.0, true},
      {192000.0, true}};
  // Each rate gets a session of its own, so the result of one activation cannot affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    auto s = session();
    EXPECT_EQ(s->activate(c.rate, 1, 512), c.ok);
  }
}

TEST_F(PluginE2e, ParameterEventsAreClampedAndNonFiniteIgnored) {
  auto s = session();
  ASSERT_TRUE(s->activate(48000, 1, 256));
  ASSERT_TRUE(s->start());
  const Channels in(2, std::vector<float>(256, 0.25f));
  struct Case {
    const char* id;
    double sent;
    double expected;
  };
  // The rows run in order on one instance, so a row can depend on the one before it. NaN expects
  // 12 because 40 was just clamped to 12 and an ignored event leaves that. Stepped values round to
  // the nearest step: 1.6 becomes 2 and 0.2 becomes 0. In the last row os stands at 0 from the -7
  // event, so reaching 2 shows that 1e39 was clamped and not dropped as infinite.
  const Case cases[] = {
      {"l_band_5", 3.5, 3.5},
      {"l_band_5", 40.0, 12.0},
      {"l_band_5", std::nan(""), 12.0},
      {"l_band_5", -1e9, -12.0},
      {"os", 1.6, 2.0},
      {"os", std::numeric_limits<double>::infinity(), 2.0},
      {"os", -7.0, 0.0},
      {"power", 0.2, 0.0},
      {"mode", 5.0, 1.0},
      // Beyond the f32 range: clamped while still a double.
      {"l_band_5", -1e39, -12.0},
      {"l_band_5", 1e308, 12.0},
      {"l_band_5", -1e308, -12.0},
      {"os", 1e39, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " <- " + std::to_string(c.sent));
    // The event sits at frame 0 of a single block, and the value is read back once that block has
    // been processed.
    s->process(in, 256, {{0, id(c.id), c.sent, false}});
    EXPECT_EQ(s->value(id(c.id)), c.expected);
  }
}

TEST_F(PluginE2e, StateRoundTripsIntoAFreshInstance) {
  auto a = session();
  ASSERT_TRUE(a->activate(48000, 1, 128));
  ASSERT_TRUE(a->start());
  // The values differ from the defaults, so a parameter lost on the way would show. -7.25, 11.5
  // and 0.125 are exact in binary, so no rounding blurs the comparison.
  a->process(Channels(2, std::vector<float>(128)), 128,
             {{0, id("l_band_1"), -7.25, false},
              {0, id("r_band_29"), 11.5, false},
              {0, id("r_level"), 0.125, false},
              {0, id("l_eq_on"), 0.0, false},
              {0, id("mode"), 1.0, false},
              {0, id("os"), 2.0, false},
              {0, id("xsat"), 4.0, false}});
  const auto blob = a->save_state();
  ASSERT_GT(blob.size(), 8u);
  auto b = session();
  ASSERT_TRUE(b->load_state(blob));
  for (const auto& info : a->param_infos()) {
    SCOPED_TRACE(info.name);
    EXPECT_EQ(a->value(info.id), b->value(info.id));
  }
  // Equality between a and b alone would also hold if neither had taken the change; this pins the
  // value that was sent.
  EXPECT_EQ(b->value(id("xsat")), 4.0);
  // Saving the loaded instance must give the same bytes, so neither the order nor the number texts
  // may vary between instances.
  EXPECT_EQ(b->save_state(), blob);
  // Loading into an active instance re-initialises it and keeps processing.
  ASSERT_TRUE(b->activate(44100, 1, 64));
  // This load meets an active instance, unlike the first one.
  EXPECT_TRUE(b->load_state(blob));
}

// Takes the announced length apart from the body so that a test can make the two disagree. The
// length is written low byte first in 8 bytes.
std::vector<std::uint8_t> framed(const std::string& body, std::uint64_t announced) {
  std::string s;
  for (int k = 0; k < 8; ++k) s.push_back(static_cast<char>(announced >> (8 * k)));
  s += body;
  return std::vector<std::uint8_t>(s.begin(), s.end());
}
std::vector<std::uint8_t> framed(const std::string& body) { return framed(body, body.size()); }

// Feeds malformed blobs to one instance and compares the full saved state after each. l_band_3 and
// os are first moved off their defaults, so a failed load that reset the instance would show as
// well as one applied in part.
TEST_F(PluginE2e, RejectsBadStateBlobsAndChangesNothing) {
  auto s = session();
  ASSERT_TRUE(s->activate(48000, 1, 64));
  ASSERT_TRUE(s->start());
  s->process(Channels(2, std::vector<float>(64)), 64, {{0, id("l_band_3"), 4.0, false}, {0, id("os"), 0.0, false}});
  const auto before = s->save_state();
  // A body the plug-in wrote itself, so the cases built on it are wrong only in their length or
  // their cut.
  const std::string good(before.begin() + 8, before.end());
  // Closes the outer object after params, so the cases that use it are well-formed JSON and must
  // be refused for the bad value alone.
  const std::string tail = R"(,"fields":{}})";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> blob;
  };
  // The length cases announce more than is there: 1 << 40 is a tebibyte, and (16 << 20) + 1 is one
  // byte over 16 MiB. 4294967297 is 2^32 + 1, which would become a valid 1 if it were cut to 32
  // bits. Number tags must match the parameter's type exactly, even where the value would convert,
  // as with 1.0 for os.
  const Case cases[] = {
      {"empty", {}},
      {"short length prefix", {1, 0, 0}},
      {"truncated body", framed(good.substr(0, good.size() / 2), good.size())},
      {"announced length far beyond the data", framed(good, 1ull << 40)},
      {"announced length just over the limit", framed(good, (16ull << 20) + 1)},
      {"not JSON", framed("{\"version\":\"1.6.1\",")},
      {"JSON but not an object", framed("[1,2,3]")},
      {"missing params", framed(R"({"version":"1.6.1","fields":{}})")},
      {"version not a text", framed(R"({"version":7,"params":{})" + tail)},
      {"f32 holding a boolean", framed(R"({"version":"1.6.1","params":{"l_band_3":{"f32":true}})" + tail)},
      {"i32 for a float parameter", framed(R"({"version":"1.6.1","params":{"l_band_3":{"i32":1}})" + tail)},
      {"f32 for an integer parameter", framed(R"({"version":"1.6.1","params":{"os":{"f32":1.0}})" + tail)},
      {"i32 with a fraction", framed(R"({"version":"1.6.1","params":{"os":{"i32":1.5}})" + tail)},
      {"i32 out of range", framed(R"({"version":"1.6.1","params":{"os":{"i32":4294967297}})" + tail)},
      {"unknown variant", framed(R"({"version":"1.6.1","params":{"mode":{"string":"wide"}})" + tail)},
      {"untagged value", framed(R"({"version":"1.6.1","params":{"l_band_3":2.0})" + tail)},
      {"two tags", framed(R"({"version":"1.6.1","params":{"l_band_3":{"f32":1,"i32":1}})" + tail)},
      {"field not a text", framed(R"({"version":"1.6.1","params":{},"fields":{"panel-right":true}})")},
      // A valid change placed before the bad value must not be applied either.
      {"good value then bad value",
       framed(R"({"version":"1.6.1","params":{"l_band_1":{"f32":5.0},"os":{"bool":true}},"fields":{}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(s->load_state(c.blob));
    EXPECT_EQ(s->save_state(), before);
  }
}

TEST_F(PluginE2e, StateValuesAreClampedAndUnknownIdsSkipped) {
  auto s = session();
  // An out-of-range value or an unknown id does not fail the load, unlike a wrong type: 99 becomes
  // 12, -5 becomes 0, and nope is passed over.
  const auto blob = framed(
      R"({"version":"1.6.1","params":{"l_band_2":{"f32":99.0},"os":{"i32":-5},"nope":{"f32":1}},"fields":{}})");
  ASSERT_TRUE(s->load_state(blob));
  EXPECT_EQ(s->value(id("l_band_2")), 12.0);
  EXPECT_EQ(s->value(id("os")), 0.0);
  // Beyond the f32 range as well: onto the range end (each case moves the value).
  const char* const beyond[][2] = {{"-1e39", "-12"}, {"1e39", "12"}, {"-1e308", "-12"}, {"1e308", "12"}};
  // The signs alternate, starting from the 12 left by the load above, so a value that was ignored
  // would leave the wrong end of the range. The numbers are kept as text to go into the JSON
  // exactly as written.
  for (const auto& [sent, expected] : beyond) {
    SCOPED_TRACE(sent);
    ASSERT_TRUE(s->load_state(
        framed(std::string(R"({"version":"1.6.1","params":{"l_band_2":{"f32":)") + sent + R"(}},"fields":{}})")));
    EXPECT_EQ(s->value(id("l_band_2")), std::stod(expected));
  }
}

TEST_F(PluginE2e, DestroyLeavesNoThreadBehind) {
  // A first thread makes runtimes that keep a helper thread of their own (ThreadSanitizer's)
  // start it now, before the count.
  std::thread([] {}).join();
  const int before = testhost::thread_count();
  // At least the calling thread must be counted; a count that failed both times could otherwise
  // pass the final comparison.
  ASSERT_GT(before, 0);
  // Each round destroys its session at the end of the scope while it is still active and started.
  // Three rounds would add up any thread left behind by an instance.
  for (int k = 0; k < 3; ++k) {
    auto s = session();
    ASSERT_TRUE(s->activate(48000, 1, 256));
    ASSERT_TRUE(s->start());
    s->process(Channels(2, std::vector<float>(512)), 256);
  }
  EXPECT_EQ(testhost::thread_count(), before);
}

}  // namespace

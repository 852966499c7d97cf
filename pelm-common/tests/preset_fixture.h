// Shared fixture of the preset tests: a small plug-in configuration (nine parameters, three
// factory texts), a scratch folder with a non-ASCII name, and environment helpers.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "base/src/env.h"
#include "pelm-common/src/preset/detail/fs_util.h"
#include "pelm-common/src/preset/preset.h"
#include "pelm-common/src/preset/preset_config.h"
#include "pelm-common/src/preset/value_names.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace preset_test {

namespace fs = std::filesystem;
using namespace common;

// The factory texts below spell the same id out again, so a change here has to be made in them
// too.
inline constexpr const char* kPluginId = "com.droven-plugin.pelm-v91";

// Covers all four value kinds (f32, i32, bool, string). Returned by value, so a test may alter its
// copy freely.
inline ParamMap fixture_defaults() {
  return {
      {"l_band_1", f32_value(0.0f)},   {"l_band_2", f32_value(0.0f)}, {"l_band_10", f32_value(0.0f)},
      {"l_level", f32_value(0.5514f)}, {"l_eq_on", bool_value(true)}, {"power", bool_value(true)},
      {"mode", string_value("link")},  {"os", i32_value(1)},          {"xsat", string_value("p6")},
  };
}

// The prefix test takes in l_band_10 as well as l_band_1 and l_band_2. Switches and texts such as
// power or mode have no range and give nullopt.
inline std::optional<ValueRange> fixture_range(std::string_view id) {
  if (id.starts_with("l_band_")) return ValueRange{-12.0, 12.0};
  if (id == "l_level") return ValueRange{0.0, 1.0};
  if (id == "os") return ValueRange{0.0, 2.0};
  return std::nullopt;
}

// Lists two bands and leaves the other parameters out, so it is a partial state. The view points
// into a string literal and stays valid for the whole run.
inline constexpr std::string_view kAirText = R"({
 "format": "droven-preset", "format_version": 1, "plugin": "com.droven-plugin.pelm-v91",
 "name": "Air", "category": "Mastering", "note": "Gentle lift of the top octave.",
 "params": { "l_band_2": {"f32": 1.5}, "l_band_10": {"f32": 2.5} }
})";
inline constexpr std::string_view kMudText = R"({
 "format": "droven-preset", "format_version": 1, "plugin": "com.droven-plugin.pelm-v91",
 "name": "Mud Cut", "category": "Mix", "note": "Low-mid congestion pulled back.",
 "params": { "l_band_1": {"f32": -2.0} }
})";
inline constexpr std::string_view kPhoneText = R"({
 "format": "droven-preset", "format_version": 1, "plugin": "com.droven-plugin.pelm-v91",
 "name": "Telephone", "category": "Effect", "note": "Narrow band-pass voice.",
 "params": { "l_band_1": {"f32": -12.0}, "l_band_10": {"f32": 4.0} }
})";

// Built once on first use. Initialisation of a local static is thread-safe, which the concurrency
// test needs because its worker threads call this at the same time.
inline const PresetConfig& fixture_config() {
  static const PresetConfig config{
      kPluginId,     "PELM-V91", {"power"}, &fixture_defaults, {kAirText, kMudText, kPhoneText}, &common::value_names,
      &fixture_range};
  return config;
}

// Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string, not
// an error.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, as a stream does not, and replaces an existing file's content.
inline void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The environment variable wins over the path compiled in through the macro of the same name, so
// the program can run against a source tree that has moved.
inline fs::path fixture_file(std::string_view name) {
  const auto root = base::env_var("PELM_SOURCE_DIR").value_or(PELM_SOURCE_DIR);
  return detail::path_from_utf8(root) / "pelm-common" / "tests" / "data" / "presets" / detail::path_from_utf8(name);
}

// Sets (or with nullopt removes) a variable of this process's environment.
inline void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // On Windows a path holds UTF-16 natively, so the path conversion doubles as the conversion from
  // UTF-8.
  const std::wstring wname = detail::path_from_utf8(name).native();
  const std::wstring wvalue = value ? detail::path_from_utf8(*value).native() : std::wstring();
  // A null value removes the variable, which is different from setting it to an empty text.
  SetEnvironmentVariableW(wname.c_str(), value ? wvalue.c_str() : nullptr);
#else
  // The last argument 1 lets setenv overwrite an existing value.
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
#endif
}

// Seed of a randomised test: PELM_TEST_SEED when given, else fresh; printed either way.
inline std::uint64_t test_seed() {
  std::uint64_t seed = 0;
  // An empty variable counts as not given. Text that does not start with a number makes stoull
  // throw and fails the test.
  if (const auto s = base::env_var("PELM_TEST_SEED"); s && !s->empty()) seed = std::stoull(*s);
  else seed = (static_cast<std::uint64_t>(std::random_device{}()) << 32) | std::random_device{}();
  std::cout << "seed " << seed << " (rerun with PELM_TEST_SEED=" << seed << ")\n";
  return seed;
}

// A comma-decimal locale for the C and C++ libraries, restored on destruction. Uses a
// German system locale where one exists, otherwise a numpunct facet with a decimal comma.
class CommaLocale {
 public:
  CommaLocale() : old_cpp_(std::locale()) {
    // With a null locale setlocale changes nothing and returns the current name.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the setlocale calls below may overwrite the returned buffer.
    old_c_ = old != nullptr ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "German", "deu"})
      if (std::setlocale(LC_ALL, name) != nullptr) {
        c_name_ = name;
        break;
      }
    // The new locale owns the facet and deletes it with its last reference, so there is no delete
    // here.
    std::locale::global(std::locale(std::locale::classic(), new Comma));
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, old_c_.c_str());
    std::locale::global(old_cpp_);
  }
  // A copy would restore the old locales a second time.
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  // Empty when the system accepted none of the German names; the C library then keeps its former
  // locale while C++ streams still use the comma.
  const std::string& c_name() const { return c_name_; }

 private:
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte value 3, not the digit, means groups of three: 1234567 prints as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
  };
  std::locale old_cpp_;
  std::string old_c_;
  std::string c_name_;
};

// A fresh scratch folder with a non-ASCII name, removed afterwards; APPDATA points into it
// for the duration of the test (and PELM_TEST_LOCALE, when set, applies that C locale).
class PresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto loc = base::env_var("PELM_TEST_LOCALE"); loc && !loc->empty()) {
      // Kept as a copy before the change; it also tells TearDown that there is something to
      // restore.
      old_locale_ = std::setlocale(LC_ALL, nullptr);
      ASSERT_NE(std::setlocale(LC_ALL, loc->c_str()), nullptr) << *loc;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device rd;
    // The test name plus a random number keeps repeated and parallel runs out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            detail::path_from_utf8("pelm-presety-Žltý-日本-" + std::string(info->name()) + "-" + std::to_string(rd()));
    fs::create_directories(root_);
    // Must be read before set_env replaces it. It stays nullopt when the variable did not exist,
    // and TearDown then removes it again.
    old_appdata_ = base::env_var("APPDATA");
    // Only the path is formed here; the folder itself does not exist until something is saved into
    // it.
    appdata_ = root_ / detail::path_from_utf8("AppData Roaming ščť");
    set_env("APPDATA", detail::path_to_utf8(appdata_));
  }
  void TearDown() override {
    set_env("APPDATA", old_appdata_);
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, which is ignored, so leftovers
    // do not fail the test.
    fs::remove_all(root_, ec);
    if (old_locale_) std::setlocale(LC_ALL, old_locale_->c_str());
  }

  // Where a save is expected to land under the replaced APPDATA. The folder may not exist yet.
  fs::path presets() const { return appdata_ / "DROVEN" / "PELM-V91" / "presets"; }

  fs::path root_;
  fs::path appdata_;
  std::optional<std::string> old_appdata_;
  std::optional<std::string> old_locale_;
};

}  // namespace preset_test

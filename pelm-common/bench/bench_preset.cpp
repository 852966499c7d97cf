// Preset store costs at the plug-in's size (67 parameters): the modified check runs on every
// editor frame, parsing and listing after each save or delete.
#include <benchmark/benchmark.h>

#include <string>

#include "pelm-common/src/preset/preset_store.h"
#include "pelm-common/src/preset/value_names.h"

namespace {

using namespace common;

// Builds 2 * 31 + 5 = 67 parameters: 29 bands, a level and an equaliser switch for each side, and
// five shared ones.
ParamMap defaults67() {
  ParamMap m;
  for (const char* side : {"l_", "r_"}) {
    for (int b = 1; b <= 29; ++b) m.emplace(std::string(side) + "band_" + std::to_string(b), f32_value(0.0f));
    m.emplace(std::string(side) + "level", f32_value(0.5514f));
    m.emplace(std::string(side) + "eq_on", bool_value(true));
  }
  m.emplace("power", bool_value(true));
  m.emplace("mode", string_value("link"));
  m.emplace("os", i32_value(1));
  m.emplace("xfmr", bool_value(false));
  m.emplace("xsat", string_value("p6"));
  return m;
}

// Serialised on the first call and kept; later calls return the same string. It must not use
// config(), whose own set-up calls this function.
const std::string& full_text() {
  static const std::string text = [] {
    Preset p;
    p.format = "droven-preset";
    p.format_version = 1;
    p.plugin = "com.droven-plugin.pelm-v91";
    p.name = "Full";
    p.params = defaults67();
    return serialize_preset(p).take();
  }();
  return text;
}

// Built on first use. The five texts are the same full-size preset, so each costs the same to
// parse.
const PresetConfig& config() {
  static const PresetConfig c{"com.droven-plugin.pelm-v91",
                              "PELM-V91",
                              {"power"},
                              &defaults67,
                              {full_text(), full_text(), full_text(), full_text(), full_text()},
                              &common::value_names,
                              nullptr};
  return c;
}

void BM_PresetDiffers(benchmark::State& state) {
  const Preset p = parse_preset(config(), full_text()).take();
  // Merging the preset over the defaults gives values equal to the preset, so the comparison
  // cannot end early at a difference. This measures its longest run.
  const ParamMap current = merge_preset_values(config(), p, defaults67());
  for (auto _ : state) benchmark::DoNotOptimize(preset_differs(config(), p, current));
}
BENCHMARK(BM_PresetDiffers);

void BM_ParsePreset(benchmark::State& state) {
  // Handing ok() to DoNotOptimize keeps the compiler from dropping the parse as unused work.
  for (auto _ : state) benchmark::DoNotOptimize(parse_preset(config(), full_text()).ok());
}
BENCHMARK(BM_ParsePreset);

void BM_SerializePreset(benchmark::State& state) {
  // Parsed outside the loop so that only serialising is timed.
  const Preset p = parse_preset(config(), full_text()).take();
  for (auto _ : state) benchmark::DoNotOptimize(serialize_preset(p).ok());
}
BENCHMARK(BM_SerializePreset);

void BM_FactoryPresets(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(factory_presets(config()).size());
}
BENCHMARK(BM_FactoryPresets);

}  // namespace

// What a plug-in supplies to the framework: its identity (PluginInfo) and an instance object
// whose hooks the framework calls from the host's callbacks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/src/editor.h"
#include "framework/src/param_set.h"

namespace fw {

enum class ProcessMode { Realtime, Buffered, Offline };

struct BufferConfig {
  float sample_rate = 0.0f;
  std::uint32_t min_frames = 0;
  std::uint32_t max_frames = 0;
  ProcessMode mode = ProcessMode::Realtime;
};

// Handed to initialize: the latency set here is reported to the host after the call.
class InitContext {
 public:
  explicit InitContext(std::uint32_t latency) : latency_(latency) {}
  void set_latency(std::uint32_t samples) { latency_ = samples; }
  std::uint32_t latency() const { return latency_; }

 private:
  std::uint32_t latency_;
};

// Handed to process: a changed latency is reported to the host through a restart request.
class ProcessContext {
 public:
  ProcessContext(std::uint32_t latency, bool offline) : latency_(latency), offline_(offline) {}
  void set_latency(std::uint32_t samples) { latency_ = samples; }
  std::uint32_t latency() const { return latency_; }
  bool offline() const { return offline_; }

 private:
  std::uint32_t latency_;
  bool offline_;
};

// One host block: `channels` output buffers holding a copy of the input, processed in place.
struct AudioBlock {
  float* const* channels = nullptr;
  std::uint32_t num_channels = 0;
  std::uint32_t frames = 0;
};

// What a plug-in made for a re-initialisation before the instance lock was taken; its own type.
class Preparation {
 public:
  virtual ~Preparation() = default;
};

// The answer of initialize_prepared: initialize's true or false, or the preparation no longer
// fits what the instance is now (it is then made again).
enum class [[nodiscard]] PreparedInit{Done, Failed, Stale};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::shared_ptr<ParamSet> params() = 0;
  virtual bool initialize(const BufferConfig& config, InitContext& ctx) = 0;
  // A state load re-initialises an activated instance in two steps, so that the audio thread
  // never waits for the slow part. prepare_initialize runs on the main thread without the
  // instance lock while process may run (it must touch nothing process uses); then
  // initialize_prepared runs under the lock. What the preparation still holds afterwards is
  // destroyed after the lock is released.
  virtual std::unique_ptr<Preparation> prepare_initialize(const BufferConfig& config) {
    (void)config;
    return nullptr;
  }
  virtual PreparedInit initialize_prepared(const BufferConfig& config, InitContext& ctx, Preparation* prepared) {
    (void)prepared;
    return initialize(config, ctx) ? PreparedInit::Done : PreparedInit::Failed;
  }
  virtual void reset() = 0;
  virtual void process(AudioBlock& block, ProcessContext& ctx) = 0;
  // The editor, asked for once when the instance is created; none offers no "clap.gui".
  virtual std::unique_ptr<Editor> editor() { return nullptr; }
};

struct PortConfig {
  std::string name;
  std::uint32_t input_channels = 0;
  std::uint32_t output_channels = 0;
};

struct PluginInfo {
  std::string id;
  std::string name;
  std::string vendor;
  std::string url;
  std::string manual_url;
  std::string version;
  std::string description;
  std::vector<std::string> features;
  std::vector<PortConfig> port_configs;  // the first is the default
  // VST3 mapping.
  std::string vst3_subcategories;
  std::array<std::uint8_t, 16> vst3_class_id{};
  std::string contact_email;
  std::unique_ptr<Plugin> (*create)() = nullptr;
};

}  // namespace fw

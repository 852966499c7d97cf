// One plug-in instance driven by the test host: creation through the factory, activation,
// block processing with parameter events, state save and load, and what the plug-in asked of
// the host (restarts, callbacks, flushes, latency changes).
//
// The host enforces the contract of its extensions: a call the plug-in makes against it is
// recorded as a breach (see take_contract_breaches). Today: the latency extension's changed()
// anywhere but inside clap_plugin::activate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/src/result.h"
#include "framework/src/clap/abi.h"
#include "framework/src/clap/ext.h"
#include "framework/src/clap/process.h"
#include "tools/test-host/src/module.h"

namespace testhost {

using Channels = std::vector<std::vector<float>>;

struct ParamEvent {
  std::uint32_t time = 0;
  clap_id id = 0;
  double value = 0.0;
  bool modulation = false;
};

// An event the plug-in handed the host (process or flush): gesture begin/end or a value.
struct OutEvent {
  std::uint16_t type = 0;  // CLAP_EVENT_PARAM_GESTURE_BEGIN, _END or CLAP_EVENT_PARAM_VALUE
  clap_id id = 0;
  double value = 0.0;
};

// The plug-in's requests; the counters may be added to by the audio and main threads at once.
struct HostLog {
  std::atomic<int> restart_requests{0};
  std::atomic<int> process_requests{0};
  std::atomic<int> callback_requests{0};
  std::atomic<int> latency_changed{0};
  std::atomic<int> rescans{0};
  std::atomic<int> flush_requests{0};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> resize_requests;  // physical sizes asked for
  std::vector<OutEvent> out_events;
};

// The contract breaches of every session of the process since the last call, oldest first.
std::vector<std::string> take_contract_breaches();

class Session {
 public:
  // Creates the plug-in with `plugin_id` (the factory's first when empty) and runs its init.
  static base::Result<std::unique_ptr<Session>> create(const Module& module, const std::string& plugin_id = "");
  ~Session();  // deactivates when needed, then destroys the plug-in
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const clap_plugin_t* plugin() const { return plugin_; }
  const void* extension(const char* id) const { return plugin_->get_extension(plugin_, id); }
  const clap_plugin_params_t* params() const;

  bool select_config(clap_id id);
  void set_offline(bool offline);
  bool activate(double rate, std::uint32_t min_frames, std::uint32_t max_frames);
  void deactivate();
  bool start();
  void stop();

  // Processes `in` in blocks of `block` frames (the last may be shorter); `events` go to the
  // first block. `in_place` hands the plug-in the same buffers for input and output.
  Channels process(const Channels& in, std::uint32_t block, const std::vector<ParamEvent>& events = {},
                   bool in_place = false);

  std::vector<std::uint8_t> save_state();
  bool load_state(const std::vector<std::uint8_t>& blob);
  std::uint32_t latency() const;
  // Runs the plug-in's main-thread callback when it asked for one. process and the main-thread
  // calls (state, latency, callbacks) may run on two threads at once, as in a host.
  void run_main_callback();
  // Whether the plug-in asked for its main-thread callback and it has not run yet.
  bool callback_pending() const { return callback_pending_.load(); }
  // The host's parameter flush outside processing, handing the plug-in `events` (their times
  // are ignored); the plug-in's output events land in the log.
  void flush(const std::vector<ParamEvent>& events = {});
  // Flushes when the plug-in asked for it since the last call.
  bool flush_if_requested();

  // Editor ("clap.gui", win32 embedded): create, optional scale, size, then set_parent.
  bool open_editor(void* parent_window, std::optional<double> scale);
  void close_editor();
  std::optional<std::pair<std::uint32_t, std::uint32_t>> editor_size() const;
  // Whether the host answers a resize request with yes.
  void set_accept_resize(bool accept) { accept_resize_ = accept; }

  std::vector<clap_param_info_t> param_infos() const;
  std::optional<double> value(clap_id id) const;
  std::optional<std::string> text(clap_id id, double value) const;
  std::optional<double> parse(clap_id id, const std::string& text) const;

  const HostLog& log() const { return log_; }
  HostLog& log() { return log_; }

 private:
  Session() = default;
  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  bool active_ = false;
  bool processing_ = false;
  std::atomic<bool> callback_pending_{false};
  std::atomic<bool> activating_{false};
  std::atomic<std::thread::id> activating_thread_{};
  HostLog log_;
  std::int64_t steady_ = 0;
  int flushes_done_ = 0;
  bool accept_resize_ = true;
  bool editor_created_ = false;

  friend struct HostCallbacks;
};

}  // namespace testhost

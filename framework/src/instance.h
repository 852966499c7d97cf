// One plug-in instance as the host sees it: the clap_plugin_t record and its extensions, calling
// into the plug-in's hooks. Every callback is noexcept and answers false/null on an exception.
//
// Threads: init, destroy, activate, deactivate, state, parameter queries and on_main_thread on
// the host's main thread; start/stop processing, reset and process on the audio thread; flush on
// either (never concurrently with process).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/src/bounded_queue.h"
#include "framework/src/clap/abi.h"
#include "framework/src/clap/ext.h"
#include "framework/src/clap/process.h"
#include "framework/src/gesture.h"
#include "framework/src/gui_adapter.h"
#include "framework/src/param_set.h"
#include "framework/src/plugin.h"

namespace fw {

class Descriptor;

class Instance final : public ParamSetter {
 public:
  Instance(const PluginInfo& info, const clap_plugin_descriptor_t* desc, const clap_host_t* host,
           std::unique_ptr<Plugin> plugin);
  ~Instance() override;

  const clap_plugin_t* clap() const { return &clap_; }
  static Instance* from(const clap_plugin_t* p) { return static_cast<Instance*>(p->plugin_data); }

  // ParamSetter (editor side).
  void begin_gesture(const Param& p) override;
  void set_normalized(const Param& p, double normalized) override;
  void end_gesture(const Param& p) override;
  SavedState current_state() override;

  // Queues `task` for the host's main thread (asks the host for a callback); false when full.
  bool post_main(std::function<void()> task);

  const ParamTable& table() const { return table_; }
  // The "clap.gui" adapter; null when the plug-in has no editor.
  GuiAdapter* gui() const { return gui_.get(); }

  // Hooks behind the C trampolines.
  bool init();
  bool activate(double rate, std::uint32_t min_frames, std::uint32_t max_frames);
  void deactivate();
  bool start_processing();
  void stop_processing();
  void reset();
  clap_process_status process(const clap_process_t* p);
  const void* extension(const char* id);
  void on_main_thread();

  std::uint32_t port_count(bool is_input) const;
  bool port_info(std::uint32_t index, bool is_input, clap_audio_port_info_t* info) const;
  std::uint32_t config_count() const;
  bool config_info(std::uint32_t index, clap_audio_ports_config_t* config) const;
  bool select_config(clap_id id);

  bool param_info(std::uint32_t index, clap_param_info_t* info) const;
  bool param_value(clap_id id, double* out) const;
  bool value_to_text(clap_id id, double value, char* buf, std::uint32_t cap) const;
  bool text_to_value(clap_id id, const char* text, double* out) const;
  void flush(const clap_input_events_t* in, const clap_output_events_t* out);

  // The latency the host last heard of (in activate); it changes only there.
  std::uint32_t latency() const { return reported_latency_.load(std::memory_order_acquire); }
  // The longest time process has waited for the instance lock so far, in nanoseconds.
  std::int64_t longest_lock_wait_ns() const { return longest_lock_wait_ns_.load(std::memory_order_relaxed); }
  bool set_render_mode(clap_plugin_render_mode mode);
  bool save_state(const clap_ostream_t* stream);
  bool load_state(const clap_istream_t* stream);

 private:
  void apply_input_events(const clap_input_events_t* in);
  void apply_gestures(const clap_output_events_t* out);
  void tell_latency_in_activate();
  void ask_restart_for_latency();
  bool reinitialize(const BufferConfig& config);
  void wait_for_lock(std::unique_lock<std::mutex>& lock);
  void ask_for_flush();

  const PluginInfo& info_;
  clap_plugin_t clap_;
  const clap_host_t* host_;
  const clap_host_gui_t* host_gui_ = nullptr;
  const clap_host_latency_t* host_latency_ = nullptr;
  const clap_host_params_t* host_params_ = nullptr;
  const clap_host_voice_info_t* host_voice_info_ = nullptr;
  const clap_host_thread_check_t* host_thread_check_ = nullptr;

  std::unique_ptr<Plugin> plugin_;
  std::shared_ptr<ParamSet> params_;
  ParamTable table_;
  std::mutex lock_;  // the instance lock around the plug-in's hooks

  std::size_t config_index_ = 0;
  std::optional<BufferConfig> last_config_;
  std::atomic<bool> active_{false};
  std::atomic<bool> processing_{false};
  std::atomic<bool> offline_{false};
  std::atomic<std::uint32_t> latency_{0};           // the plug-in's latency as it last reported it
  std::atomic<std::uint32_t> reported_latency_{0};  // what the host last heard
  std::atomic<std::int64_t> longest_lock_wait_ns_{0};
  std::atomic<bool> flush_asked_{false};  // a flush request is waiting for the host

  BoundedQueue<Gesture> gestures_;
  BoundedQueue<std::function<void()>> main_tasks_;
  // Last: the editor window closes before anything it uses goes.
  std::unique_ptr<GuiAdapter> gui_;
};

}  // namespace fw

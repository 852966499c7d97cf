/*
 * Connects the CLAP callback tables to an Instance, which the trampolines find through
 * plugin_data. Host events change parameters directly, while editor changes pass through the
 * gesture queue, which process or flush drains, setting the parameter and echoing it to the host.
 * The plug-in's initialise, reset and process hooks run under lock_, which the main thread shares
 * with the audio thread. A latency change seen in process goes to the main thread as a restart
 * request, and the activate that follows tells the host. Until init has fetched the host's
 * extension tables their pointers are null, and requests that need them are skipped.
 */
#include "framework/src/instance.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

#include "framework/src/clap/events.h"
#include "framework/src/denormals.h"
#include "framework/src/state.h"

namespace fw {
namespace {

constexpr std::size_t kMainQueueCapacity = 256;
// process sizes its stack array of channel pointers with this and clamps the channel count to it,
// so both must keep using the same constant.
constexpr std::uint32_t kMaxChannels = 8;

Instance* self(const clap_plugin_t* p) { return Instance::from(p); }

// The callers are C function pointers, and an exception must not unwind into the host, so anything
// thrown becomes `fallback`. R is deduced from the fallback, which therefore also fixes the type
// that the result of `f` is converted to.
template <class R, class F>
R guarded(R fallback, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}
template <class F>
void guarded_void(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

// ---- plug-in record
bool FW_CLAP_ABI p_init(const clap_plugin_t* p) {
  return guarded(false, [&] { return self(p)->init(); });
}
void FW_CLAP_ABI p_destroy(const clap_plugin_t* p) {
  // The clap_plugin_t is a member of the instance, so the host's pointer `p` dies with this
  // delete.
  guarded_void([&] { delete self(p); });
}
bool FW_CLAP_ABI p_activate(const clap_plugin_t* p, double rate, std::uint32_t min_f, std::uint32_t max_f) {
  return guarded(false, [&] { return self(p)->activate(rate, min_f, max_f); });
}
void FW_CLAP_ABI p_deactivate(const clap_plugin_t* p) {
  guarded_void([&] { self(p)->deactivate(); });
}
bool FW_CLAP_ABI p_start(const clap_plugin_t* p) {
  return guarded(false, [&] { return self(p)->start_processing(); });
}
void FW_CLAP_ABI p_stop(const clap_plugin_t* p) {
  guarded_void([&] { self(p)->stop_processing(); });
}
void FW_CLAP_ABI p_reset(const clap_plugin_t* p) {
  guarded_void([&] { self(p)->reset(); });
}
clap_process_status FW_CLAP_ABI p_process(const clap_plugin_t* p, const clap_process_t* proc) {
  return guarded(CLAP_PROCESS_ERROR, [&] { return self(p)->process(proc); });
}
const void* FW_CLAP_ABI p_extension(const clap_plugin_t* p, const char* id) {
  // The cast makes R a `const void*`; a bare nullptr would deduce std::nullptr_t, and the pointer
  // returned by the lambda would not convert to that.
  return guarded(static_cast<const void*>(nullptr), [&] { return self(p)->extension(id); });
}
void FW_CLAP_ABI p_on_main(const clap_plugin_t* p) {
  guarded_void([&] { self(p)->on_main_thread(); });
}

// ---- extensions
std::uint32_t FW_CLAP_ABI ports_count(const clap_plugin_t* p, bool in) {
  return guarded(0u, [&] { return self(p)->port_count(in); });
}
bool FW_CLAP_ABI ports_get(const clap_plugin_t* p, std::uint32_t i, bool in, clap_audio_port_info_t* info) {
  return guarded(false, [&] { return self(p)->port_info(i, in, info); });
}
constexpr clap_plugin_audio_ports_t kAudioPorts = {&ports_count, &ports_get};

std::uint32_t FW_CLAP_ABI configs_count(const clap_plugin_t* p) {
  return guarded(0u, [&] { return self(p)->config_count(); });
}
bool FW_CLAP_ABI configs_get(const clap_plugin_t* p, std::uint32_t i, clap_audio_ports_config_t* c) {
  return guarded(false, [&] { return self(p)->config_info(i, c); });
}
bool FW_CLAP_ABI configs_select(const clap_plugin_t* p, clap_id id) {
  return guarded(false, [&] { return self(p)->select_config(id); });
}
constexpr clap_plugin_audio_ports_config_t kPortsConfig = {&configs_count, &configs_get, &configs_select};

// Answers with the value the host was last told, not the plug-in's newest one, so it stays
// constant between activations even after process has seen a change.
std::uint32_t FW_CLAP_ABI latency_get(const clap_plugin_t* p) {
  return guarded(0u, [&] { return self(p)->latency(); });
}
constexpr clap_plugin_latency_t kLatency = {&latency_get};

std::uint32_t FW_CLAP_ABI params_count(const clap_plugin_t* p) {
  return guarded(0u, [&] { return static_cast<std::uint32_t>(self(p)->table().size()); });
}
bool FW_CLAP_ABI params_info(const clap_plugin_t* p, std::uint32_t i, clap_param_info_t* info) {
  return guarded(false, [&] { return self(p)->param_info(i, info); });
}
bool FW_CLAP_ABI params_value(const clap_plugin_t* p, clap_id id, double* out) {
  return guarded(false, [&] { return self(p)->param_value(id, out); });
}
bool FW_CLAP_ABI params_to_text(const clap_plugin_t* p, clap_id id, double v, char* buf, std::uint32_t cap) {
  return guarded(false, [&] { return self(p)->value_to_text(id, v, buf, cap); });
}
bool FW_CLAP_ABI params_from_text(const clap_plugin_t* p, clap_id id, const char* text, double* out) {
  return guarded(false, [&] { return self(p)->text_to_value(id, text, out); });
}
void FW_CLAP_ABI params_flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
  guarded_void([&] { self(p)->flush(in, out); });
}
constexpr clap_plugin_params_t kParams = {&params_count,   &params_info,      &params_value,
                                          &params_to_text, &params_from_text, &params_flush};

// The extension is offered but holds no pages, so there is no valid index for the getter to
// answer.
std::uint32_t FW_CLAP_ABI remote_count(const clap_plugin_t*) { return 0; }
bool FW_CLAP_ABI remote_get(const clap_plugin_t*, std::uint32_t, clap_remote_controls_page_t*) { return false; }
constexpr clap_plugin_remote_controls_t kRemote = {&remote_count, &remote_get};

// False says there is no hard realtime requirement, which leaves the host free to choose offline
// rendering through render_set.
bool FW_CLAP_ABI render_hard_rt(const clap_plugin_t*) { return false; }
bool FW_CLAP_ABI render_set(const clap_plugin_t* p, clap_plugin_render_mode m) {
  return guarded(false, [&] { return self(p)->set_render_mode(m); });
}
constexpr clap_plugin_render_t kRender = {&render_hard_rt, &render_set};

bool FW_CLAP_ABI state_save(const clap_plugin_t* p, const clap_ostream_t* s) {
  return guarded(false, [&] { return self(p)->save_state(s); });
}
bool FW_CLAP_ABI state_load(const clap_plugin_t* p, const clap_istream_t* s) {
  return guarded(false, [&] { return self(p)->load_state(s); });
}
constexpr clap_plugin_state_t kState = {&state_save, &state_load};

std::uint32_t FW_CLAP_ABI tail_get(const clap_plugin_t*) { return 0; }
constexpr clap_plugin_tail_t kTail = {&tail_get};

// Truncates to fit and terminates the result whenever cap is not 0. With cap 4 and "Input", n is
// min(3, 5) = 3 and dst holds "Inp" plus the terminator. The zero test must come first, because
// cap - 1 would wrap to a huge unsigned value.
void copy_text(char* dst, std::size_t cap, const std::string& s) {
  if (cap == 0) return;
  const std::size_t n = std::min(cap - 1, s.size());
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
}

}  // namespace

// The record stores `this` as plugin_data, so an instance must stay at one address for as long as
// the host holds it. `info` is kept by reference and must outlive the instance. Members initialise
// in the order the class declares them: plugin_, then params_, then table_, each of which is built
// from the one before.
Instance::Instance(const PluginInfo& info, const clap_plugin_descriptor_t* desc, const clap_host_t* host,
                   std::unique_ptr<Plugin> plugin)
    : info_(info),
      clap_{desc,     this,    &p_init,  &p_destroy, &p_activate,  &p_deactivate,
            &p_start, &p_stop, &p_reset, &p_process, &p_extension, &p_on_main},
      host_(host),
      plugin_(std::move(plugin)),
      params_(plugin_->params()),
      table_(params_->param_map()),
      gestures_(kGestureQueueCapacity),
      main_tasks_(kMainQueueCapacity) {
  // Done in the body, once the other members exist, because the adapter receives *this. Without an
  // editor gui_ stays null, and extension() then answers null for both editor ids.
  if (auto editor = plugin_->editor()) gui_ = std::make_unique<GuiAdapter>(std::move(editor), *this, host_);
}

// The editor window closes first; the plug-in (and any worker thread it owns) is stopped and
// joined before destroy returns.
Instance::~Instance() { gui_.reset(); }

// CLAP forbids asking the host for extensions before the plug-in's init, so the lookups happen
// here and not in the constructor. A host that lacks an extension leaves its pointer null, and
// each use of such a pointer has to test for that.
bool Instance::init() {
  const auto query = [&](const char* id) { return host_->get_extension ? host_->get_extension(host_, id) : nullptr; };
  host_gui_ = static_cast<const clap_host_gui_t*>(query(CLAP_EXT_GUI));
  host_latency_ = static_cast<const clap_host_latency_t*>(query(CLAP_EXT_LATENCY));
  host_params_ = static_cast<const clap_host_params_t*>(query(CLAP_EXT_PARAMS));
  host_voice_info_ = static_cast<const clap_host_voice_info_t*>(query(CLAP_EXT_VOICE_INFO));
  host_thread_check_ = static_cast<const clap_host_thread_check_t*>(query(CLAP_EXT_THREAD_CHECK));
  if (gui_) gui_->set_host_gui(host_gui_);
  return true;
}

bool Instance::activate(double rate, std::uint32_t min_frames, std::uint32_t max_frames) {
  if (active_.load()) return false;
  // Converting a finite double beyond the float range is undefined behaviour, so such a rate
  // becomes INFINITY first and is rejected below. NaN passes through the cast and fails `r > 0`,
  // as do zero, negative rates and a value such as 1e-60, which rounds to 0 as a float.
  const float r = std::fabs(rate) > static_cast<double>(FLT_MAX) ? INFINITY : static_cast<float>(rate);
  if (!(r > 0.0f) || !std::isfinite(r)) return false;
  for (std::size_t i = 0; i < table_.size(); ++i) table_.at(i).param->reset_smoother(rate);
  BufferConfig cfg{r, min_frames, max_frames, offline_.load() ? ProcessMode::Offline : ProcessMode::Realtime};
  InitContext ctx(latency_.load());
  bool ok = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    ok = plugin_->initialize(cfg, ctx);
  }
  if (!ok) return false;
  // Recorded only after success, so a failed attempt leaves the previous configuration, the
  // latency and the inactive state as they were. load_state later uses this copy to prepare the
  // plug-in again.
  last_config_ = cfg;
  latency_.store(ctx.latency());
  active_.store(true);
  tell_latency_in_activate();
  return true;
}

// The host may hear of a latency change only inside activate: any change since it last heard.
void Instance::tell_latency_in_activate() {
  const std::uint32_t now = latency_.load();
  // The exchange records the new value before the host is called, so a host that reads the latency
  // from inside `changed` gets the current one. Both counters start at 0: a first activation with
  // latency 0 reports nothing, while one with 64 swaps out 0, finds a difference and calls the
  // host.
  if (reported_latency_.exchange(now) != now && host_latency_ != nullptr && host_latency_->changed != nullptr)
    host_latency_->changed(host_);
}

// An active instance whose latency moved asks for a restart (the activate that follows tells
// the host); an inactive one only keeps the value for its next activate.
void Instance::ask_restart_for_latency() {
  // The comparison is made when the task runs, not when it was queued. If latency went from 64 to
  // 128 and back to 64 in the meantime, it equals the reported value again and no restart is
  // requested.
  if (active_.load() && latency_.load() != reported_latency_.load() && host_->request_restart != nullptr)
    host_->request_restart(host_);
}

// Taking and dropping the lock waits for a hook call already in progress to finish before the
// instance is marked inactive.
void Instance::deactivate() {
  { std::lock_guard<std::mutex> g(lock_); }
  active_.store(false);
}

bool Instance::start_processing() {
  std::lock_guard<std::mutex> g(lock_);
  FlushToZero ftz;
  // The plug-in is reset before processing_ turns true. From then on ask_for_flush stays quiet,
  // because the audio blocks drain the gesture queue themselves.
  plugin_->reset();
  processing_.store(true);
  return true;
}

void Instance::stop_processing() { processing_.store(false); }

void Instance::reset() {
  std::lock_guard<std::mutex> g(lock_);
  FlushToZero ftz;
  plugin_->reset();
}

// Applies events in list order, so the last value for a parameter wins. Event times are not read:
// everything in the list takes effect before the block is rendered, wherever in the block it was
// stamped. Unknown parameter ids are ignored.
void Instance::apply_input_events(const clap_input_events_t* in) {
  if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
  const std::uint32_t n = in->size(in);
  for (std::uint32_t i = 0; i < n; ++i) {
    const clap_event_header_t* h = in->get(in, i);
    if (h == nullptr || h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
    // The size test guards the cast below: a header announcing fewer bytes than the full struct
    // must not be read as one. Values and modulation amounts go to separate setters, so modulation
    // does not overwrite the base value.
    if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value_t)) {
      const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
      if (const ParamEntry* pe = table_.find(e->param_id)) pe->param->set_plain(e->value);
    } else if (h->type == CLAP_EVENT_PARAM_MOD && h->size >= sizeof(clap_event_param_mod_t)) {
      const auto* e = reinterpret_cast<const clap_event_param_mod_t*>(h);
      if (const ParamEntry* pe = table_.find(e->param_id)) pe->param->set_modulation(e->amount);
    }
  }
}

void Instance::apply_gestures(const clap_output_events_t* out) {
  // Cleared before popping: a gesture queued from here on asks for a flush of its own.
  flush_asked_.store(false, std::memory_order_release);
  const bool can_push = out != nullptr && out->try_push != nullptr;
  while (auto g = gestures_.pop()) {
    // Gestures name parameters by table index, while the host knows them by hash, hence the
    // translation on the next line.
    if (g->index >= table_.size()) continue;
    const std::uint32_t hash = table_.hash_at(g->index);
    Param& p = *table_.at(g->index).param;
    switch (g->kind) {
      case Gesture::Kind::Begin:
      case Gesture::Kind::End: {
        // This `break` leaves the switch, not the loop, so the queue is drained even when the host
        // gives no output list.
        if (!can_push) break;
        clap_event_param_gesture_t e{};
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID,
                    g->kind == Gesture::Kind::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, 0};
        e.param_id = hash;
        out->try_push(out, &e.header);
        break;
      }
      case Gesture::Kind::Set: {
        // The setter is evaluated first, so the parameter changes even if there is nowhere to send
        // the event. When the setter answers false, no event goes out.
        if (!p.set_normalized(g->normalized) || !can_push) break;
        const clap_event_param_value_t e = param_value_event(hash, static_cast<double>(p.unmodulated()));
        out->try_push(out, &e.header);
        break;
      }
    }
  }
}

// Runs in a fixed order: host events, input copied to output, the plug-in working in place on the
// output buffers, then editor gestures. A value set by a gesture in this call is therefore first
// seen by the plug-in's process hook in the next block.
clap_process_status Instance::process(const clap_process_t* proc) {
  if (proc == nullptr) return CLAP_PROCESS_ERROR;
  FlushToZero ftz;
  apply_input_events(proc->in_events);

  float* chans[kMaxChannels] = {};
  AudioBlock block;
  block.frames = proc->frames_count;
  if (proc->audio_outputs_count >= 1 && proc->audio_outputs != nullptr && proc->audio_outputs[0].data32 != nullptr) {
    const clap_audio_buffer_t& out = proc->audio_outputs[0];
    // The smallest of the three limits wins, which keeps every index within the host's buffer, the
    // selected configuration and `chans`. A two-channel buffer under a one-channel configuration
    // gives n = 1.
    const std::uint32_t n = std::min(
        {out.channel_count, info_.port_configs[config_index_].output_channels, kMaxChannels});
    const clap_audio_buffer_t* in = (proc->audio_inputs_count >= 1 && proc->audio_inputs != nullptr)
                                        ? &proc->audio_inputs[0]
                                        : nullptr;
    for (std::uint32_t c = 0; c < n; ++c) {
      chans[c] = out.data32[c];
      if (chans[c] == nullptr) return CLAP_PROCESS_ERROR;
      // A missing input channel is replaced by silence. With one input channel and n = 2, channel
      // 0 is copied and channel 1 is filled with zeros, so the plug-in does not read what the
      // output buffer held before. When the host passes the same buffer for both, the samples are
      // already in place and the copy is skipped.
      const float* src = (in != nullptr && in->data32 != nullptr && c < in->channel_count) ? in->data32[c] : nullptr;
      if (src == nullptr) std::fill_n(chans[c], block.frames, 0.0f);
      else if (src != chans[c]) std::copy_n(src, block.frames, chans[c]);
    }
    // A set bit would tell the host that the channel holds a constant value, which is not claimed
    // for what the plug-in writes.
    proc->audio_outputs[0].constant_mask = 0;
    block.num_channels = n;
  }
  block.channels = chans;

  std::uint32_t new_latency = 0;
  {
    std::unique_lock<std::mutex> g(lock_, std::try_to_lock);
    if (!g.owns_lock()) wait_for_lock(g);
    ProcessContext ctx(latency_.load(std::memory_order_relaxed), offline_.load(std::memory_order_relaxed));
    plugin_->process(block, ctx);
    new_latency = ctx.latency();
  }
  // Runs after the lock is released, so pushing events to the host does not lengthen the time the
  // main thread waits for it.
  apply_gestures(proc->out_events);

  // Stored before the task is posted, because the task reads it. If the host knows 64 and this
  // block yields 128, the main thread finds 128 against 64 and requests a restart; later blocks
  // that still yield 128 post nothing more.
  if (new_latency != latency_.load(std::memory_order_relaxed)) {
    latency_.store(new_latency, std::memory_order_release);
    post_main([this] { ask_restart_for_latency(); });
  }
  return CLAP_PROCESS_CONTINUE;
}

// Only a contended lock is timed: the uncontended block pays one try_lock.
void Instance::wait_for_lock(std::unique_lock<std::mutex>& lock) {
  const auto t0 = std::chrono::steady_clock::now();
  lock.lock();
  const std::int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
  std::int64_t seen = longest_lock_wait_ns_.load(std::memory_order_relaxed);
  // Keeps a running maximum without a lock. A failed exchange reloads `seen`, so with ns = 500
  // against 300, a rival store of 800 makes the condition false and the larger value stays.
  while (ns > seen && !longest_lock_wait_ns_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
  }
}

// The same parameter traffic as process, without audio and without taking lock_. Host events go
// first, so an editor change to the same parameter in the same call has the last word.
void Instance::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
  apply_input_events(in);
  apply_gestures(out);
}

bool Instance::post_main(std::function<void()> task) {
  // The task is queued before the host is asked, so the callback finds it waiting.
  if (!main_tasks_.push(std::move(task))) return false;
  if (host_->request_callback != nullptr) host_->request_callback(host_);
  return true;
}

void Instance::on_main_thread() {
  while (auto t = main_tasks_.pop()) (*t)();
}

// The tables are constants with static storage, so the pointers stay valid independently of the
// instance that was asked.
const void* Instance::extension(const char* id) {
  if (id == nullptr) return nullptr;
  const std::string_view s(id);
  if (s == CLAP_EXT_AUDIO_PORTS) return &kAudioPorts;
  if (s == CLAP_EXT_AUDIO_PORTS_CONFIG) return &kPortsConfig;
  if (s == CLAP_EXT_LATENCY) return &kLatency;
  if (s == CLAP_EXT_PARAMS) return &kParams;
  if (s == CLAP_EXT_REMOTE_CONTROLS) return &kRemote;
  if (s == CLAP_EXT_RENDER) return &kRender;
  if (s == CLAP_EXT_STATE) return &kState;
  if (s == CLAP_EXT_TAIL) return &kTail;
  if (s == CLAP_EXT_GUI && gui_) return GuiAdapter::extension();
  if (s == kExtEditorCapture && gui_) return GuiAdapter::capture_extension();
  return nullptr;
}

std::uint32_t Instance::port_count(bool) const { return 1; }

bool Instance::port_info(std::uint32_t index, bool is_input, clap_audio_port_info_t* info) const {
  if (index != 0 || info == nullptr) return false;
  const PortConfig& c = info_.port_configs[config_index_];
  const std::uint32_t ch = is_input ? c.input_channels : c.output_channels;
  *info = clap_audio_port_info_t{};
  info->id = 0;
  copy_text(info->name, sizeof info->name, is_input ? "Input" : "Output");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = ch;
  // The type is a standard name only for one or two channels; with six, for example, it is null
  // and channel_count alone describes the port.
  info->port_type = ch == 1 ? CLAP_PORT_MONO : ch == 2 ? CLAP_PORT_STEREO : nullptr;
  info->in_place_pair = 0;
  return true;
}

std::uint32_t Instance::config_count() const { return static_cast<std::uint32_t>(info_.port_configs.size()); }

bool Instance::config_info(std::uint32_t index, clap_audio_ports_config_t* config) const {
  if (index >= info_.port_configs.size() || config == nullptr) return false;
  const PortConfig& c = info_.port_configs[index];
  *config = clap_audio_ports_config_t{};
  // The id is the index itself, and select_config relies on this when it uses the id to index
  // port_configs.
  config->id = index;
  copy_text(config->name, sizeof config->name, c.name);
  config->input_port_count = 1;
  config->output_port_count = 1;
  config->has_main_input = true;
  config->main_input_channel_count = c.input_channels;
  config->main_input_port_type = c.input_channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
  config->has_main_output = true;
  config->main_output_channel_count = c.output_channels;
  config->main_output_port_type = c.output_channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
  return true;
}

bool Instance::select_config(clap_id id) {
  // Refused while active, because process reads config_index_ without synchronisation to decide
  // how many channels to handle.
  if (active_.load() || id >= info_.port_configs.size()) return false;
  config_index_ = id;
  return true;
}

bool Instance::param_info(std::uint32_t index, clap_param_info_t* info) const {
  if (index >= table_.size() || info == nullptr) return false;
  const ParamEntry& e = table_.at(index);
  const Param& p = *e.param;
  *info = clap_param_info_t{};
  // The host receives the hash as the id, and events, value queries and text conversions all come
  // back through table_.find with it. The index serves only to enumerate.
  info->id = table_.hash_at(index);
  std::uint32_t flags = 0;
  const std::uint32_t f = p.desc().flags;
  // Automation and modulation are granted or withheld together. A hidden, non-automatable
  // parameter that is not stepped ends up with the hidden flag alone.
  if (!(f & kParamNotAutomatable)) flags |= CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
  if (f & kParamHidden) flags |= CLAP_PARAM_IS_HIDDEN;
  if (f & kParamBypass) flags |= CLAP_PARAM_IS_BYPASS;
  if (p.stepped()) flags |= CLAP_PARAM_IS_STEPPED;
  info->flags = flags;
  info->cookie = nullptr;
  copy_text(info->name, sizeof info->name, p.desc().name);
  copy_text(info->module, sizeof info->module, e.group);
  info->min_value = p.min();
  info->max_value = p.max();
  info->default_value = p.default_value();
  return true;
}

// Reports the base value, so modulation applied by the host does not come back to it as a
// parameter change.
bool Instance::param_value(clap_id id, double* out) const {
  const ParamEntry* e = table_.find(id);
  if (e == nullptr || out == nullptr) return false;
  *out = static_cast<double>(e->param->unmodulated());
  return true;
}

bool Instance::value_to_text(clap_id id, double value, char* buf, std::uint32_t cap) const {
  const ParamEntry* e = table_.find(id);
  if (e == nullptr || buf == nullptr || cap == 0 || !std::isfinite(value)) return false;
  copy_text(buf, cap, e->param->text(value));
  return true;
}

bool Instance::text_to_value(clap_id id, const char* text, double* out) const {
  const ParamEntry* e = table_.find(id);
  if (e == nullptr || text == nullptr || out == nullptr) return false;
  const auto v = e->param->parse(text);
  // Text that does not parse leaves *out untouched.
  if (!v) return false;
  *out = *v;
  return true;
}

// Only stores the choice: activate puts it into the configuration it builds, and each process call
// passes it on in its context.
bool Instance::set_render_mode(clap_plugin_render_mode mode) {
  if (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE) return false;
  offline_.store(mode == CLAP_RENDER_OFFLINE);
  return true;
}

SavedState Instance::current_state() { return capture_state(table_, *params_, info_.version); }

bool Instance::save_state(const clap_ostream_t* stream) {
  if (stream == nullptr || stream->write == nullptr) return false;
  const std::vector<std::uint8_t> blob = encode_state(current_state());
  std::size_t done = 0;
  while (done < blob.size()) {
    // A stream may accept fewer bytes than offered, so writing resumes at `done`: a 1000-byte blob
    // may go out as 600 and then 400. Zero or a negative result ends the save, as does a count
    // above what remained, which would carry `done` past the end.
    const std::int64_t w = stream->write(stream, blob.data() + done, blob.size() - done);
    if (w <= 0 || static_cast<std::uint64_t>(w) > blob.size() - done) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

bool Instance::load_state(const clap_istream_t* stream) {
  if (stream == nullptr || stream->read == nullptr) return false;
  auto body = read_state_body([&](void* buf, std::uint64_t n) { return stream->read(stream, buf, n); });
  if (!body) return false;
  auto state = decode_state(*body);
  if (!state) return false;
  // Nothing changes until the body has been read and decoded in full, so a truncated or malformed
  // stream is refused before it reaches the parameters.
  if (!apply_state(*state, table_, *params_)) return false;
  bool ok = true;
  // Empty until the first successful activate, in which case the loaded values simply wait for it.
  // deactivate does not clear it, so an inactive instance that ran before is prepared again too.
  if (last_config_) {
    ok = reinitialize(*last_config_);
    if (ok) ask_restart_for_latency();
  }
  // Sent even when preparing failed, since the parameter values have already changed and the
  // host's copies are out of date.
  if (host_params_ != nullptr && host_params_->rescan != nullptr) host_params_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
  return ok;
}

// The plug-in prepares without the instance lock and holds it only to install what it made,
// so the audio thread waits for the swap alone. A preparation that no longer fits is made
// again; after kPrepareAttempts the plug-in initialises under the lock.
bool Instance::reinitialize(const BufferConfig& config) {
  constexpr int kPrepareAttempts = 3;
  InitContext ctx(latency_.load());
  PreparedInit answer = PreparedInit::Stale;
  // Only Stale leads to another round. Done and Failed both end the loop and skip the fallback
  // below, so a plug-in that refuses the configuration is not asked again.
  for (int attempt = 0; attempt < kPrepareAttempts && answer == PreparedInit::Stale; ++attempt) {
    std::unique_ptr<Preparation> prepared = plugin_->prepare_initialize(config);
    std::lock_guard<std::mutex> g(lock_);
    answer = plugin_->initialize_prepared(config, ctx, prepared.get());
    if (answer == PreparedInit::Done) {
      FlushToZero ftz;
      plugin_->reset();
    }
    // The lock goes before `prepared` and what it still holds.
  }
  if (answer == PreparedInit::Stale) {
    std::lock_guard<std::mutex> g(lock_);
    answer = plugin_->initialize(config, ctx) ? PreparedInit::Done : PreparedInit::Failed;
    if (answer == PreparedInit::Done) {
      FlushToZero ftz;
      plugin_->reset();
    }
  }
  if (answer != PreparedInit::Done) return false;
  // Reached only on success; the caller then compares this value with what the host knows and may
  // request a restart.
  latency_.store(ctx.latency());
  return true;
}

// ---- ParamSetter
void Instance::begin_gesture(const Param& p) {
  const std::size_t i = table_.index_of(&p);
  // Queued without asking for a flush, since a Begin changes no value. It keeps its place ahead of
  // the Set or End that follows, and that call makes the request.
  if (i < table_.size()) gestures_.push(Gesture{Gesture::Kind::Begin, static_cast<std::uint32_t>(i), 0.0});
}

void Instance::set_normalized(const Param& p, double normalized) {
  const std::size_t i = table_.index_of(&p);
  // Non-finite values stop here, so they do not enter the queue or reach the parameter.
  if (i >= table_.size() || !std::isfinite(normalized)) return;
  gestures_.push(Gesture{Gesture::Kind::Set, static_cast<std::uint32_t>(i), normalized});
  ask_for_flush();
}

void Instance::end_gesture(const Param& p) {
  const std::size_t i = table_.index_of(&p);
  if (i >= table_.size()) return;
  gestures_.push(Gesture{Gesture::Kind::End, static_cast<std::uint32_t>(i), 0.0});
  ask_for_flush();
}

// Without processing nothing applies the queue but the host's flush: every queued change asks
// for one, so a held drag shows while audio is stopped. One request stands until the host
// flushes (or a block runs), however many changes a frame queues.
void Instance::ask_for_flush() {
  if (processing_.load() || host_params_ == nullptr || host_params_->request_flush == nullptr) return;
  // The exchange lets only the caller that turns the flag from false to true go on to the host.
  // apply_gestures clears it again before it starts popping.
  if (flush_asked_.exchange(true, std::memory_order_acq_rel)) return;
  host_params_->request_flush(host_);
}

}  // namespace fw

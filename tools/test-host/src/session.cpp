/*
 * Drives one CLAP plug-in instance through its function tables and records what the plug-in asks
 * of its host. create() gives the plug-in a host record whose host_data leads the static callbacks
 * back to the Session. Activation, start, processing, stop and deactivation follow in that order,
 * and two flags remember how far it got so that the destructor can unwind it. Parameter events
 * reach process() and flush() through small list adapters, and the plug-in's own events land in
 * the session's log. Contract breaches go to one process-wide list, so they outlive the session
 * that caused them.
 */
#include "tools/test-host/src/session.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "framework/src/clap/events.h"

namespace testhost {
namespace {

// One list serves all sessions, so it is read and written only with the mutex held.
struct Breaches {
  std::mutex mutex;
  std::vector<std::string> list;
};
// The local static is built on first use, exactly once even when two threads arrive together.
Breaches& breaches() {
  static Breaches b;
  return b;
}
void note_breach(std::string what) {
  Breaches& b = breaches();
  std::lock_guard<std::mutex> g(b.mutex);
  b.list.push_back(std::move(what));
}

}  // namespace

std::vector<std::string> take_contract_breaches() {
  Breaches& b = breaches();
  std::lock_guard<std::mutex> g(b.mutex);
  // The list is emptied under the same lock that reads it, so a breach noted meanwhile lands in
  // this result or the next, never in both.
  return std::exchange(b.list, {});
}

// Callbacks that need the session find it through host_data, which create() sets to the Session
// itself. Session befriends this struct because the callbacks change its private members.
struct HostCallbacks {
  static Session* of(const clap_host_t* h) { return static_cast<Session*>(h->host_data); }
  // The tables handed out are static members, so the pointers stay valid after the call. An id not
  // listed gives null, which tells the plug-in that the host lacks that extension.
  static const void* FW_CLAP_ABI get_extension(const clap_host_t*, const char* id) {
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    return nullptr;
  }
  static void FW_CLAP_ABI request_restart(const clap_host_t* h) { ++of(h)->log_.restart_requests; }
  static void FW_CLAP_ABI request_process(const clap_host_t* h) { ++of(h)->log_.process_requests; }
  // The counter keeps the total while run_main_callback() consumes the flag, so three requests
  // made before it runs lead to one callback.
  static void FW_CLAP_ABI request_callback(const clap_host_t* h) {
    ++of(h)->log_.callback_requests;
    of(h)->callback_pending_ = true;
  }
  // [main-thread & being-activated]: only from inside clap_plugin::activate.
  static void FW_CLAP_ABI latency_changed(const clap_host_t* h) {
    Session* s = of(h);
    ++s->log_.latency_changed;
    // Both tests are needed: the flag alone would accept a call from another thread that happens
    // to come during activate(). The counter has already gone up, so it includes the breaching
    // calls.
    if (!s->activating_.load() || s->activating_thread_.load() != std::this_thread::get_id())
      note_breach("clap_host_latency::changed called outside clap_plugin::activate");
  }
  static void FW_CLAP_ABI rescan(const clap_host_t* h, clap_param_rescan_flags) { ++of(h)->log_.rescans; }
  static void FW_CLAP_ABI clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
  static void FW_CLAP_ABI request_flush(const clap_host_t* h) { ++of(h)->log_.flush_requests; }

  static void FW_CLAP_ABI hints_changed(const clap_host_t*) {}
  // The size is logged whether the answer is yes or no.
  static bool FW_CLAP_ABI request_resize(const clap_host_t* h, std::uint32_t w, std::uint32_t hh) {
    of(h)->log_.resize_requests.emplace_back(w, hh);
    return of(h)->accept_resize_;
  }
  static bool FW_CLAP_ABI request_show(const clap_host_t*) { return true; }
  static bool FW_CLAP_ABI request_hide(const clap_host_t*) { return true; }
  static void FW_CLAP_ABI closed(const clap_host_t*, bool) {}

  static constexpr clap_host_latency_t kLatency = {&latency_changed};
  static constexpr clap_host_gui_t kGui = {&hints_changed, &request_resize, &request_show, &request_hide, &closed};
  static constexpr clap_host_params_t kParams = {&rescan, &clear, &request_flush};
};

namespace {

// Backs a clap_input_events_t: the events live by value in two vectors and `order` points at their
// headers. The list must stay in place and unchanged while the plug-in reads it, and a copy's
// `order` would still point into the source.
struct EventList {
  std::vector<clap_event_param_value_t> values;
  std::vector<clap_event_param_mod_t> mods;
  std::vector<const clap_event_header_t*> order;

  static std::uint32_t FW_CLAP_ABI size(const clap_input_events_t* l) {
    return static_cast<std::uint32_t>(static_cast<EventList*>(l->ctx)->order.size());
  }
  static const clap_event_header_t* FW_CLAP_ABI get(const clap_input_events_t* l, std::uint32_t i) {
    auto* self = static_cast<EventList*>(l->ctx);
    // An index past the end gives null instead of reading outside the vector.
    return i < self->order.size() ? self->order[i] : nullptr;
  }
};

// The value and modulation events of `events`, in that order.
void fill_events(EventList& list, const std::vector<ParamEvent>& events) {
  for (const ParamEvent& e : events) {
    if (e.modulation) list.mods.push_back(fw::param_mod_event(e.id, e.value, e.time));
    else list.values.push_back(fw::param_value_event(e.id, e.value, e.time));
  }
  // Pointers are taken only once both vectors are complete, because a push_back that reallocates
  // would leave earlier ones dangling. Given value A, modulation B and value C, the plug-in reads
  // A, C, B.
  for (auto& v : list.values) list.order.push_back(&v.header);
  for (auto& m : list.mods) list.order.push_back(&m.header);
}

struct OutList {
  // ctx: the HostLog's event list.
  static bool FW_CLAP_ABI push(const clap_output_events_t* l, const clap_event_header_t* h) {
    auto* events = static_cast<std::vector<OutEvent>*>(l->ctx);
    // Type numbers have a meaning only within their space, so events of other spaces are dropped.
    // The answer is still true, which tells the plug-in that the event was taken.
    if (h->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
    if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
        h->size >= sizeof(clap_event_param_gesture_t)) {
      // The size was checked first because this copies the whole struct, not just the header. The
      // copy also means the log keeps nothing that belongs to the plug-in. A gesture carries no
      // value, hence the 0.0.
      clap_event_param_gesture_t g{};
      std::memcpy(&g, h, sizeof g);
      events->push_back(OutEvent{h->type, g.param_id, 0.0});
    } else if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value_t)) {
      clap_event_param_value_t v{};
      std::memcpy(&v, h, sizeof v);
      events->push_back(OutEvent{h->type, v.param_id, v.value});
    }
    return true;
  }
};

}  // namespace

base::Result<std::unique_ptr<Session>> Session::create(const Module& module, const std::string& plugin_id) {
  const auto* factory = static_cast<const clap_plugin_factory_t*>(module.factory(CLAP_PLUGIN_FACTORY_ID));
  if (factory == nullptr) return base::err("no plug-in factory");
  if (factory->get_plugin_count(factory) == 0) return base::err("the factory offers no plug-in");
  std::string id = plugin_id;
  // Index 0 is valid here because an empty factory was turned away above.
  if (id.empty()) id = factory->get_plugin_descriptor(factory, 0)->id;
  // The session must exist before the plug-in, which receives the address of host_. It lives on
  // the heap, so handing the unique_ptr to the caller leaves that address unchanged.
  std::unique_ptr<Session> s(new Session());
  s->host_ = clap_host_t{CLAP_VERSION,
                         s.get(),
                         "pelm-host",
                         "DROVEN Plugin",
                         "",
                         "1.0",
                         &HostCallbacks::get_extension,
                         &HostCallbacks::request_restart,
                         &HostCallbacks::request_process,
                         &HostCallbacks::request_callback};
  s->plugin_ = factory->create_plugin(factory, &s->host_, id.c_str());
  if (s->plugin_ == nullptr) return base::err("create_plugin refused " + id);
  if (!s->plugin_->init(s->plugin_)) {
    // The plug-in is destroyed here and plugin_ cleared, so that the destructor returns at once
    // instead of querying the failed instance and destroying it a second time.
    s->plugin_->destroy(s->plugin_);
    s->plugin_ = nullptr;
    return base::err("plug-in init failed");
  }
  return s;
}

// Unwinds in reverse order of set-up, skipping the steps that were not reached. The plug-in's code
// belongs to the loaded module, so the Module passed to create() must outlive the session.
Session::~Session() {
  if (plugin_ == nullptr) return;
  close_editor();
  if (processing_) stop();
  if (active_) deactivate();
  plugin_->destroy(plugin_);
}

const clap_plugin_params_t* Session::params() const {
  return static_cast<const clap_plugin_params_t*>(extension(CLAP_EXT_PARAMS));
}

// False means either that the plug-in lacks the extension or that it refused the configuration.
bool Session::select_config(clap_id id) {
  const auto* ext = static_cast<const clap_plugin_audio_ports_config_t*>(extension(CLAP_EXT_AUDIO_PORTS_CONFIG));
  return ext != nullptr && ext->select(plugin_, id);
}

void Session::set_offline(bool offline) {
  if (const auto* r = static_cast<const clap_plugin_render_t*>(extension(CLAP_EXT_RENDER)))
    r->set(plugin_, offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
}

bool Session::activate(double rate, std::uint32_t min_frames, std::uint32_t max_frames) {
  // The thread id is stored before the flag, so a latency_changed() that sees the flag set also
  // sees this thread's id.
  activating_thread_.store(std::this_thread::get_id());
  activating_.store(true);
  active_ = plugin_->activate(plugin_, rate, min_frames, max_frames);
  // Cleared as soon as activate() returns, so a latency change reported later counts as a breach.
  activating_.store(false);
  return active_;
}

void Session::deactivate() {
  plugin_->deactivate(plugin_);
  active_ = false;
}

// The plug-in's answer is kept, so the destructor calls stop() only after a start that succeeded.
bool Session::start() {
  processing_ = plugin_->start_processing(plugin_);
  return processing_;
}

void Session::stop() {
  plugin_->stop_processing(plugin_);
  processing_ = false;
}

// The length comes from channel 0, so the other channels must be at least as long, and `block`
// must be above zero for the loop to advance. With 1000 frames and a block of 256 the plug-in gets
// 256, 256, 256 and 232 frames.
Channels Session::process(const Channels& in, std::uint32_t block, const std::vector<ParamEvent>& events,
                          bool in_place) {
  const std::size_t nch = in.size();
  const std::size_t frames = nch == 0 ? 0 : in[0].size();
  Channels out(nch, std::vector<float>(frames, 0.0f));
  // The plug-in gets non-const pointers, so it reads from a copy and the caller's input stays as
  // it was.
  Channels in_copy = in;
  std::vector<float*> in_ptrs(nch);
  std::vector<float*> out_ptrs(nch);
  EventList list;
  fill_events(list, events);
  const clap_input_events_t in_events{&list, &EventList::size, &EventList::get};
  // Reports a size of 0, so blocks after the first do not receive the same events again.
  const clap_input_events_t no_events{&list, [](const clap_input_events_t*) -> std::uint32_t { return 0; },
                                      &EventList::get};
  const clap_output_events_t out_events{&log_.out_events, &OutList::push};

  bool first = true;
  // Empty input still makes one call with zero frames, which delivers the events; the break at the
  // end stops the loop after it.
  for (std::size_t at = 0; at < frames || (first && frames == 0); at += block) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, frames - at));
    for (std::size_t c = 0; c < nch; ++c) {
      if (in_place) {
        // The input is placed in the output buffer just before the call, and then both pointers
        // name the same samples.
        std::copy_n(in[c].begin() + static_cast<std::ptrdiff_t>(at), n,
                    out[c].begin() + static_cast<std::ptrdiff_t>(at));
        in_ptrs[c] = out[c].data() + at;
      } else {
        in_ptrs[c] = in_copy[c].data() + at;
      }
      out_ptrs[c] = out[c].data() + at;
    }
    clap_audio_buffer_t ib{in_ptrs.data(), nullptr, static_cast<std::uint32_t>(nch), 0, 0};
    clap_audio_buffer_t ob{out_ptrs.data(), nullptr, static_cast<std::uint32_t>(nch), 0, 0};
    clap_process_t p{};
    // The position carries on over calls of process(): after a first call with 1000 frames, the
    // next one starts at 1000.
    p.steady_time = steady_;
    p.frames_count = n;
    p.audio_inputs = &ib;
    p.audio_outputs = &ob;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = first ? &in_events : &no_events;
    p.out_events = &out_events;
    plugin_->process(plugin_, &p);
    steady_ += n;
    first = false;
    if (frames == 0) break;
  }
  return out;
}

// An empty result means no state extension, a failed save or a state of no bytes; the caller
// cannot tell these apart.
std::vector<std::uint8_t> Session::save_state() {
  std::vector<std::uint8_t> blob;
  const auto* st = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
  if (st == nullptr) return blob;
  clap_ostream_t os{&blob, [](const clap_ostream_t* s, const void* buf, std::uint64_t size) -> std::int64_t {
                      auto* v = static_cast<std::vector<std::uint8_t>*>(s->ctx);
                      const auto* b = static_cast<const std::uint8_t*>(buf);
                      // Appends, since the plug-in may write its state in several pieces.
                      v->insert(v->end(), b, b + size);
                      return static_cast<std::int64_t>(size);
                    }};
  if (!st->save(plugin_, &os)) blob.clear();
  return blob;
}

bool Session::load_state(const std::vector<std::uint8_t>& blob) {
  const auto* st = static_cast<const clap_plugin_state_t*>(extension(CLAP_EXT_STATE));
  if (st == nullptr) return false;
  struct Reader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos;
  } r{&blob, 0};
  // Hands out at most 1000 bytes per read, as a host reading from a file might.
  clap_istream_t is{&r, [](const clap_istream_t* s, void* buf, std::uint64_t size) -> std::int64_t {
                      auto* rd = static_cast<Reader*>(s->ctx);
                      const std::size_t left = rd->data->size() - rd->pos;
                      // A blob of 2500 bytes read with a large buffer comes as 1000, 1000 and 500
                      // bytes, then 0 for the end. The plug-in therefore has to loop until it has
                      // what it needs.
                      const std::size_t n = std::min<std::size_t>({left, static_cast<std::size_t>(size), 1000});
                      if (n > 0) std::memcpy(buf, rd->data->data() + rd->pos, n);
                      rd->pos += n;
                      return static_cast<std::int64_t>(n);
                    }};
  return st->load(plugin_, &is);
}

std::uint32_t Session::latency() const {
  const auto* l = static_cast<const clap_plugin_latency_t*>(extension(CLAP_EXT_LATENCY));
  // Without the extension the latency counts as 0.
  return l == nullptr ? 0 : l->get(plugin_);
}

void Session::run_main_callback() {
  // The flag is cleared before the call, so a request the plug-in makes from inside on_main_thread
  // stays pending for the next run.
  if (!callback_pending_.exchange(false)) return;
  plugin_->on_main_thread(plugin_);
}

void Session::flush(const std::vector<ParamEvent>& events) {
  const auto* p = params();
  if (p == nullptr) return;
  EventList list;
  fill_events(list, events);
  const clap_input_events_t in{&list, &EventList::size, &EventList::get};
  const clap_output_events_t out{&log_.out_events, &OutList::push};
  p->flush(plugin_, &in, &out);
}

bool Session::flush_if_requested() {
  if (log_.flush_requests == flushes_done_) return false;
  // The count is noted before flushing, so a request made during the flush is answered by the next
  // call. Several requests share one flush: with 3 requested and 1 done, it flushes once and notes
  // 3.
  flushes_done_ = log_.flush_requests;
  flush();
  return true;
}

bool Session::open_editor(void* parent_window, std::optional<double> scale) {
  const auto* gui = static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
  if (gui == nullptr || !gui->is_api_supported(plugin_, CLAP_WINDOW_API_WIN32, false)) return false;
  if (!gui->create(plugin_, CLAP_WINDOW_API_WIN32, false)) return false;
  // Set right after create succeeds, so that close_editor() still destroys the editor when a later
  // step here fails.
  editor_created_ = true;
  if (scale && !gui->set_scale(plugin_, *scale)) return false;
  std::uint32_t w = 0, h = 0;
  // Only the success of the query matters; the size itself is not used.
  if (!gui->get_size(plugin_, &w, &h)) return false;
  clap_window_t win{};
  win.api = CLAP_WINDOW_API_WIN32;
  win.win32 = parent_window;
  return gui->set_parent(plugin_, &win) && gui->show(plugin_);
}

void Session::close_editor() {
  const auto* gui = static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
  // Does nothing without a created editor, so it may be called twice, and the destructor can call
  // it unconditionally.
  if (gui == nullptr || !editor_created_) return;
  gui->destroy(plugin_);
  editor_created_ = false;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Session::editor_size() const {
  const auto* gui = static_cast<const clap_plugin_gui_t*>(extension(CLAP_EXT_GUI));
  std::uint32_t w = 0, h = 0;
  if (gui == nullptr || !gui->get_size(plugin_, &w, &h)) return std::nullopt;
  return std::make_pair(w, h);
}

std::vector<clap_param_info_t> Session::param_infos() const {
  std::vector<clap_param_info_t> out;
  const auto* p = params();
  if (p == nullptr) return out;
  const std::uint32_t n = p->count(plugin_);
  for (std::uint32_t i = 0; i < n; ++i) {
    clap_param_info_t info{};
    // Indices the plug-in gives no info for are left out, so a position in the result need not be
    // the plug-in's index.
    if (p->get_info(plugin_, i, &info)) out.push_back(info);
  }
  return out;
}

std::optional<double> Session::value(clap_id id) const {
  double v = 0.0;
  // Empty both when the plug-in has no parameters extension and when it rejects the id.
  if (params() == nullptr || !params()->get_value(plugin_, id, &v)) return std::nullopt;
  return v;
}

std::optional<std::string> Session::text(clap_id id, double value) const {
  // The plug-in is told the buffer's size and has to end its text with a zero within it.
  char buf[256];
  if (params() == nullptr || !params()->value_to_text(plugin_, id, value, buf, sizeof buf)) return std::nullopt;
  return std::string(buf);
}

std::optional<double> Session::parse(clap_id id, const std::string& text) const {
  double v = 0.0;
  if (params() == nullptr || !params()->text_to_value(plugin_, id, text.c_str(), &v)) return std::nullopt;
  return v;
}

}  // namespace testhost

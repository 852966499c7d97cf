/*
 * Runs an OpenGL child window inside a host's window, from creation to teardown.
 * spawn_editor_window builds the window, context, handler and drop target, then stores a shared
 * pointer to the state in GWLP_USERDATA; from then on shell_window_proc routes messages through
 * handle_message to the handler. Resizes asked for by the handler are queued until it is free.
 * WM_NCDESTROY undoes the setup, and the window class is unregistered in a later sweep.
 * EditorHandle is the owner's side and closes the window when released.
 */
#include "orrim/src/win/window.h"

#include <objbase.h>
#include <ole2.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "orrim/src/event/convert.h"
#include "orrim/src/gl/system_guid.h"
#include "orrim/src/keys/capture.h"
#include "orrim/src/keys/utf16.h"
#include "orrim/src/keys/win_codes.h"
#include "orrim/src/win/drop_target.h"
#include "orrim/src/win/keyboard.h"
#include "orrim/src/win/keyhook.h"
#include "orrim/src/win/window_state.h"

namespace orrim {

namespace {

using StateSlot = std::shared_ptr<ShellWindowState>;

// Classes of destroyed windows, unregistered once DestroyWindow has returned: during
// WM_NCDESTROY the window still exists and UnregisterClassW would fail.
struct PendingClasses {
  // Guards atoms, which windows on different threads may share.
  std::mutex lock;
  std::vector<ATOM> atoms;
};

PendingClasses& pending_classes() {
  static PendingClasses p;
  return p;
}

void queue_class_release(ATOM atom) {
  // Atom 0 means that registration failed, so there is no class to release.
  if (atom == 0) return;
  PendingClasses& p = pending_classes();
  std::lock_guard<std::mutex> g(p.lock);
  p.atoms.push_back(atom);
}

// Win32 accepts a class atom in place of a name when it sits in the low word of the pointer and
// the rest is zero.
LPCWSTR class_name_of(ATOM atom) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)); }

HCURSOR load_cursor(CursorKind kind) {
  const std::uint16_t id = cursor_to_idc(kind);
  // Id 0 stands for no cursor: SetCursor with the null handle hides the pointer.
  if (id == 0) return nullptr;
  return LoadCursorW(nullptr, MAKEINTRESOURCEW(id));
}

// The sizes are those of the client area, and AdjustWindowRectEx adds any frame the style has. The
// flags make SetWindowPos ignore the zero position and the insert-after window.
void resize_to(const ShellWindowState& s, std::uint32_t physical_width, std::uint32_t physical_height) {
  RECT r{0, 0, static_cast<LONG>(physical_width), static_cast<LONG>(physical_height)};
  AdjustWindowRectEx(&r, s.style, FALSE, 0);
  SetWindowPos(s.hwnd, s.hwnd, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOMOVE);
}

// Sends a copy taken under the guard, so the geometry is not held while the handler runs.
void send_resized(ShellWindowState& s) {
  WindowGeometry g;
  {
    auto geo = s.geometry.lock();
    g = *geo;
  }
  send_event(s, ShellEvent{WindowEvent(window::Resized{g})});
}

// Applies the queued resizes in order; each SetWindowPos runs without any guard held, since its
// WM_SIZE re-enters the window procedure. While the handler is running (a message nested in it)
// the queue waits for the outer message. The messages SetWindowPos sends do not start the queue
// again, so a later request never overtakes an earlier one.
void run_deferred_resizes(ShellWindowState& s) {
  if (s.handler.in_use() || s.resizing) return;
  s.resizing = true;
  // Clears the flag on every way out of the loop, an exception included; left set, it would block
  // all later resizes.
  struct Done {
    ShellWindowState& s;
    ~Done() { s.resizing = false; }
  } done{s};
  for (;;) {
    LogicalSize req;
    {
      auto q = s.deferred.lock();
      // The queue is read afresh in each round, so a request the handler adds during one resize is
      // applied by this same loop.
      if (q->empty()) return;
      req = q->front();
      q->pop_front();
    }
    double scale = 1.0;
    {
      auto g = s.geometry.lock();
      scale = g->scale;
    }
    resize_to(s, physical_extent(req.width, scale), physical_extent(req.height, scale));
  }
}

Modifiers mouse_modifiers(ShellWindowState& s, WPARAM wparam) {
  bool has_altgr = false;
  {
    auto kb = s.keyboard.lock();
    has_altgr = kb->has_altgr();
  }
  // The low word holds the key flags; wheel and X button messages use the high word for other
  // data.
  const auto flags = static_cast<std::uint32_t>(wparam & 0xFFFF);
  return pointer_modifiers(win32_keyboard(), has_altgr, (flags & MK_CONTROL) != 0, (flags & MK_SHIFT) != 0);
}

void send_key(ShellWindowState& s, std::optional<KeyEvent> e) {
  if (e) send_event(s, ShellEvent{std::move(*e)});
}

void send_mouse(ShellWindowState& s, MouseEvent e) { send_event(s, ShellEvent{std::move(e)}); }

// Undoes the setup from within WM_NCDESTROY, while the window handle is still valid. The drop
// target is revoked before OLE is shut down, since the registration depends on it. GWLP_USERDATA
// is cleared before the slot is deleted, so a later message finds null and goes to DefWindowProcW.
void teardown(ShellWindowState& s, StateSlot* slot) {
  forget_hooked_window(s.hwnd);
  if (s.keyboard_hook != nullptr) {
    UnhookWindowsHookEx(s.keyboard_hook);
    s.keyboard_hook = nullptr;
  }
  RevokeDragDrop(s.hwnd);
  // Only a successful OleInitialize needs its matching OleUninitialize.
  if (s.ole_initialized) {
    OleUninitialize();
    s.ole_initialized = false;
  }
  queue_class_release(s.class_atom);
  SetWindowLongPtrW(s.hwnd, GWLP_USERDATA, 0);
  delete slot;
}

// What shell_window_proc does after the message is handled: call DefWindowProcW, or return value.
// With default_processing set, value is not used.
struct Outcome {
  bool default_processing;
  LRESULT value;
};

constexpr Outcome kDefault{true, 0};
constexpr Outcome kZero{false, 0};

// Default processing is only reported here; shell_window_proc carries it out after the queued
// resizes. Guards on the keyboard, geometry and cursor state end before an event is sent, because
// the handler may cause nested messages that need them.
Outcome handle_message(ShellWindowState& s, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const auto lparam = static_cast<std::int64_t>(lp);
  const auto wparam = static_cast<std::uint64_t>(wp);
  switch (msg) {
    case WM_SIZE: {
      const auto w = static_cast<std::uint32_t>(LOWORD(lp));
      const auto h = static_cast<std::uint32_t>(HIWORD(lp));
      std::optional<WindowGeometry> changed;
      {
        auto g = s.geometry.lock();
        // With no new geometry, the stored one stays and the handler hears nothing.
        changed = geometry_after_size(*g, w, h);
        if (changed) *g = *changed;
      }
      if (changed) send_event(s, ShellEvent{WindowEvent(window::Resized{*changed})});
      return kDefault;
    }
    case WM_SETFOCUS: return kDefault;
    case WM_KILLFOCUS:
      // Posted because moving the focus inside WM_KILLFOCUS would disturb the change in progress.
      // WM_RETAKE_FOCUS decides anew once it is over.
      if (keyboard_capture()) PostMessageW(hwnd, WM_RETAKE_FOCUS, 0, 0);
      return kDefault;
    // The handler hears of the close while the window still exists; default processing destroys it
    // afterwards.
    case WM_CLOSE: send_event(s, ShellEvent{WindowEvent(window::Closing{})}); return kDefault;
    case WM_SETCURSOR:
      // Only the client area shows the handler's cursor. Returning TRUE stops further processing,
      // which could set another one.
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(load_cursor(s.cursor));
        return {false, TRUE};
      }
      return kDefault;
    case WM_TIMER:
      if (wp == kFrameTimerId) {
        // The guard is held for the whole frame, so a resize requested while drawing waits until
        // handle_frame has returned.
        auto h = s.handler.lock();
        if (!*h) base::fatal("orrim: frame before the window handler was stored");
        (*h)->handle_frame(s);
      }
      return kZero;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_INPUTLANGCHANGE:
    case WM_SYSKEYDOWN: {
      const bool is_char = msg == WM_CHAR || msg == WM_SYSCHAR;
      // With capture on, a press comes as WM_HOOKED_KEY and gives its event at once, so character
      // messages are not translated.
      if (!(is_char && keyboard_capture())) {
        std::optional<KeyEvent> e;
        {
          auto kb = s.keyboard.lock();
          e = kb->process_message(hwnd, msg, wparam, lparam);
        }
        send_key(s, std::move(e));
      }
      // WM_SYSKEYDOWN still needs default processing, which provides system keys such as Alt+F4.
      return msg == WM_SYSKEYDOWN ? kDefault : kZero;
    }
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR: return kDefault;
    case WM_MOUSEMOVE: {
      bool entering = false;
      {
        auto outside = s.cursor_outside.lock();
        entering = *outside;
        *outside = false;
      }
      // Windows drops the leave request once it has sent WM_MOUSELEAVE, so each entry must ask
      // again. Without it no leave would be reported and the next entry would be missed.
      if (entering) {
        TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, HOVER_DEFAULT};
        TrackMouseEvent(&t);
        send_mouse(s, mouse::Enter{});
      }
      double recip = 1.0;
      {
        auto g = s.geometry.lock();
        recip = g->scale_recip;
      }
      send_mouse(s, mouse::Move{position_from_lparam(lparam, recip), mouse_modifiers(s, wp)});
      return kZero;
    }
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_XBUTTONDOWN: {
      const auto button = button_of(msg, wparam);
      if (!button) return kDefault;
      s.pressed_buttons.press();
      // With the capture, moves and the button release still arrive when the pointer is dragged
      // out of the window.
      SetCapture(hwnd);
      // A click does not focus a child window by itself; without this, keys would keep going to
      // the host.
      if (GetFocus() != hwnd) SetFocus(hwnd);
      send_mouse(s, mouse::Press{*button, mouse_modifiers(s, wp)});
      return kDefault;
    }
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
    case WM_XBUTTONUP: {
      const auto button = button_of(msg, wparam);
      if (!button) return kDefault;
      if (s.pressed_buttons.release()) ReleaseCapture();
      send_mouse(s, mouse::Release{*button, mouse_modifiers(s, wp)});
      return kDefault;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      const float d = wheel_lines(wparam);
      const Delta delta = msg == WM_MOUSEWHEEL ? Delta{0.0f, d} : Delta{d, 0.0f};
      send_mouse(s, mouse::Wheel{delta, mouse_modifiers(s, wp)});
      return kZero;
    }
    case WM_MOUSELEAVE: {
      send_mouse(s, mouse::Leave{});
      auto outside = s.cursor_outside.lock();
      *outside = true;
      return kZero;
    }
    case WM_DPICHANGED: {
      // A scale given by the host is fixed and does not follow the monitor.
      if (s.host_scale) return kDefault;
      WindowGeometry g;
      {
        // 96 DPI is scale 1, so a low word of 144 gives 1.5. The result is stored before
        // resize_to, so the nested WM_SIZE already works from the new scale.
        auto geo = s.geometry.lock();
        *geo = rescaled(*geo, LOWORD(wp) / 96.0);
        g = *geo;
      }
      resize_to(s, g.physical_width, g.physical_height);
      send_resized(s);
      return kDefault;
    }
    case WM_SHELL_CLOSE:
      // WM_NCDESTROY runs nested in this call and queues the class, so the sweep after it can find
      // it. The outer shell_window_proc still holds a reference to s.
      DestroyWindow(hwnd);
      release_window_classes();
      return kZero;
    case WM_RETAKE_FOCUS:
      if (may_retake_focus(GetFocus() == hwnd)) SetFocus(hwnd);
      return kZero;
    case WM_HOOKED_KEY: {
      std::optional<KeyEvent> e;
      {
        auto kb = s.keyboard.lock();
        e = kb->hooked_key(hwnd, wparam, lparam);
      }
      send_key(s, std::move(e));
      return kZero;
    }
    default: return kDefault;
  }
}

}  // namespace

ShellWindowState::ShellWindowState(HWND window, std::optional<double> host_factor, WindowGeometry g, WglContext context,
                                   KeyTranslator translator, HHOOK hook, DWORD window_style, ATOM atom)
    : host_scale(host_factor.has_value()),
      host_scale_factor(host_factor.value_or(1.0)),
      gl(std::move(context)),
      hwnd(window),
      geometry(g),
      keyboard(std::move(translator)),
      keyboard_hook(hook),
      style(window_style),
      class_atom(atom) {}

// The handler goes first, while the GL context it may use still exists; the context is released
// last.
ShellWindowState::~ShellWindowState() {
  {
    auto h = handler.lock();
    h->reset();
  }
  {
    auto d = drop_target.lock();
    // Gives back the reference from OleDropTarget::create. The object lives on if OLE still holds
    // one.
    if (*d != nullptr) (*d)->Release();
    *d = nullptr;
  }
  if (gl) gl->release();
}

void ShellWindowState::set_cursor(CursorKind kind) {
  cursor = kind;
  // Shows the cursor at once; the stored kind is what WM_SETCURSOR applies again later.
  SetCursor(load_cursor(kind));
}

// Posted because the handler may be the caller, and destroying the window here would tear down its
// state while it runs.
void ShellWindowState::close_window() { PostMessageW(hwnd, WM_SHELL_CLOSE, 0, 0); }

void ShellWindowState::resize_window(double logical_width, double logical_height) {
  // Only queues the request. It stays in logical units, so the scale at the time it is applied
  // counts.
  auto q = deferred.lock();
  q->push_back({logical_width, logical_height});
}

void ShellWindowState::focus_window() { SetFocus(hwnd); }

bool ShellWindowState::has_focus() const { return GetFocus() == hwnd; }

GlContext& ShellWindowState::gl_context() {
  if (!gl) base::fatal("orrim: window without an OpenGL context");
  return *gl;
}

std::shared_ptr<ShellWindowState> state_of(HWND hwnd) {
  // The slot is null before spawn_editor_window stores it and after teardown clears it.
  auto* slot = reinterpret_cast<StateSlot*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return slot != nullptr ? *slot : nullptr;
}

EventAnswer send_event(ShellWindowState& state, const ShellEvent& event) {
  // Held until the handler returns. Messages nested in that call see the handler in use and leave
  // queued resizes alone.
  auto h = state.handler.lock();
  if (!*h) base::fatal("orrim: event before the window handler was stored");
  return (*h)->handle_event(state, event);
}

LRESULT CALLBACK shell_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CREATE) {
    PostMessageW(hwnd, WM_SHOWWINDOW, 0, 0);
    return 0;
  }
  auto* slot = reinterpret_cast<StateSlot*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Covers the messages during creation and those after teardown, when there is no state to work
  // with.
  if (slot == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  // Keeps the state alive through this message even if the window goes meanwhile.
  StateSlot state = *slot;
  const Outcome out = handle_message(*state, hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    teardown(*state, slot);
    state.reset();  // frees the state (handler, then GL context) while the window still exists
  } else if (IsWindow(hwnd)) {
    run_deferred_resizes(*state);
  }
  // The state may be freed by now, so only the copied outcome and the message arguments are used.
  const LRESULT result = out.default_processing ? DefWindowProcW(hwnd, msg, wp, lp) : out.value;
  // Default processing of WM_CLOSE destroyed the window: its class can go now.
  if (msg == WM_CLOSE && !IsWindow(hwnd)) release_window_classes();
  return result;
}

ATOM register_shell_window_class() {
  const std::u16string name16 = utf8_to_utf16(shell_class_name(system_guid()));
  // Both character types are 16 bits wide on Windows, so copying unit by unit loses nothing.
  const std::wstring name(name16.begin(), name16.end());
  WNDCLASSW wc{};
  // CS_OWNDC gives the window a private device context that it keeps for life, as suits an OpenGL
  // window.
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = shell_window_proc;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.lpszClassName = name.c_str();
  return RegisterClassW(&wc);
}

// Tries each queued class once and returns how many still wait for their window to go.
std::size_t release_window_classes() {
  PendingClasses& p = pending_classes();
  std::lock_guard<std::mutex> g(p.lock);
  std::erase_if(p.atoms, [](ATOM atom) {
    if (UnregisterClassW(class_name_of(atom), nullptr)) return true;
    // A class that still has a window (its parent is destroyed later) waits for the next sweep;
    // any other failure means the class is gone already.
    return GetLastError() != ERROR_CLASS_HAS_WINDOWS;
  });
  return p.atoms.size();
}

EditorHandle::EditorHandle(HWND window, std::weak_ptr<ShellWindowState> state,
                           std::shared_ptr<std::atomic<bool>> editor_open)
    : window_(window), state_(std::move(state)), editor_open_(std::move(editor_open)) {}

EditorHandle::EditorHandle(EditorHandle&& o) noexcept
    : window_(o.window_), state_(std::move(o.state_)), editor_open_(std::move(o.editor_open_)) {
  // Leaves the source without a window or flag, so its destructor closes nothing.
  o.window_ = nullptr;
}

EditorHandle& EditorHandle::operator=(EditorHandle&& o) noexcept {
  if (this != &o) {
    // Closes the window held so far before taking over the other. The self check above keeps an
    // assignment to itself from closing it.
    release();
    window_ = o.window_;
    state_ = std::move(o.state_);
    editor_open_ = std::move(o.editor_open_);
    o.window_ = nullptr;
  }
  return *this;
}

EditorHandle::~EditorHandle() { release(); }

// Each member is cleared as it is used, so a second call, such as the destructor's, does nothing.
void EditorHandle::release() {
  if (editor_open_) {
    editor_open_->store(false);
    editor_open_.reset();
  }
  HWND hwnd = window_;
  window_ = nullptr;
  // A failed lock means the state is already gone, and the handle may no longer name this window.
  const std::shared_ptr<ShellWindowState> state = state_.lock();
  state_.reset();
  if (hwnd == nullptr || !state) return;
  // DestroyWindow works only on the thread that created the window, and a running handler must not
  // lose its state. In either case the close is posted.
  const bool own_thread = GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
  if (own_thread && !state->handler.in_use()) {
    // Destroyed before returning, so no window procedure, timer or hook of this library is left
    // behind when the host unloads it next.
    DestroyWindow(hwnd);
    release_window_classes();
  } else {
    PostMessageW(hwnd, WM_SHELL_CLOSE, 0, 0);
  }
}

base::Result<EditorHandle> spawn_editor_window(ParentWindow parent, std::uint32_t logical_width,
                                               std::uint32_t logical_height, std::optional<double> host_scale,
                                               std::string_view title, const HandlerFactory& make_handler,
                                               std::shared_ptr<std::atomic<bool>> editor_open) {
  if (parent.api != ParentWindow::Api::Win32) {
    const char* kind = parent.api == ParentWindow::Api::Cocoa ? "Cocoa"
                       : parent.api == ParentWindow::Api::X11 ? "X11"
                                                              : "unknown";
    return base::err(std::string("unsupported parent handle ") + kind);
  }
  // Catches classes left by earlier windows that still existed at the last sweep.
  release_window_classes();
  const std::u16string title16 = utf8_to_utf16(title);
  const std::wstring wtitle(title16.begin(), title16.end());
  const ATOM atom = register_shell_window_class();

  // Without a host scale the window starts at 1.0; its DPI can be asked only once it exists.
  const double scale = host_scale.value_or(1.0);
  WindowGeometry geometry = make_geometry(logical_width, logical_height, scale);
  const DWORD style = WS_CHILD | WS_VISIBLE;
  HWND hwnd = nullptr;
  if (atom != 0) {
    hwnd = CreateWindowExW(0, class_name_of(atom), wtitle.c_str(), style, 0, 0,
                           static_cast<int>(geometry.physical_width), static_cast<int>(geometry.physical_height),
                           static_cast<HWND>(parent.handle), nullptr, nullptr, nullptr);
  }
  auto context = WglContext::create(hwnd, GlContextConfig{});
  if (auto* e = std::get_if<GlContextError>(&context)) {
    // No slot is stored yet, so destroying the window runs no teardown and the class must be
    // queued here.
    if (hwnd != nullptr) DestroyWindow(hwnd);
    queue_class_release(atom);
    release_window_classes();
    return base::err(std::string("Could not create OpenGL context: ") + gl_context_error_text(*e));
  }

  HHOOK hook = install_keyboard_hook(hwnd);
  auto state = std::make_shared<ShellWindowState>(hwnd, host_scale, geometry, std::move(std::get<WglContext>(context)),
                                                  KeyTranslator(win32_keyboard()), hook, style, atom);
  {
    // The factory runs before the handler slot is locked. The handler must be stored before any
    // event is sent, as send_event ends the program without one.
    std::unique_ptr<ShellHandler> h = make_handler(*state, geometry);
    auto slot = state->handler.lock();
    *slot = std::move(h);
  }

  // -3: DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE.
  SetProcessDpiAwarenessContext(reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<LONG_PTR>(-3)));
  bool rescale_due = false;
  if (!host_scale) {
    // A window at 144 DPI gives 1.5. A result of 0 means the call failed, and the first scale
    // stays.
    const double system_scale = GetDpiForWindow(hwnd) / 96.0;
    if (system_scale > 0.0 && system_scale != geometry.scale) {
      auto g = state->geometry.lock();
      *g = rescaled(*g, system_scale);
      geometry = *g;
      rescale_due = true;
    }
  }

  {
    // The state keeps the target's first reference, while the target refers back only weakly, so
    // the two do not keep each other alive.
    auto d = state->drop_target.lock();
    *d = OleDropTarget::create(state);
  }
  // RegisterDragDrop needs OLE initialized on this thread. The result is kept so teardown can
  // balance it.
  const HRESULT ole = OleInitialize(nullptr);
  state->ole_initialized = SUCCEEDED(ole);
  {
    auto d = state->drop_target.lock();
    RegisterDragDrop(hwnd, *d);
  }

  // From here on messages reach the handler. The new slot owns one reference to the state, which
  // teardown deletes.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new StateSlot(state)));
  SetTimer(hwnd, kFrameTimerId, kFrameTimerMs, nullptr);
  // Delayed until the slot is stored, so the WM_SIZE of this resize passes through handle_message.
  if (rescale_due) {
    resize_to(*state, geometry.physical_width, geometry.physical_height);
    send_resized(*state);
  }
  // Set only after everything above succeeded; EditorHandle::release clears it.
  if (editor_open) editor_open->store(true);
  return EditorHandle(hwnd, state, std::move(editor_open));
}

}  // namespace orrim

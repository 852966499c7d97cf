/*
 * Turns queued shell events into toolkit input state, one frame's worth at a time. push stores
 * events; apply feeds them in order to an Applier until one clashes with what the frame has
 * already taken, and that one and those behind it wait for the next call. The waiting matters
 * because the toolkit samples its input once per frame: a press and its release applied together
 * would go unseen. The record of changes lasts for one apply call, while the queue and the
 * toolkit's state carry over.
 */
#include "pelm-common/src/gui/host_input.h"

#include <cfloat>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {
namespace {

using orrim::Modifier;
using orrim::NamedKey;

std::optional<ImGuiKey> named_toolkit_key(NamedKey k, orrim::KeyLocation loc) {
  switch (k) {
    case NamedKey::Tab: return ImGuiKey_Tab;
    case NamedKey::ArrowLeft: return ImGuiKey_LeftArrow;
    case NamedKey::ArrowRight: return ImGuiKey_RightArrow;
    case NamedKey::ArrowUp: return ImGuiKey_UpArrow;
    case NamedKey::ArrowDown: return ImGuiKey_DownArrow;
    case NamedKey::PageUp: return ImGuiKey_PageUp;
    case NamedKey::PageDown: return ImGuiKey_PageDown;
    case NamedKey::Home: return ImGuiKey_Home;
    case NamedKey::End: return ImGuiKey_End;
    case NamedKey::Insert: return ImGuiKey_Insert;
    case NamedKey::Delete: return ImGuiKey_Delete;
    case NamedKey::Backspace: return ImGuiKey_Backspace;
    case NamedKey::Enter: return loc == orrim::KeyLocation::Numpad ? ImGuiKey_KeyPadEnter : ImGuiKey_Enter;
    case NamedKey::Escape: return ImGuiKey_Escape;
    default: return std::nullopt;
  }
}

// Both cases map to one key because Shift changes the text but not the key. These six letters are
// the ones the toolkit's text fields use for select all, copy, paste, cut, redo and undo.
std::optional<ImGuiKey> letter_key(char c) {
  switch (c) {
    case 'a':
    case 'A': return ImGuiKey_A;
    case 'c':
    case 'C': return ImGuiKey_C;
    case 'v':
    case 'V': return ImGuiKey_V;
    case 'x':
    case 'X': return ImGuiKey_X;
    case 'y':
    case 'Y': return ImGuiKey_Y;
    case 'z':
    case 'Z': return ImGuiKey_Z;
    default: return std::nullopt;
  }
}

// Goes by the key's code instead of its text, so shortcuts still work on a layout whose keys yield
// no ASCII letters, such as a Cyrillic one.
std::optional<ImGuiKey> code_key(orrim::Code c) {
  switch (c) {
    case orrim::Code::KeyA: return ImGuiKey_A;
    case orrim::Code::KeyC: return ImGuiKey_C;
    case orrim::Code::KeyV: return ImGuiKey_V;
    case orrim::Code::KeyX: return ImGuiKey_X;
    case orrim::Code::KeyY: return ImGuiKey_Y;
    case orrim::Code::KeyZ: return ImGuiKey_Z;
    default: return std::nullopt;
  }
}

bool ascii_letter(const std::string& t) {
  return t.size() == 1 && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'));
}

// What one frame has taken so far.
struct FrameChanges {
  uint32_t buttons = 0;  // bit per toolkit button
  bool keys_any = false;
  bool key[ImGuiKey_COUNT] = {};
  // A set bit means that modifier has already changed in this frame, not that it is held.
  uint32_t modifiers = 0;  // bit 0 Control, 1 Shift, 2 Alt
  bool moved = false;
  bool wheeled = false;
  bool text = false;
};

struct ModifierState {
  bool ctrl, shift, alt;
};

ModifierState modifier_state(orrim::Modifiers m) {
  return {m.has(Modifier::Control), m.has(Modifier::Shift), m.has(Modifier::Alt)};
}

// With Control held in io and an event reporting Control and Shift, the result is 2: only Shift
// differs. Callers mask this with the frame's earlier changes, so a modifier changes at most once
// per frame.
uint32_t modifier_changes(const ImGuiIO& io, ModifierState m) {
  return (io.KeyCtrl != m.ctrl ? 1u : 0u) | (io.KeyShift != m.shift ? 2u : 0u) | (io.KeyAlt != m.alt ? 4u : 0u);
}

// Call it only after every check has passed: a refused event stays queued and is tried again, so
// it must leave io and the record untouched.
void set_modifiers(ImGuiIO& io, ModifierState m, FrameChanges& f) {
  f.modifiers |= modifier_changes(io, m);
  io.KeyCtrl = m.ctrl;
  io.KeyShift = m.shift;
  io.KeyAlt = m.alt;
  io.KeySuper = false;
}

// Applies one event unless the frame's changes so far make it wait. Returns false to stop.
class Applier {
 public:
  Applier(ImGuiIO& io, FrameChanges& f) : io_(io), f_(f) {}

  // Successive moves merge, the last position winning. A move after a button change waits, so that
  // the toolkit sees the click where it happened and not where the pointer went next.
  bool pointer(ImVec2 pos, std::optional<orrim::Modifiers> m) {
    if (f_.buttons != 0 || f_.wheeled || f_.keys_any || f_.text) return false;
    if (m && (modifier_changes(io_, modifier_state(*m)) & f_.modifiers) != 0) return false;
    if (m) set_modifiers(io_, modifier_state(*m), f_);
    io_.MousePos = pos;
    f_.moved = true;
    return true;
  }

  bool operator()(const orrim::mouse::Move& e) { return pointer(at(e.position), e.modifiers); }
  bool operator()(const orrim::mouse::DragEnter& e) { return pointer(at(e.position), e.modifiers); }
  bool operator()(const orrim::mouse::DragOver& e) { return pointer(at(e.position), e.modifiers); }
  bool operator()(const orrim::mouse::Drop& e) { return pointer(at(e.position), e.modifiers); }
  // The toolkit reads this position as having no mouse at all.
  bool operator()(const orrim::mouse::Leave&) { return pointer(ImVec2(-FLT_MAX, -FLT_MAX), std::nullopt); }
  bool operator()(const orrim::mouse::DragLeave&) { return pointer(ImVec2(-FLT_MAX, -FLT_MAX), std::nullopt); }
  bool operator()(const orrim::mouse::Enter&) { return true; }

  bool button(orrim::MouseButton b, bool down, orrim::Modifiers m) {
    const int i = toolkit_button(b);
    const uint32_t bit = 1u << i;
    // A second change of the same button waits, so a quick press and release span two frames. An
    // earlier move is no obstacle: the press then lands at the new position. Different buttons may
    // change together.
    if ((f_.buttons & bit) != 0 || f_.wheeled) return false;
    if ((modifier_changes(io_, modifier_state(m)) & f_.modifiers) != 0) return false;
    set_modifiers(io_, modifier_state(m), f_);
    io_.MouseDown[i] = down;
    f_.buttons |= bit;
    return true;
  }
  bool operator()(const orrim::mouse::Press& e) { return button(e.button, true, e.modifiers); }
  bool operator()(const orrim::mouse::Release& e) { return button(e.button, false, e.modifiers); }

  bool operator()(const orrim::mouse::Wheel& e) {
    if (f_.moved || f_.buttons != 0) return false;
    if ((modifier_changes(io_, modifier_state(e.modifiers)) & f_.modifiers) != 0) return false;
    set_modifiers(io_, modifier_state(e.modifiers), f_);
    // Wheel events within a frame add up, so two steps of 1 scroll by 2.
    io_.MouseWheel += e.delta.y;
    io_.MouseWheelH += e.delta.x;
    f_.wheeled = true;
    return true;
  }

  bool operator()(const orrim::KeyEvent& e) {
    const bool down = e.state == orrim::KeyState::Down;
    ModifierState m = modifier_state(e.modifiers);
    // A modifier key's own event carries the state it leads to.
    if (const auto* named = std::get_if<NamedKey>(&e.key)) {
      if (*named == NamedKey::Control) m.ctrl = down;
      if (*named == NamedKey::Shift) m.shift = down;
      if (*named == NamedKey::Alt) m.alt = down;
    }
    const std::optional<ImGuiKey> k = toolkit_key(e);
    const std::string text = typed_text(e);
    if (f_.buttons != 0 || f_.text) return false;
    // A repeat or release of a key already changed in this frame waits, otherwise the earlier
    // state would be overwritten before the toolkit saw it.
    if (k && f_.key[*k]) return false;
    if ((modifier_changes(io_, m) & f_.modifiers) != 0) return false;
    // Text waits behind earlier key, move or wheel changes, and once text is taken further key
    // events wait too. Typing "ab" quickly therefore delivers "a" in one frame and "b" in a later
    // one.
    if (!text.empty() && (f_.keys_any || f_.moved || f_.wheeled)) return false;
    set_modifiers(io_, m, f_);
    // A key without a toolkit number still updates the modifiers above and may still type text
    // below.
    if (k) {
      io_.KeysDown[*k] = down;
      f_.key[*k] = true;
      f_.keys_any = true;
    }
    if (!text.empty()) {
      io_.AddInputCharactersUTF8(text.c_str());
      f_.text = true;
    }
    return true;
  }

  bool operator()(const orrim::window::Resized& e) {
    io_.DisplaySize = display_size(e.geometry);
    const auto scale = static_cast<float>(e.geometry.scale);
    io_.DisplayFramebufferScale = ImVec2(scale, scale);
    return true;
  }
  // push drops this event before it reaches the queue; the overload is there because visiting the
  // variant needs one for every alternative.
  bool operator()(const orrim::window::Closing&) { return true; }

  bool operator()(const orrim::ShellEvent& e) {
    return std::visit(
        [this](const auto& kind) {
          using T = std::decay_t<decltype(kind)>;
          // A key event is handled directly, while the other kinds are variants themselves and
          // need a second visit. The branch must be constexpr, since visiting a plain key event
          // would not compile.
          if constexpr (std::is_same_v<T, orrim::KeyEvent>) {
            return (*this)(kind);
          } else {
            return std::visit([this](const auto& inner) { return (*this)(inner); }, kind);
          }
        },
        e.kind);
  }

 private:
  static ImVec2 at(orrim::Position p) { return ImVec2(static_cast<float>(p.x), static_cast<float>(p.y)); }

  ImGuiIO& io_;
  FrameChanges& f_;
};

}  // namespace

// Text comes before key code, so shortcuts follow the letters of the layout. On a French keyboard
// the key at the KeyA place types "q", which gives no toolkit key here instead of being taken for
// A.
std::optional<ImGuiKey> toolkit_key(const orrim::KeyEvent& e) {
  if (const auto* named = std::get_if<NamedKey>(&e.key)) return named_toolkit_key(*named, e.location);
  const std::string& text = std::get<std::string>(e.key);
  if (text == " ") return ImGuiKey_Space;
  if (ascii_letter(text)) return letter_key(text[0]);
  return code_key(e.code);
}

std::string typed_text(const orrim::KeyEvent& e) {
  if (e.state != orrim::KeyState::Down || e.composing) return {};
  const auto* text = std::get_if<std::string>(&e.key);
  if (text == nullptr) return {};
  // AltGr is commonly reported as Control plus Alt, so its flag must override the test below or
  // characters typed with it would be lost. Plain Ctrl+C yields no text.
  const bool altgr = e.modifiers.has(Modifier::AltGraph);
  if (!altgr && (e.modifiers.has(Modifier::Control) || e.modifiers.has(Modifier::Alt))) return {};
  return *text;
}

ImVec2 display_size(const orrim::WindowGeometry& g) {
  // A scale of zero or less counts as 1, which avoids dividing by zero. At scale 1.5, 1920
  // physical pixels become 1280 points.
  const double scale = g.scale > 0.0 ? g.scale : 1.0;
  return ImVec2(static_cast<float>(g.physical_width / scale), static_cast<float>(g.physical_height / scale));
}

int toolkit_button(orrim::MouseButton b) {
  switch (b) {
    case orrim::MouseButton::Left: return ImGuiMouseButton_Left;
    case orrim::MouseButton::Right: return ImGuiMouseButton_Right;
    case orrim::MouseButton::Middle: return ImGuiMouseButton_Middle;
    // The toolkit has no names for its fourth and fifth buttons, so their indices are written out.
    case orrim::MouseButton::Back: return 3;
    case orrim::MouseButton::Forward: return 4;
  }
  return ImGuiMouseButton_Left;
}

orrim::CursorKind shell_cursor(ImGuiMouseCursor c) {
  using orrim::CursorKind;
  switch (c) {
    case ImGuiMouseCursor_None: return CursorKind::Hidden;
    case ImGuiMouseCursor_TextInput: return CursorKind::Text;
    case ImGuiMouseCursor_ResizeAll: return CursorKind::Move;
    case ImGuiMouseCursor_ResizeNS: return CursorKind::ResizeVertical;
    case ImGuiMouseCursor_ResizeEW: return CursorKind::ResizeHorizontal;
    case ImGuiMouseCursor_ResizeNESW: return CursorKind::ResizeNeSw;
    case ImGuiMouseCursor_ResizeNWSE: return CursorKind::ResizeNwSe;
    case ImGuiMouseCursor_Hand: return CursorKind::Hand;
    case ImGuiMouseCursor_NotAllowed: return CursorKind::Forbidden;
    // Cursor shapes without a case above, and values outside the enumeration, fall back to the
    // arrow.
    default: return CursorKind::Arrow;
  }
}

void HostInput::configure(ImGuiIO& io) {
  // The toolkit's own key numbers serve as indices into its key state.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  // No pointer position is known until the first move, so nothing starts out hovered.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

void HostInput::push(orrim::ShellEvent e) {
  if (const auto* w = std::get_if<orrim::WindowEvent>(&e.kind)) {
    if (std::holds_alternative<orrim::window::Closing>(*w)) return;
  }
  queue_.push_back(std::move(e));
}

// Call it once per toolkit frame, before the frame begins; a second call in between would start
// with an empty record and could overwrite unseen changes. The first event is accepted against
// that empty record, so a non-empty queue shrinks with every call.
void HostInput::apply(ImGuiIO& io) {
  FrameChanges f;
  Applier apply(io, f);
  while (!queue_.empty()) {
    // Stopping here, instead of skipping to later events that would fit, keeps input in the order
    // it arrived.
    if (!apply(queue_.front())) break;
    queue_.pop_front();
  }
}

}  // namespace common

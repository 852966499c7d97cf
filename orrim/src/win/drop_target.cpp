/*
 * Answers OLE drag and drop for one window. Enter, over and drop share one path: key flags and
 * screen position become modifiers and logical coordinates, and the event goes to the window's
 * handler, whose answer sets the drop effect. The file list is read on enter and on drop and kept
 * for the moves between. The target holds the window state weakly, so it can outlive it, and its
 * own life hangs on the reference count.
 */
#include "orrim/src/win/drop_target.h"

#include <shellapi.h>

#include <vector>

#include "orrim/src/keys/key_translator.h"
#include "orrim/src/win/keyboard.h"
#include "orrim/src/win/window_state.h"

namespace orrim {

DropData read_drop_data(IDataObject* data) {
  if (data == nullptr) return std::monostate{};
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return std::monostate{};
  auto drop = static_cast<HDROP>(medium.hGlobal);
  DropData result = std::monostate{};
  // The index 0xFFFFFFFF asks for the number of files, not for a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (count > 0) {
    DropFiles files;
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      // The length leaves out the terminating null, which DragQueryFileW still writes, so the
      // buffer has one unit more and only length units are copied to the path.
      std::vector<wchar_t> buf(length + 1, L'\0');
      DragQueryFileW(drop, i, buf.data(), length + 1);
      files.paths.emplace_back(buf.begin(), buf.begin() + length);
    }
    result = std::move(files);
  }
  // After a successful GetData the caller owns the medium. It is released only here, once the
  // paths have been copied out of it.
  ReleaseStgMedium(&medium);
  return result;
}

OleDropTarget* OleDropTarget::create(std::weak_ptr<ShellWindowState> state) {
  return new OleDropTarget(std::move(state));
}

HRESULT STDMETHODCALLTYPE OleDropTarget::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
    // The pointer handed out carries its own reference, which the caller gives back with Release.
    AddRef();
    *out = static_cast<IDropTarget*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE OleDropTarget::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE OleDropTarget::Release() {
  // Kept in a local because refs_ can no longer be read after delete this.
  const ULONG left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT OleDropTarget::drag(Phase phase, IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) {
  const std::shared_ptr<ShellWindowState> state = window_state_.lock();
  if (!state) return E_UNEXPECTED;
  bool has_altgr = false;
  {
    // The guard ends with this block, so the keyboard is not held while the handler runs in
    // send_event.
    auto kb = state->keyboard.lock();
    has_altgr = kb->has_altgr();
  }
  const Modifiers mods = pointer_modifiers(win32_keyboard(), has_altgr, (key_state & MK_CONTROL) != 0,
                                           (key_state & MK_SHIFT) != 0);
  POINT p{point.x, point.y};
  // OLE gives screen coordinates, while the handler's positions start at the client area's corner.
  ScreenToClient(state->hwnd, &p);
  double scale_recip = 1.0;
  {
    auto g = state->geometry.lock();
    scale_recip = g->scale_recip;
  }
  drag_position_ = logical_position(p.x, p.y, scale_recip);
  // DragOver brings no data object, so the list read on enter is sent again with each move.
  if (phase != Phase::Over) drop_data_ = read_drop_data(data);

  ShellEvent ev;
  switch (phase) {
    case Phase::Enter: ev.kind = MouseEvent(mouse::DragEnter{drag_position_, mods, drop_data_}); break;
    case Phase::Over: ev.kind = MouseEvent(mouse::DragOver{drag_position_, mods, drop_data_}); break;
    case Phase::Drop: ev.kind = MouseEvent(mouse::Drop{drag_position_, mods, drop_data_}); break;
  }
  const EventAnswer answer = send_event(*state, ev);
  if (effect != nullptr) *effect = drop_effect_value(answer);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE OleDropTarget::DragEnter(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) {
  return drag(Phase::Enter, data, key_state, point, effect);
}

HRESULT STDMETHODCALLTYPE OleDropTarget::DragOver(DWORD key_state, POINTL point, DWORD* effect) {
  return drag(Phase::Over, nullptr, key_state, point, effect);
}

HRESULT STDMETHODCALLTYPE OleDropTarget::DragLeave() {
  if (const auto state = window_state_.lock()) {
    send_event(*state, ShellEvent{MouseEvent(mouse::DragLeave{})});
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE OleDropTarget::Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) {
  return drag(Phase::Drop, data, key_state, point, effect);
}

}  // namespace orrim

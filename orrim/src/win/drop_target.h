// OLE drop target of a shell window: files dragged over the window reach its handler as drag
// events in logical points, and the handler's answer becomes the drop effect.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include <atomic>
#include <memory>

#include "orrim/src/event/shell_event.h"

namespace orrim {

struct ShellWindowState;

// The file list of a data object in CF_HDROP form; none without CF_HDROP or without files.
DropData read_drop_data(IDataObject* data);

// COM interfaces have no virtual destructor: objects free themselves in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class OleDropTarget final : public IDropTarget {
 public:
  // A new object holding one reference, for the caller.
  static OleDropTarget* create(std::weak_ptr<ShellWindowState> state);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override;

 private:
  enum class Phase { Enter, Over, Drop };

  explicit OleDropTarget(std::weak_ptr<ShellWindowState> state) : window_state_(std::move(state)) {}
  ~OleDropTarget() = default;
  HRESULT drag(Phase phase, IDataObject* data, DWORD key_state, POINTL point, DWORD* effect);

  std::atomic<ULONG> refs_{1};
  std::weak_ptr<ShellWindowState> window_state_;
  Position drag_position_;
  DropData drop_data_;
};
#pragma GCC diagnostic pop

}  // namespace orrim

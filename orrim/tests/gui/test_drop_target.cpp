/*
 * Tests the editor window's OLE drop target, both by calling its methods directly and through the
 * system's own drag loop. A FileDataObject stands for the dragged data and a DropAfter for the
 * mouse button. What the handler receives is read from the Record, and the answer set there comes
 * back as the drop effect. Points go in as screen pixels and come out as logical points inside the
 * window. The fixture holds its own reference to the target, so the target can still be called
 * after the window is gone.
 */
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "orrim/src/win/drop_target.h"
#include "orrim/src/win/window_state.h"
#include "orrim/tests/gui/gui_support.h"

namespace orrim::testing {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// A data object holding a file list as CF_HDROP (a DROPFILES block with wide names), or only
// text when `paths` is empty.
class FileDataObject final : public IDataObject {
 public:
  explicit FileDataObject(std::vector<std::u16string> paths) : paths_(std::move(paths)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
      *out = static_cast<IDataObject*>(this);
      // COM rule: a pointer handed out by QueryInterface carries a reference that the caller
      // releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* f, STGMEDIUM* m) override {
    // Counted before the checks, so refused requests count too.
    ++get_data_calls;
    // An object without paths refuses even CF_HDROP, which is how it plays a text-only drag. tymed
    // is a set of bits, so the caller may offer other media as well.
    if (paths_.empty() || f->cfFormat != CF_HDROP || (f->tymed & TYMED_HGLOBAL) == 0) {
      return DV_E_FORMATETC;
    }
    // Each path needs a terminating zero and the list one more. For paths of 20 and 23 units that
    // makes 1 + 21 + 24 = 46.
    std::size_t units = 1;
    for (const auto& p : paths_) units += p.size() + 1;
    // The zeroed memory supplies every terminator, since the loop below copies only the characters
    // and steps over one unit after each path.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(wchar_t));
    auto* df = static_cast<DROPFILES*>(GlobalLock(g));
    // The offset of the names in bytes from the start of the block; they follow the header
    // directly.
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    auto* names = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(df) + sizeof(DROPFILES));
    for (const auto& p : paths_) {
      std::copy(p.begin(), p.end(), names);
      names += p.size() + 1;
    }
    GlobalUnlock(g);
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = g;
    // With no release object given, the receiver owns the block and frees it through
    // ReleaseStgMedium.
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  int get_data_calls = 0;

 private:
  std::vector<std::u16string> paths_;
  ULONG refs_ = 1;
};
// Holds the button for a few polls, then drops.
class DropAfter final : public IDropSource {
 public:
  explicit DropAfter(int polls) : polls_(polls) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropSource)) {
      *out = static_cast<IDropSource*>(this);
      // No AddRef is needed here: the object lives on the test's stack and its counts are
      // constants.
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Counts down and ignores the real Escape and button state. Starting from 6, five polls continue
  // the drag and the sixth drops.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override { return --polls_ > 0 ? S_OK : DRAGDROP_S_DROP; }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  int polls_;
};
#pragma GCC diagnostic pop

std::u16string plain_name() { return u"C:\\presets\\warm.json"; }
// A name with a character outside the Basic Multilingual Plane, and one with an unpaired
// surrogate, which must arrive as it is.
std::u16string astral_name() { return u"C:\\presets\\\U0001F3B8 live.json"; }
std::u16string unpaired_name() {
  std::u16string s = u"C:\\x?y.json";
  // Replaces the '?' at index 4 with a high surrogate. The 'y' after it is no low surrogate, so
  // the name is not valid UTF-16.
  s[4] = char16_t(0xD800);
  return s;
}

class DropTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Client area at screen (100, 100), scale 1.5.
    parent_ = make_parent(100, 100);
    // The fixed host scale makes the expected positions independent of the system DPI.
    s_ = spawn(parent_, 400, 300, 1.5);
    ASSERT_TRUE(s_->handle.ok()) << s_->handle.error();
    POINT origin{0, 0};
    ClientToScreen(s_->hwnd(), &origin);
    // The tests use fixed screen coordinates, so they hold only if the client area really starts
    // here.
    ASSERT_EQ(origin.x, 100);
    ASSERT_EQ(origin.y, 100);
    auto state = state_of(s_->hwnd());
    ASSERT_TRUE(state);
    auto d = state->drop_target.lock();
    target_ = *d;
    // The window state has a reference of its own; this one keeps the target alive once that is
    // given up.
    target_->AddRef();
  }
  void TearDown() override {
    // SetUp may have stopped before it got the target, and TearDown still runs then. The editor is
    // closed through its handle before the parent goes, because destroying the parent would take
    // the child window with it.
    if (target_ != nullptr) target_->Release();
    s_.reset();
    DestroyWindow(parent_);
  }
  HWND parent_ = nullptr;
  std::unique_ptr<Spawned> s_;
  OleDropTarget* target_ = nullptr;
};

TEST_F(DropTargetTest, TwoFilesDraggedOverThenDroppedAreRefused) {
  FileDataObject data({plain_name(), astral_name()});
  // Preset to a value that is none of the expected effects, so the check proves that the target
  // wrote the result.
  DWORD effect = 0xFFFF;
  EXPECT_EQ(target_->DragEnter(&data, MK_CONTROL, POINTL{250, 160}, &effect), S_OK);
  // The Record's default answer is handled(), which accepts nothing.
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  effect = 0xFFFF;
  EXPECT_EQ(target_->DragOver(MK_SHIFT, POINTL{253, 163}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  effect = 0xFFFF;
  EXPECT_EQ(target_->Drop(&data, 0, POINTL{253, 163}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(data.get_data_calls, 2);  // DragEnter and Drop read the object, DragOver does not

  const DropData want = DropFiles{{plain_name(), astral_name()}};
  const auto enters = s_->record->mouse<mouse::DragEnter>();
  const auto overs = s_->record->mouse<mouse::DragOver>();
  const auto drops = s_->record->mouse<mouse::Drop>();
  ASSERT_EQ(enters.size(), 1u);
  ASSERT_EQ(overs.size(), 1u);
  ASSERT_EQ(drops.size(), 1u);
  // The window origin is subtracted, then the scale divided out: (250 - 100) / 1.5 = 100 and (160
  // - 100) / 1.5 = 40.
  EXPECT_EQ(enters[0].position, (Position{100.0, 40.0}));
  EXPECT_EQ(enters[0].data, want);
  EXPECT_TRUE(enters[0].modifiers.has(Modifier::Control));
  EXPECT_EQ(overs[0].position, (Position{102.0, 42.0}));
  // DragOver is given no data object, so this list can only be the one kept from DragEnter.
  EXPECT_EQ(overs[0].data, want);
  EXPECT_TRUE(overs[0].modifiers.has(Modifier::Shift));
  EXPECT_EQ(drops[0].data, want);
}

TEST_F(DropTargetTest, LeaveSendsDragLeaveAndKeepsTheFileList) {
  FileDataObject data({unpaired_name()});
  DWORD effect = 0;
  target_->DragEnter(&data, 0, POINTL{110, 110}, &effect);
  EXPECT_EQ(target_->DragLeave(), S_OK);
  // Called without a new DragEnter, to show that leaving does not clear the stored list.
  target_->DragOver(0, POINTL{111, 111}, &effect);
  ASSERT_EQ(s_->record->mouse<mouse::DragLeave>().size(), 1u);
  const auto overs = s_->record->mouse<mouse::DragOver>();
  ASSERT_EQ(overs.size(), 1u);
  const DropData want = DropFiles{{unpaired_name()}};
  // Compares the names unit by unit, so a conversion that replaced the lone surrogate would fail
  // here.
  EXPECT_EQ(overs[0].data, want);
}

TEST_F(DropTargetTest, DataWithoutFilesGivesADragWithoutData) {
  FileDataObject text_only({});
  DWORD effect = 0xFFFF;
  EXPECT_EQ(target_->DragEnter(&text_only, 0, POINTL{120, 120}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  const auto enters = s_->record->mouse<mouse::DragEnter>();
  ASSERT_EQ(enters.size(), 1u);
  // The drag is still reported when GetData fails, but its data is the empty alternative.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(enters[0].data));
}

TEST_F(DropTargetTest, HandlerAnswerBecomesTheEffect) {
  struct Case {
    EventAnswer answer;
    DWORD effect;
  };
  const Case cases[] = {
      {EventAnswer::accept_drop(DropEffect::Copy), DROPEFFECT_COPY},
      {EventAnswer::accept_drop(DropEffect::Move), DROPEFFECT_MOVE},
      {EventAnswer::accept_drop(DropEffect::Link), DROPEFFECT_LINK},
      {EventAnswer::accept_drop(DropEffect::Scroll), DROPEFFECT_SCROLL},
      {EventAnswer::ignored(), DROPEFFECT_NONE},
  };
  FileDataObject data({plain_name()});
  for (const Case& c : cases) {
    // RecordingHandler returns this for the next drag event, so each DragOver below tests one
    // answer. No DragEnter has to come first.
    s_->record->drag_answer = c.answer;
    DWORD effect = 0xFFFF;
    target_->DragOver(0, POINTL{120, 120}, &effect);
    EXPECT_EQ(effect, c.effect);
  }
}

TEST_F(DropTargetTest, QueryInterface) {
  // Starts non-null so that the check below proves the failed call cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(target_->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  for (REFIID iid : {IID_IUnknown, IID_IDropTarget}) {
    out = nullptr;
    ASSERT_EQ(target_->QueryInterface(iid, &out), S_OK);
    // Both interfaces must lead to the same object pointer.
    EXPECT_EQ(out, static_cast<IDropTarget*>(target_));
    // Gives back the reference that the successful QueryInterface added.
    static_cast<IUnknown*>(out)->Release();
  }
}

TEST_F(DropTargetTest, SystemDragReachesTheRegisteredTarget) {
  // Through OLE's own drag loop, which finds the target registered for the window under the
  // pointer. A refused drag ends with DragLeave; OLE calls Drop only on an accepting target.
  struct Case {
    const char* name;
    EventAnswer answer;
    DWORD effect;
    std::size_t drops, leaves;
  };
  const Case cases[] = {
      {"refused, as the editor does", EventAnswer::handled(), DROPEFFECT_NONE, 0, 1},
      {"accepted as a copy", EventAnswer::accept_drop(DropEffect::Copy), DROPEFFECT_COPY, 1, 0},
  };
  const DropData want = DropFiles{{plain_name(), astral_name()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same window and Record, so the first one's events must not count in the
    // second.
    s_->record->events.clear();
    s_->record->drag_answer = c.answer;
    // The drag loop looks for its target under the real pointer, so the pointer has to be over the
    // editor before the drag starts.
    SetCursorPos(250, 160);
    FileDataObject data({plain_name(), astral_name()});
    DropAfter source(6);
    DWORD effect = 0xFFFF;
    // DoDragDrop reports a drop or a cancel with success codes other than S_OK, so only success is
    // checked.
    EXPECT_TRUE(SUCCEEDED(DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect)));
    EXPECT_EQ(effect, c.effect);
    const auto enters = s_->record->mouse<mouse::DragEnter>();
    const auto overs = s_->record->mouse<mouse::DragOver>();
    const auto drops = s_->record->mouse<mouse::Drop>();
    ASSERT_EQ(enters.size(), 1u);
    EXPECT_EQ(enters[0].position, (Position{100.0, 40.0}));
    EXPECT_EQ(enters[0].data, want);
    // How many DragOver calls arrive is up to the drag loop, so the test asks for at least one and
    // looks at the last.
    ASSERT_FALSE(overs.empty());
    EXPECT_EQ(overs.back().data, want);
    EXPECT_EQ(drops.size(), c.drops);
    // The refused case has no drop to look at.
    if (!drops.empty()) {
      EXPECT_EQ(drops[0].data, want);
    }
    EXPECT_EQ(s_->record->mouse<mouse::DragLeave>().size(), c.leaves);
  }
}

TEST_F(DropTargetTest, DragOutlivingTheWindowIsUnexpected) {
  // On the window's own thread this closes the window before it returns. The target holds only a
  // weak reference to the state, so the calls below find none.
  s_->handle->release();
  FileDataObject data({plain_name()});
  DWORD effect = 0xABCD;
  EXPECT_EQ(target_->DragEnter(&data, 0, POINTL{120, 120}, &effect), E_UNEXPECTED);
  EXPECT_EQ(target_->DragOver(0, POINTL{120, 120}, &effect), E_UNEXPECTED);
  EXPECT_EQ(target_->Drop(&data, 0, POINTL{120, 120}, &effect), E_UNEXPECTED);
  // The failing calls must leave the caller's effect as it was.
  EXPECT_EQ(effect, 0xABCDu);
  EXPECT_EQ(target_->DragLeave(), S_OK);
  // Our reference is the last one now.
  EXPECT_EQ(target_->AddRef(), 2u);
  // Undoes the AddRef above, which was only there to read the count; TearDown releases the last
  // reference.
  EXPECT_EQ(target_->Release(), 1u);
}

}  // namespace
}  // namespace orrim::testing

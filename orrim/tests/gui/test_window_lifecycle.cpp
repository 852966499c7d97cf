#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <thread>

#include "orrim/src/keys/capture.h"
#include "orrim/src/win/keyhook.h"
#include "orrim/tests/gui/gui_support.h"

namespace orrim::testing {
namespace {

// Runs `f` on a new thread while this thread keeps dispatching its messages (windows of both
// threads share the host frame, so each thread's calls may wait on the other).
void run_on_thread(const std::function<void()>& f) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    f();
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load(); })) << "the other thread never finished";
  t.join();
}

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    set_keyboard_capture(false);
    parent_ = make_parent();
  }
  void TearDown() override {
    set_keyboard_capture(false);
    if (parent_ != nullptr) DestroyWindow(parent_);
    release_window_classes();
  }
  HWND parent_ = nullptr;
};

TEST_F(Lifecycle, TwoWindowsHaveTheirOwnClassesTimersAndShareCapture) {
  auto a = spawn(parent_, 300, 200, 1.0);
  auto b = spawn(parent_, 300, 200, 1.0);
  ASSERT_TRUE(a->handle.ok() && b->handle.ok());
  const std::wstring ca = class_name_of(a->hwnd());
  const std::wstring cb = class_name_of(b->hwnd());
  EXPECT_NE(ca, cb);
  for (const std::wstring& c : {ca, cb}) {
    EXPECT_EQ(c.rfind(L"Orrim-", 0), 0u);
    EXPECT_GT(c.size(), 6u + 8u);
    EXPECT_TRUE(class_registered(c));
  }
  EXPECT_TRUE(pump_until([&] { return a->record->frames >= 4 && b->record->frames >= 4; }))
      << "frames: " << a->record->frames << " and " << b->record->frames;

  set_keyboard_capture(true);
  HWND wa = a->hwnd();
  HWND wb = b->hwnd();
  a->handle->release();  // on the window's own thread: gone when release returns
  EXPECT_FALSE(IsWindow(wa));
  EXPECT_FALSE(a->open->load());
  EXPECT_FALSE(a->record->handler_alive);
  EXPECT_FALSE(class_registered(ca));
  EXPECT_FALSE(keyboard_capture());  // closing either switches capture off for both
  EXPECT_TRUE(class_registered(cb));
  const int b_frames = b->record->frames;
  EXPECT_TRUE(pump_until([&] { return b->record->frames > b_frames; })) << "the other window stopped drawing";

  EXPECT_TRUE(IsWindow(wb));
  b->handle = base::err("closed");  // destroying the handle closes the window too
  EXPECT_FALSE(IsWindow(wb));
  EXPECT_FALSE(class_registered(cb));
  EXPECT_EQ(release_window_classes(), 0u);
}

TEST_F(Lifecycle, EveryWayOfClosingDestroysTheWindowAndItsClass) {
  struct Case {
    const char* name;
    std::function<void(Spawned&)> close;
  };
  const Case cases[] = {
      {"close_window from the handler",
       [](Spawned& s) { s.record->on_frame = [](ShellWindow& w) { w.close_window(); }; }},
      {"WM_CLOSE", [](Spawned& s) { SendMessageW(s.hwnd(), WM_CLOSE, 0, 0); }},
      {"handle released from another thread", [](Spawned& s) { run_on_thread([&] { s.handle->release(); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = spawn(parent_, 300, 200, 1.0);
    ASSERT_TRUE(s->handle.ok());
    HWND hwnd = s->hwnd();
    const std::wstring cls = class_name_of(hwnd);
    ASSERT_TRUE(class_registered(cls));
    c.close(*s);
    EXPECT_TRUE(pump_until([&] { return !IsWindow(hwnd) && !s->record->handler_alive && !class_registered(cls); }))
        << "the window, its handler or its class stayed";
    pump_posted();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(s->record->handler_alive);
    EXPECT_FALSE(class_registered(cls));
  }
}

TEST_F(Lifecycle, ClassOfAWindowDestroyedWithItsParentGoesAtTheNextSweep) {
  auto s = spawn(parent_, 300, 200, 1.0);
  ASSERT_TRUE(s->handle.ok());
  const std::wstring cls = class_name_of(s->hwnd());
  ASSERT_TRUE(class_registered(cls));
  DestroyWindow(parent_);  // the host destroys its window
  parent_ = nullptr;
  EXPECT_FALSE(s->record->handler_alive);
  EXPECT_EQ(release_window_classes(), 0u);
  EXPECT_FALSE(class_registered(cls));
  s->handle->release();  // the window is gone: nothing left to do
}

TEST_F(Lifecycle, OleInitializationIsBalanced) {
  // On a thread of its own, so the apartment state is the window's alone.
  HRESULT after = E_FAIL;
  bool spawned = false;
  run_on_thread([&] {
    HWND p = make_parent();
    {
      auto s = spawn(p, 200, 100, 1.0);
      spawned = s->handle.ok();
      if (spawned) s->handle->release();
    }
    DestroyWindow(p);
    // S_OK only when no initialisation of this thread is left over.
    after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(after)) CoUninitialize();
  });
  ASSERT_TRUE(spawned);
  EXPECT_EQ(after, S_OK);
}

}  // namespace
}  // namespace orrim::testing

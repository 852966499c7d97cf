// Concurrent saves of one preset from two processes (this test program started again as
// workers), two threads each, while the parent keeps reading the file: the file, once
// there, never goes missing and always reads as one complete save.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "pelm-common/src/preset/preset_store.h"
#include "pelm-common/tests/preset_fixture.h"
#include "testsupport/wait.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace preset_test {
namespace {

constexpr const char* kWorkerVar = "PELM_PRESET_RACE_WORKER";
constexpr int kSavesPerThread = 60;

// Every value of one save is the same number, so a mix of two saves cannot go unnoticed.
ParamMap race_state(int v) {
  ParamMap m = fixture_defaults();
  for (auto& [id, value] : m)
    if (value.f32() != nullptr) value = f32_value(static_cast<float>(v));
  for (int k = 0; k < 1500; ++k) m.emplace("extra_" + std::to_string(k), f32_value(static_cast<float>(v)));
  return m;
}

// The number all values of a text carry; none when the text is not one complete save.
std::optional<int> consistent_value(const std::string& text) {
  const auto p = parse_preset(fixture_config(), text);
  if (!p) return std::nullopt;
  std::optional<float> v;
  for (const auto& [id, value] : p->params) {
    const float* f = value.f32();
    if (f == nullptr) continue;
    if (v && *v != *f) return std::nullopt;
    v = *f;
  }
  if (!v || p->params.size() != race_state(0).size() - 1) return std::nullopt;
  return static_cast<int>(*v);
}

#ifdef _WIN32
struct Child {
  HANDLE process = nullptr;
};
Child spawn_worker() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=PresetRaceWorker.Run";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return {};
  CloseHandle(pi.hThread);
  return {pi.hProcess};
}
bool running(const Child& c) { return WaitForSingleObject(c.process, 0) == WAIT_TIMEOUT; }
int exit_code(Child& c) {
  WaitForSingleObject(c.process, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(c.process, &code);
  CloseHandle(c.process);
  return static_cast<int>(code);
}
#else
struct Child {
  pid_t pid = -1;
  int status = -1;
  bool done = false;
};
Child spawn_worker() {
  static const std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=PresetRaceWorker.Run";
  char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};
  Child c;
  if (posix_spawn(&c.pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) c.pid = -1;
  return c;
}
bool running(Child& c) {
  if (c.done) return false;
  if (waitpid(c.pid, &c.status, WNOHANG) == c.pid) c.done = true;
  return !c.done;
}
int exit_code(Child& c) {
  if (!c.done) waitpid(c.pid, &c.status, 0);
  c.done = true;
  return WIFEXITED(c.status) ? WEXITSTATUS(c.status) : 128;
}
#endif

// Runs only when started by the test below.
TEST(PresetRaceWorker, Run) {
  const auto worker = base::env_var(kWorkerVar);
  if (!worker) GTEST_SKIP() << "started by PresetConcurrency only";
  const int id = std::stoi(*worker);
  std::atomic<int> saved{0};
  std::atomic<int> refused{0};
  std::mutex mutex;
  std::string unexpected;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSavesPerThread; ++i) {
        const auto r = save_preset(fixture_config(), "Race", "Shared", race_state(id * 1000 + t * 100 + i));
        if (r.ok()) ++saved;
        else if (r.error().starts_with("zápis: ")) ++refused;  // another process held the file open (Windows)
        else {
          const std::scoped_lock lock(mutex);
          unexpected = r.error();
        }
      }
    });
  for (auto& th : threads) th.join();
  std::cout << "worker " << id << ": " << saved << " saved, " << refused << " refused\n";
  EXPECT_EQ(unexpected, "");
  EXPECT_GT(saved.load(), 0);
#ifndef _WIN32
  // Only Windows refuses to replace a file that another process has open.
  EXPECT_EQ(refused.load(), 0);
#endif
}

class PresetConcurrency : public PresetTest {};

TEST_F(PresetConcurrency, TwoProcessesSavingOnePreset) {
  const fs::path file = presets() / "Race" / "Shared.json";
  std::vector<Child> children;
  for (int k = 1; k <= 2; ++k) {
    set_env(kWorkerVar, std::to_string(k));
    children.push_back(spawn_worker());
  }
  set_env(kWorkerVar, std::nullopt);

  bool seen = false;
  int reads = 0, missing_after_seen = 0, torn = 0;
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kHangBound;
  const auto any_running = [&] {
    bool r = false;
    for (auto& c : children) r = running(c) || r;
    return r;
  };
  while (any_running() && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    const bool exists = fs::exists(file, ec);
    if (!exists) {
      if (seen) ++missing_after_seen;
    } else {
      // Read as another instance's listing does.
      if (const auto text = detail::read_regular_file(file, 1u << 24)) {
        seen = true;
        ++reads;
        if (!consistent_value(*text)) ++torn;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  for (auto& c : children) EXPECT_EQ(exit_code(c), 0);
  std::cout << reads << " reads while saving\n";
  EXPECT_EQ(missing_after_seen, 0);
  EXPECT_EQ(torn, 0);
  const auto last = consistent_value(read_file(file));
  ASSERT_TRUE(last.has_value());
  EXPECT_GE(*last, 1000);
  for (const auto& e : fs::recursive_directory_iterator(presets()))
    EXPECT_EQ(e.path().filename(), e.is_directory() ? fs::path("Race") : fs::path("Shared.json")) << e.path();
}

}  // namespace
}  // namespace preset_test

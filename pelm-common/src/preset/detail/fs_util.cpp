/*
 * Provides the file access of a store that replaces whole files, with one set of low-level calls
 * for Windows and one for POSIX behind the same names. write_file_atomically() creates a uniquely
 * named sibling file with open_exclusive(), fills and flushes it through write_all(), closes it
 * and moves it over the target with replace_file(). read_regular_file() is the size-limited
 * counterpart, returning the whole content or nothing. The path functions convert names to and
 * from UTF-8 and compare them without touching the disk.
 */
#include "pelm-common/src/preset/detail/fs_util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <system_error>

#include "base/src/env.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace common::detail {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::uint64_t process_id() {
#ifdef _WIN32
  return static_cast<std::uint64_t>(GetCurrentProcessId());
#else
  return static_cast<std::uint64_t>(getpid());
#endif
}

// Unique across processes (pid), threads and calls (counter) and process-id reuse (random).
std::string unique_part() {
  // Shared by the threads of the process; fetch_add gives each call its own number even when two
  // run at once.
  constinit static std::atomic<std::uint64_t> counter{0};
  std::random_device rd;
  const std::uint64_t r = (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = std::to_string(process_id()) + "-" + std::to_string(counter.fetch_add(1)) + "-";
  // Writes the 64 bits as 16 hex digits, highest four bits first, keeping leading zeros.
  for (int s = 60; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  return out;
}

#ifdef _WIN32
// _O_EXCL makes an existing file an error rather than overwriting it, and _O_BINARY stops newline
// translation from changing the bytes.
int open_exclusive(const fs::path& p) {
  return _wopen(p.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int write_some(int fd, const char* data, std::size_t n) {
  // _write takes an unsigned count and returns an int, so a request is capped at 1 GiB;
  // write_all() loops for the remainder.
  const unsigned chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
  return _write(fd, data, chunk);
}
int flush_to_disk(int fd) { return _commit(fd); }
int close_file(int fd) { return _close(fd); }

// Another process that holds the target open without delete sharing makes the replace fail
// for a moment; retry briefly before reporting it.
base::Status replace_file(const fs::path& from, const fs::path& to) {
  DWORD error = 0;
  // Up to 50 tries with a 2 ms sleep after each refusal, so a target that stays locked holds the
  // caller for roughly 100 ms or more. Other errors end the loop at once.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) break;
    Sleep(2);
  }
  return base::err(std::system_category().message(static_cast<int>(error)));
}
#else
// O_EXCL fails with EEXIST if the name is taken, which the caller answers with a new name. An open
// interrupted by a signal is repeated.
int open_exclusive(const fs::path& p) {
  int fd = -1;
  do {
    fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
long write_some(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
int flush_to_disk(int fd) { return ::fsync(fd); }
int close_file(int fd) { return ::close(fd); }

// rename() replaces an existing target in one step, but works only within one file system.
base::Status replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return base::err(errno_text(errno));
  return {};
}
#endif

// Writes everything, however many calls that takes, and then flushes. Empty input skips the loop
// and still flushes, leaving an empty file.
base::Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = write_some(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::err(errno_text(errno));
    }
    // A write may accept fewer bytes than asked; the next round continues from there.
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the caller renames, so that the new name does not come to point at content not
  // yet on the disk.
  if (flush_to_disk(fd) != 0) return base::err(errno_text(errno));
  return {};
}

}  // namespace

#ifdef _WIN32
std::optional<std::string> read_regular_file(const fs::path& p, std::uintmax_t max_bytes) {
  HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> out;
  LARGE_INTEGER size{};
  // The type and size checks come before the buffer is allocated, so max_bytes also bounds the
  // memory used. An empty file passes them, skips the read loop and yields an empty string, not
  // none.
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
      static_cast<std::uintmax_t>(size.QuadPart) <= max_bytes) {
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
      // Getting no bytes before the expected size is reached means the file shrank; that counts as
      // failure, so a partial text is not returned.
      ok = ReadFile(h, text.data() + done, want, &got, nullptr) && got > 0;
      done += got;
    }
    if (ok) out = std::move(text);
  }
  CloseHandle(h);
  return out;
}
#else
std::optional<std::string> read_regular_file(const fs::path& p, std::uintmax_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = -1;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  // A folder can be opened read-only on POSIX, so the type is checked on the descriptor. Checking
  // there and not by path also ensures that the file examined is the file read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= max_bytes) {
    std::string text;
    char buf[16384];
    bool ok = true;
    for (;;) {
      const auto n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      // The limit is checked again because the file may grow after fstat. With a limit of 20000,
      // reads of 16384 and then 5000 bytes would make 21384, so the result is none; only a read of
      // 0, the end of the file, keeps ok true.
      if (n <= 0 || text.size() + static_cast<std::size_t>(n) > max_bytes) {
        ok = ok && n == 0;
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (ok) out = std::move(text);
  }
  ::close(fd);
  return out;
}
#endif

fs::path path_from_utf8(std::string_view s) {
  // char8_t input makes the path constructor decode UTF-8 on every platform; plain char would be
  // taken in the native narrow encoding on Windows.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::optional<std::string> path_to_utf8(const fs::path& p) {
#ifdef _WIN32
  const std::wstring& w = p.native();
  // Converting zero characters reports failure, which would be mistaken for invalid text below.
  if (w.empty()) return std::string();
  // The first call measures and the second fills. WC_ERR_INVALID_CHARS turns an unpaired surrogate
  // into a failure instead of a replacement character.
  const int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
  if (len <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr,
                      nullptr);
  return out;
#else
  if (!base::is_valid_utf8(p.native())) return std::nullopt;
  return p.native();
#endif
}

bool same_path(const fs::path& a, const fs::path& b) {
  // Purely textual: "a/x/../b" equals "a/b", but symbolic links are not resolved, and "a/b/"
  // differs from "a/b" because the trailing separator is kept.
  const fs::path na = a.lexically_normal();
  const fs::path nb = b.lexically_normal();
#ifdef _WIN32
  const std::wstring& wa = na.native();
  const std::wstring& wb = nb.native();
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
#else
  return na == nb;
#endif
}

base::Status write_file_atomically(const fs::path& folder, const fs::path& file_name, std::string_view bytes) {
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // Native concatenation: a listed file's name need not be valid Unicode.
    fs::path temp_name(".");
    temp_name += file_name.native();
    temp_name += ".";
    temp_name += unique_part();
    temp_name += ".tmp";
    // In the target's own folder, so the final move stays within one file system.
    temp = folder / temp_name;
    fd = open_exclusive(temp);
    // Only a name collision is worth another attempt, with a fresh unique part; a missing folder
    // or lacking permission would fail again.
    if (fd < 0 && errno != EEXIST) return base::err(errno_text(errno));
  }
  if (fd < 0) return base::err(errno_text(EEXIST));
  base::Status st = write_all(fd, bytes);
  // The file is closed even when writing failed, and before it is moved. A close error is reported
  // only if no earlier error is held.
  if (close_file(fd) != 0 && st.ok()) st = base::err(errno_text(errno));
  if (st.ok()) st = replace_file(temp, folder / file_name);
  if (!st.ok()) {
    std::error_code ignored;
    // The removal has its own error code, so the status still carries the error that stopped the
    // write.
    fs::remove(temp, ignored);
  }
  return st;
}

}  // namespace common::detail

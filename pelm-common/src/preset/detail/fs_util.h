// File-system helpers of the preset store: UTF-8 text to and from paths (wide on Windows),
// path identity as the platform's file system sees it, and the atomic replace of a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/src/result.h"

namespace common::detail {

// `s` must be valid UTF-8.
std::filesystem::path path_from_utf8(std::string_view s);
// None when the path's text is not valid Unicode (ill-formed bytes or unpaired surrogates).
std::optional<std::string> path_to_utf8(const std::filesystem::path& p);

// Same path after lexical normalisation; on Windows compared case-insensitively, as NTFS does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Writes `bytes` to `folder`/`file_name` so that the file is at every moment either absent,
// its previous content or the complete new content: a temporary file with a name of its own
// (".{file_name}.{unique}.tmp"), created exclusively, flushed to the disk, then renamed over
// the target. On failure the temporary file is removed and the system's error text returned.
base::Status write_file_atomically(const std::filesystem::path& folder, const std::filesystem::path& file_name,
                                   std::string_view bytes);

// The whole content of a regular file of at most `max_bytes`; none for anything else (a
// missing or unreadable file, a folder, a pipe, which is never waited on). On Windows the file
// is opened with delete sharing, so that a concurrent atomic replace is not refused.
std::optional<std::string> read_regular_file(const std::filesystem::path& p, std::uintmax_t max_bytes);

// Temporary files of write_file_atomically start with "." and end with this.
inline constexpr std::string_view kTempSuffix = ".tmp";

}  // namespace common::detail

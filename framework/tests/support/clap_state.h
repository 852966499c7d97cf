// A plug-in's saved state through its CLAP state extension, for tests that drive the C records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/src/clap/ext.h"

namespace testsupport {

// The blob the plug-in writes; empty when it refuses.
inline std::vector<std::uint8_t> save_state(const clap_plugin_t* p) {
  std::vector<std::uint8_t> blob;
  const auto* st = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  clap_ostream_t os{&blob, [](const clap_ostream_t* s, const void* buf, std::uint64_t n) -> std::int64_t {
                      auto* v = static_cast<std::vector<std::uint8_t>*>(s->ctx);
                      const auto* b = static_cast<const std::uint8_t*>(buf);
                      v->insert(v->end(), b, b + n);
                      return static_cast<std::int64_t>(n);
                    }};
  if (st == nullptr || !st->save(p, &os)) blob.clear();
  return blob;
}

// The plug-in's answer to loading `blob`.
inline bool load_state(const clap_plugin_t* p, const std::vector<std::uint8_t>& blob) {
  struct Reader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos;
  } r{&blob, 0};
  const auto* st = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
  clap_istream_t is{&r, [](const clap_istream_t* s, void* buf, std::uint64_t n) -> std::int64_t {
                      auto* rd = static_cast<Reader*>(s->ctx);
                      const std::size_t k = std::min<std::size_t>(rd->data->size() - rd->pos, n);
                      std::memcpy(buf, rd->data->data() + rd->pos, k);
                      rd->pos += k;
                      return static_cast<std::int64_t>(k);
                    }};
  return st != nullptr && st->load(p, &is);
}

}  // namespace testsupport

// Our declarations of the CLAP 1.2.2 event records and event lists that the system uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/src/clap/abi.h"

extern "C" {

// Each event record here starts with this header, so a list passes plain header pointers and the
// reader casts to the full struct once space_id and type both match. size counts the whole record,
// and time is a frame offset into the current block.
struct clap_event_header_t {
  std::uint32_t size;
  std::uint32_t time;
  std::uint16_t space_id;
  std::uint16_t type;
  std::uint32_t flags;
};

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
inline constexpr std::uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
inline constexpr std::uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

inline constexpr std::uint16_t CLAP_EVENT_PARAM_VALUE = 5;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_MOD = 6;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
inline constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;

// note_id, port_index, channel and key narrow the change to matching voices, with -1 as the
// wildcard in each. cookie may be null, so a receiver must be able to fall back on param_id.
struct clap_event_param_value_t {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double value;
};

struct clap_event_param_mod_t {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double amount;
};

struct clap_event_param_gesture_t {
  clap_event_header_t header;
  clap_id param_id;
};

// Valid indices for get run from 0 to size(list) - 1. Both functions take the list itself, which
// is how they reach ctx.
struct clap_input_events_t {
  void* ctx;
  std::uint32_t(FW_CLAP_ABI* size)(const clap_input_events_t* list);
  const clap_event_header_t*(FW_CLAP_ABI* get)(const clap_input_events_t* list, std::uint32_t index);
};

struct clap_output_events_t {
  void* ctx;
  bool(FW_CLAP_ABI* try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

}  // extern "C"

#if defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(clap_event_header_t) == 16);
static_assert(offsetof(clap_event_header_t, space_id) == 8);
static_assert(offsetof(clap_event_header_t, type) == 10);
// The header fills bytes 0 to 15 and param_id 16 to 19; 4 bytes of padding align cookie at 24. key
// ends at 42, so 6 more bytes put the double at 48 and the total at 56.
static_assert(sizeof(clap_event_param_value_t) == 56);
static_assert(offsetof(clap_event_param_value_t, param_id) == 16);
static_assert(offsetof(clap_event_param_value_t, cookie) == 24);
static_assert(offsetof(clap_event_param_value_t, note_id) == 32);
static_assert(offsetof(clap_event_param_value_t, key) == 40);
static_assert(offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_mod_t) == 56);
static_assert(offsetof(clap_event_param_mod_t, amount) == 48);
static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(sizeof(clap_input_events_t) == 24);
static_assert(sizeof(clap_output_events_t) == 16);
#endif

namespace fw {

// Parameter events as this system sends them: for no particular note, port, channel or key.
template <class Event>
Event param_event(std::uint16_t type, clap_id param_id, std::uint32_t time) {
  // Zeroing first leaves cookie null and the value or amount at 0 until the caller sets it.
  Event e{};
  // sizeof e is that of the concrete event, 56 for both types used below, not the header's 16.
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  e.param_id = param_id;
  e.note_id = -1;
  e.port_index = e.channel = e.key = -1;
  return e;
}

inline clap_event_param_value_t param_value_event(clap_id param_id, double value, std::uint32_t time = 0) {
  auto e = param_event<clap_event_param_value_t>(CLAP_EVENT_PARAM_VALUE, param_id, time);
  e.value = value;
  return e;
}

inline clap_event_param_mod_t param_mod_event(clap_id param_id, double amount, std::uint32_t time = 0) {
  auto e = param_event<clap_event_param_mod_t>(CLAP_EVENT_PARAM_MOD, param_id, time);
  e.amount = amount;
  return e;
}

}  // namespace fw

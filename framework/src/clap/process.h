// Our declarations of the CLAP 1.2.2 audio buffer and process records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/src/clap/events.h"

extern "C" {

struct clap_event_transport_t;  // passed through, never read

// data32 and data64 are arrays with one pointer per channel, for 32-bit and 64-bit samples. Bit n
// of constant_mask is a hint that channel n holds a single value throughout the block; the buffer
// must still be filled.
struct clap_audio_buffer_t {
  float** data32;
  double** data64;
  std::uint32_t channel_count;
  std::uint32_t latency;
  std::uint64_t constant_mask;
};

struct clap_process_t {
  std::int64_t steady_time;
  std::uint32_t frames_count;
  const clap_event_transport_t* transport;
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  std::uint32_t audio_inputs_count;
  std::uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
};

}  // extern "C"

#if defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(offsetof(clap_audio_buffer_t, channel_count) == 16);
static_assert(offsetof(clap_audio_buffer_t, constant_mask) == 24);
// frames_count ends at 12 and 4 bytes of padding align transport at 16. The two port counts at 40
// and 44 share 8 bytes, so in_events follows directly at 48.
static_assert(sizeof(clap_process_t) == 64);
static_assert(offsetof(clap_process_t, transport) == 16);
static_assert(offsetof(clap_process_t, audio_inputs_count) == 40);
static_assert(offsetof(clap_process_t, in_events) == 48);
static_assert(offsetof(clap_process_t, out_events) == 56);
#endif

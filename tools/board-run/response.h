// Small-signal response of a whole board measured in the time domain.
//
// An impulse of amplitude A (host units) runs through a copy of the board; a silent run of
// another copy from the same state is subtracted, so whatever the board was still doing (a
// rebuilt back network settling to its new rest point) cancels. With h the difference,
//   H(f) = Σ_k h[k] e^(−jωk) / A,  ω = 2π f / rate,
// over a window long enough for the lowest band and the coupling capacitors to ring out.
#pragma once

#include <complex>
#include <vector>

#include "tools/board-run/whole_board.h"

namespace boardrun {

struct ImpulseResponse {
  double rate = 0.0;
  double amplitude = 0.0;
  std::vector<double> h;  // output deviation per unit of the impulse

  std::complex<double> at(double f) const;
  double db(double f) const;  // 20 log10 |H(f)|
};

// The board's output on `samples` samples of silence from its present state.
std::vector<double> silent_run(const WholeBoard& board, std::size_t samples);

// The response over `samples` samples of a copy of the board from its present state;
// `silence` is silent_run of the same state, at least that long.
ImpulseResponse measure_response(const WholeBoard& board, const std::vector<double>& silence, double amplitude,
                                 std::size_t samples);

// The board's response table for its present settings: gain at the 29 band centres and at
// 1 kHz, and the same relative to the board with centred faders at the same LEVEL.
base::Status print_response(const WholeBoard& board, double window);

// The board's design figures measured in the time domain at the board's rate: each band's
// centre, boost and cut with the other faders centred, flatness with all faders centred
// (against EQ off), and the LEVEL law at 1 kHz. A band is measured over at least 100 of its
// periods (a boosted 31.5 Hz band rings for seconds). The board is left as given.
base::Status print_targets(const WholeBoard& board, double window);

}  // namespace boardrun

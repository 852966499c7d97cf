// Describing functions of the tanh saturator y = tanh(x sin θ) driven by a sine of amplitude
// x, from one period sampled at θk = (k + 0.5) 2π / 2048, k = 0..2047, summed in increasing k.
#pragma once

namespace solver {

// Fundamental of the output over the drive amplitude: (2/2048) Σ tanh(x sin θk) sin θk / x.
// Tends to 1 - x²/4 for small x and 4/(π x) for large x; x = 0 answers 1.
double tanh_describing_gain(double x);

// Third-harmonic amplitude over the fundamental: |Σ sin 3θk tanh(x sin θk)| / |Σ sin θk
// tanh(x sin θk)|. Tends to x²/12 for small x and 1/3 for large x; x = 0 answers 0.
double tanh_third_harmonic_ratio(double x);

}  // namespace solver

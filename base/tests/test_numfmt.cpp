/*
 * Pins the exact text of each number format with a table of cases, then checks that the shortest
 * forms parse back to the same double. The table covers signs, zeros, non-finite values and both
 * ends of the positional range of fmt_debug.
 */
#include "base/src/numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Holds text already formatted while the table is built, so one loop can compare the results of
// functions with different signatures.
struct Case {
  const char* name;
  std::string got;
  const char* want;
};

// Two rounding cases deserve care: 12345 at three digits is an exact tie and goes to the even
// digit, 1.234e4, while 9.999 at two digits carries into a new power of ten, 1.00e1.
TEST(NumFmt, Forms) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"display int", base::fmt_display(1.0), "1"},
      {"display frac", base::fmt_display(0.001), "0.001"},
      {"display tiny", base::fmt_display(1e-9), "0.000000001"},
      {"display big", base::fmt_display(1e20), "100000000000000000000"},
      {"display neg zero", base::fmt_display(-0.0), "-0"},
      {"display f32", base::fmt_display(0.1f), "0.1"},
      {"display nan", base::fmt_display(std::nan("")), "NaN"},
      {"display -inf", base::fmt_display(-inf), "-inf"},
      {"debug int", base::fmt_debug(1.0), "1.0"},
      {"debug zero", base::fmt_debug(0.0), "0.0"},
      {"debug small", base::fmt_debug(0.0001), "0.0001"},
      {"debug tiny", base::fmt_debug(1e-9), "1e-9"},
      {"debug big", base::fmt_debug(1e16), "1e16"},
      {"debug mid", base::fmt_debug(4700.0), "4700.0"},
      {"debug 2.5e-5", base::fmt_debug(2.5e-5), "2.5e-5"},
      {"fixed", base::fmt_fixed(0.5, 2), "0.50"},
      {"fixed round", base::fmt_fixed(2.675, 2), "2.67"},  // 2.675 is below the tie in binary
      {"fixed plus", base::fmt_fixed(1.25, 3, true), "+1.250"},
      {"fixed minus", base::fmt_fixed(-1.25, 3, true), "-1.250"},
      {"exp shortest", base::fmt_exp(4700.0), "4.7e3"},
      {"exp one", base::fmt_exp(1.0), "1e0"},
      {"exp neg", base::fmt_exp(-1e-9), "-1e-9"},
      {"exp zero", base::fmt_exp(0.0), "0e0"},
      {"exp prec", base::fmt_exp(0.0037, 2), "3.70e-3"},
      {"exp prec pos", base::fmt_exp(12345.0, 3), "1.234e4"},
      {"exp prec one", base::fmt_exp(1.0, 1), "1.0e0"},
      {"exp prec carry", base::fmt_exp(9.999, 2), "1.00e1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(NumFmt, ShortestRoundTrips) {
  // Includes the largest finite double, the smallest subnormal 5e-324 and 1/3, which needs many
  // digits.
  const double vals[] = {0.1, 1.0 / 3.0, 2.2e-308, 1.7976931348623157e308, 123456.789, 5e-324};
  for (double v : vals) {
    EXPECT_EQ(std::strtod(base::fmt_display(v).c_str(), nullptr), v);
    EXPECT_EQ(std::strtod(base::fmt_debug(v).c_str(), nullptr), v);
    EXPECT_EQ(std::strtod(base::fmt_exp(v).c_str(), nullptr), v);
  }
}

}  // namespace

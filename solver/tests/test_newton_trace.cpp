// Iteration trace of the Newton solvers: NR_NODES selection, the line formats, and the lines a
// solve writes to standard error (captured) with the trace on and off.
#include "solver/src/mna/newton_trace.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nr_circuits.h"
#include "scoped_env.h"
#include "solver/src/mna/newton.h"
#include "solver/src/mna/nr_workspace.h"

using namespace solver;
using namespace mna_test;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs f with standard error captured and returns what it wrote.
template <class F>
std::string captured(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// 1 A into 1 mS: about 1000 V, so with a 1 mV clamp every applied step is exactly 1 mV and the
// raw step stays near 1000 V.
MnaSystem far_point() { return current_into_conductance(1.0, 1e-3); }

}  // namespace

TEST(NrNodes, ParsesTheSelectedNodes) {
  struct Case {
    const char* name;
    std::optional<std::string_view> text;
    std::size_t n;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      {"the mixed list", "3,+5,,x,0,99", 10, {3, 5}},
      {"unset", std::nullopt, 10, {}},
      {"empty", "", 10, {}},
      {"order and repeats kept", "4,1,4", 4, {4, 1, 4}},
      {"bounds 1 and n", "1,10,11", 10, {1, 10}},
      {"leading zeros", "007", 10, {7}},
      {"blanks do not parse", " 2,3 ,4", 10, {4}},
      {"signs other than one plus", "-2,++3,+,+4", 10, {4}},
      {"beyond 64 bits",
       "18446744073709551616,18446744073709551615,2",
       std::numeric_limits<std::size_t>::max(),
       {18446744073709551615ull, 2}},
      {"trailing comma", "2,", 10, {2}},
      {"no unknowns", "1", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_nr_nodes(c.text, c.n), c.want);
  }
}

TEST(NrNodes, ReadFromTheEnvironment) {
  {
    ScopedEnv env("NR_NODES", "2,9,1");
    EXPECT_EQ(nr_trace_nodes(3), (std::vector<std::size_t>{2, 1}));
  }
  ScopedEnv env("NR_NODES", std::nullopt);
  EXPECT_EQ(nr_trace_nodes(3), std::vector<std::size_t>{});
}

TEST(NewtonTrace, LineFormats) {
  const std::vector<double> x{1.5, -0.25, 3.0};
  const std::vector<std::size_t> nodes{3, 2};
  struct Case {
    const char* name;
    std::string got, want;
  };
  const Case cases[] = {
      {"iteration", newton_iteration_line(0, 0.0012, 1.0, x, nodes), " [0:1.2e-3/1.00 n3=+3.000 n2=-0.250]\n"},
      {"iteration, no nodes", newton_iteration_line(17, 2.5, 0.36, x, {}), " [17:2.5e0/0.36]\n"},
      {"stuck", newton_stuck_line(1e-3, 0.216, 1, 999.988, 0.012),
       "NR stuck: maxd=1.000e-3 damp=0.216 uzol#1 dx=1.000e3 v=0.0120\n"},
      {"line search iteration", line_search_iteration_line(3, 0.5, 0.25, 2.0, 0.0015, x, nodes),
       " [3: krok 5.0e-1 λ 0.250 ‖f‖ 2.00e0→1.50e-3 n3=+3.000 n2=-0.250]\n"},
      {"line search stuck", line_search_stuck_line(0.08, 12.5, 2, -0.08, -0.25),
       "NR-LS stuck: krok=8.000e-2 ‖f‖=1.250e1 uzol#2 dx=-8.000e-2 v=-0.2500\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(NewtonTrace, DampedSolveLinesAndDampingSchedule) {
  ScopedEnv env("NR_NODES", "1");
  const MnaSystem sys = far_point();
  NrWorkspace ws = NrWorkspace::create(1);
  ws.verbose = true;
  std::vector<double> x{0.0};
  const std::string out = captured([&] { (void)newton_solve(sys, x, 1.0, 20, 1e-3, ws); });
  const auto lines = lines_of(out);
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], " [0:1.0e-3/1.00 n1=+0.001]");
  EXPECT_EQ(lines[19], " [19:1.0e-3/0.05 n1=+0.020]");
  // The applied maximum never shrinks: from iteration 9 on the damping falls by 0.6 per
  // iteration to its floor of 0.05 (the damping printed is the one the iteration used).
  const std::regex item(R"( \[(\d+):1\.0e-3/(\d\.\d\d) n1=\+0\.0\d\d\])");
  const char* want_damping[] = {"1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00",
                                "0.60", "0.36", "0.22", "0.13", "0.08", "0.05", "0.05", "0.05", "0.05", "0.05"};
  for (std::size_t it = 0; it < 20; ++it) {
    SCOPED_TRACE(lines[it]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[it], m, item));
    EXPECT_EQ(m[1].str(), std::to_string(it));
    EXPECT_EQ(m[2].str(), want_damping[it]);
  }
  EXPECT_EQ(lines[20], "NR stuck: maxd=1.000e-3 damp=0.050 uzol#1 dx=1.000e3 v=0.0200");
}

TEST(NewtonTrace, DampedSolveWritesAtMostThirtyIterationLines) {
  ScopedEnv env("NR_NODES", std::nullopt);
  const MnaSystem sys = far_point();
  NrWorkspace ws = NrWorkspace::create(1);
  ws.verbose = true;
  std::vector<double> x{0.0};
  const auto lines = lines_of(captured([&] { (void)newton_solve(sys, x, 1.0, 45, 1e-3, ws); }));
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[29], " [29:1.0e-3/0.05]");
  EXPECT_EQ(lines[30].rfind("NR stuck: maxd=1.000e-3 damp=0.050 uzol#1 dx=", 0), 0u);
}

TEST(NewtonTrace, ConvergedSolveWritesNoStuckLine) {
  ScopedEnv env("NR_NODES", "2,1");
  const MnaSystem sys = divider();
  NrWorkspace ws = NrWorkspace::create(2);
  ws.verbose = true;
  std::vector<double> x{0.0, 0.0};
  const auto lines = lines_of(captured([&] { ASSERT_TRUE(newton_solve(sys, x, 1.0, 2, 10.0, ws).converged()); }));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], " [0:2.0e0/1.00 n2=+1.000 n1=+2.000]");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"( \[1:[0-9.]+e-?\d+/1\.00 n2=\+1\.000 n1=\+2\.000\])")))
      << lines[1];
}

TEST(NewtonTrace, LineSearchLinesAndTheZeroResidualStart) {
  // At an exact zero residual with tol 0 nothing converges, yet every trial is accepted at
  // alpha 1 because its residual norm squared is below 1e-30 (F0 being 0).
  ScopedEnv env("NR_NODES", "1");
  const MnaSystem sys({R{.a = 1, .b = 0, .g = 1e-3}}, 1);
  NrWorkspace ws = NrWorkspace::create(1);
  ws.verbose = true;
  ws.tol = 0.0;
  std::vector<double> x{0.0};
  const auto lines = lines_of(
      captured([&] { EXPECT_FALSE(newton_solve_line_search(sys, x, 1.0, 45, 1.0, ws).converged()); }));
  ASSERT_EQ(lines.size(), 41u);
  for (std::size_t it = 0; it < 40; ++it) {
    EXPECT_EQ(lines[it], " [" + std::to_string(it) + ": krok 0.0e0 λ 1.000 ‖f‖ 0.00e0→0.00e0 n1=+0.000]");
  }
  // The step is the solution for -f = -0.0: a negative zero, printed with its sign.
  EXPECT_EQ(lines[40], "NR-LS stuck: krok=0.000e0 ‖f‖=0.000e0 uzol#1 dx=-0.000e0 v=0.0000");
  EXPECT_EQ(ws.last_step, 0.0);
}

TEST(NewtonTrace, LineSearchHalvesUntilTheResidualFalls) {
  // A lone diode from 0 V with a 1 V clamp: the full step to 1 V multiplies the residual, so
  // the search backs off; the trace shows the largest raw step, alpha and both norms.
  ScopedEnv env("NR_NODES", "1");
  const MnaSystem sys({Isrc{.a = 1, .b = 0, .i = 1e-3}, Diode{.a = 1, .k = 0, .is_ = 1e-14, .n = 1.0}}, 1);
  NrWorkspace ws = NrWorkspace::create(1);
  ws.verbose = true;
  std::vector<double> x{0.0};
  const auto lines = lines_of(
      captured([&] { ASSERT_TRUE(newton_solve_line_search(sys, x, 1.0, 100, 1.0, ws).converged()); }));
  ASSERT_FALSE(lines.empty());
  // Raw step 1e-3 / (1e-9 + 1e-14/0.02585) = 9.996e5 V; 1 V alpha 1/2^k is accepted where the
  // diode current first falls below about 2 mA.
  const std::regex first(R"( \[0: krok 1\.0e6 λ (\d\.\d{3}) ‖f‖ 1\.00e-3→(\d\.\d\de-\d) n1=\+(\d\.\d{3})\])");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, first)) << lines[0];
  const double alpha = std::stod(m[1].str());
  EXPECT_LT(alpha, 1.0);
  EXPECT_NEAR(std::stod(m[3].str()), alpha, 1e-3);  // x = 0 + alpha * 1 V
}

TEST(NewtonTrace, SilentWithoutVerbose) {
  ScopedEnv nodes("NR_NODES", "1");
  ScopedEnv verbose("DROVEN_VERBOSE", std::nullopt);
  const MnaSystem sys = far_point();
  const std::string out = captured([&] {
    NrWorkspace ws = NrWorkspace::create(1);
    std::vector<double> x{0.0};
    (void)newton_solve(sys, x, 1.0, 5, 1e-3, ws);
    (void)newton_solve_line_search(sys, x, 1.0, 5, 1e-3, ws);
    (void)newton_solve_fresh(sys, x, 1.0, 5);
  });
  EXPECT_EQ(out, "");
}

TEST(NewtonTrace, FreshSolveTracesWhileDrovenVerboseIsPresent) {
#ifdef _WIN32
  const char* value = "1";  // the Windows C runtime cannot hold an empty value
#else
  const char* value = "";  // present and empty counts
#endif
  ScopedEnv verbose("DROVEN_VERBOSE", std::string(value));
  ScopedEnv nodes("NR_NODES", "3,+5,,x,0,99");
  // A chain of ten nodes fed at node 1.
  std::vector<Device> d{Isrc{.a = 1, .b = 0, .i = 1e-3}};
  for (std::size_t k = 1; k < 10; ++k) d.push_back(R{.a = k, .b = k + 1, .g = 1e-2});
  d.push_back(R{.a = 10, .b = 0, .g = 1e-2});
  const MnaSystem sys(std::move(d), 10);
  std::vector<double> x(10, 0.0);
  const auto lines = lines_of(captured([&] { ASSERT_TRUE(newton_solve_fresh(sys, x, 1.0, 10).converged()); }));
  ASSERT_EQ(lines.size(), 2u);
  // 1 mA through (11 - k) * 100 Ohm to ground: 0.8 V at node 3, 0.6 V at node 5.
  EXPECT_EQ(lines[0], " [0:1.0e0/1.00 n3=+0.800 n5=+0.600]");
}

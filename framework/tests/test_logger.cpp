#include "framework/src/logger.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/src/fatal.h"
#include "base/src/log.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The sink is installed once per process: this test owns the log destination.
TEST(Logger, WritesInfoAndAboveToTheFileNamedByTheEnvironment) {
  const std::string path = ::testing::TempDir() + "pelm_logger_test.log";
  std::remove(path.c_str());
#ifdef _WIN32
  _putenv_s(fw::kLogEnvVar, path.c_str());
#else
  setenv(fw::kLogEnvVar, path.c_str(), 1);
#endif
  fw::install_logger();
  base::log(base::Level::Info, "one record");
  base::log(base::Level::Debug, "below the maximum level");
  base::log(base::Level::Error, "an error");
  const std::string text = read_file(path);
  EXPECT_EQ(text, "[INFO droven_pelm_v91] one record\n[ERROR droven_pelm_v91] an error\n");

#ifndef _WIN32
  // The fatal hook logs at Error level with a stack trace, then the process aborts.
  EXPECT_DEATH(base::fatal("index 40 out of range"), "");
  const std::string after = read_file(path);
  const auto at = after.find("[ERROR droven_pelm_v91] index 40 out of range\nstack trace:\n  #0 ");
  EXPECT_NE(at, std::string::npos) << after;
#endif
}

}  // namespace

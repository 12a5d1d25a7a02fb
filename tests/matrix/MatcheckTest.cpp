/*
 * Runs the matcheck program through a pipe, collects its standard output until it ends, and checks
 * the exit status and the report. Each expected heading must occur in the text, and each residual
 * line must carry a finite value below 1e-5.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string runMatcheck(int& status) {
  FILE* p = popen(KA_MATCHECK_PATH, "r");
  if (p == nullptr) {
    status = -1;
    return "";
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the program and returns a wait status, which needs the W macros to decode.
  status = pclose(p);
  return out;
}

}  // namespace

TEST(Matcheck, PrintsEveryTypeWithSmallResidualsAndExitsZero) {
  int status = 0;
  const std::string out = runMatcheck(status);
  // A program killed by a signal has no exit code to look at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  for (const char* heading :
       {"==== KaVector3 ====", "==== KaMatrix3 ====", "==== KaVector6 and KaMatrix6 ====",
        "==== KaQuaternion ====", "==== KaTransform ====", "matcheck: done"})
    EXPECT_NE(std::string::npos, out.find(heading)) << heading;

  std::istringstream lines(out);
  std::string line;
  int residuals = 0;
  while (std::getline(lines, line)) {
    if (line.compare(0, 9, "residual ") != 0) continue;
    residuals++;
    const double value = strtod(line.c_str() + line.rfind('=') + 1, nullptr);
    EXPECT_TRUE(isfinite(value) && value < 1e-5) << line;
  }
  // Without a minimum, a report with no residual lines would pass the loop unchecked.
  EXPECT_GE(residuals, 10);
}

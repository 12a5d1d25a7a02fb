#ifndef KA_TEST_ASSERT_TEXT_H
#define KA_TEST_ASSERT_TEXT_H

#include <string>

// A death-test pattern matching the failed-assertion message for exactly
// this expression text.
inline std::string assertText(const std::string& expr) {
  std::string out = "Assertion `";
  for (char c : expr) {
    if (std::string(".[]{}()*+?^$|\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out + "' failed";
}

#endif

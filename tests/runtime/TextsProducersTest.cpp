// The runtime's texts said by two threads at once, as the servo thread and
// the stall watchdog's thread do: every text comes out whole, each thread's
// in the order it said them, and what did not fit is counted. Run by the
// thread-sanitizer build too.

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>

#include "KaRuntimeTexts.h"

namespace {

TEST(RuntimeTexts, TwoThreadsSayingAtOnceEachGetTheirTextsOutWholeAndInOrder) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string out;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(p[0], buffer, sizeof(buffer))) > 0) out.append(buffer, n);
  });
  const int each = 4 * KaRuntimeTexts::kSlots;
  long dropped = 0;
  {
    KaRuntimeTexts texts(p[1]);
    ASSERT_EQ(texts.start(), 1);
    auto producer = [&texts](char who) {
      for (int i = 0; i < each; i++) texts.say("%c %d: some words to make the text longer\n", who, i);
    };
    std::thread servo(producer, 'S');
    std::thread watchdog(producer, 'W');
    servo.join();
    watchdog.join();
    EXPECT_EQ(texts.flush(10000), 1);
    dropped = texts.dropped();
    texts.stop(1000);
  }
  close(p[1]);
  reader.join();
  close(p[0]);

  std::istringstream lines(out);
  std::string line;
  int next[2] = {0, 0};
  int received = 0;
  long toldDropped = 0;
  while (std::getline(lines, line)) {
    long n = 0;
    if (sscanf(line.c_str(), "(%ld runtime texts dropped", &n) == 1) {
      toldDropped += n;
      continue;
    }
    char who = 0;
    int i = -1;
    char rest[64] = {0};
    ASSERT_EQ(sscanf(line.c_str(), "%c %d: %63[^\n]", &who, &i, rest), 3) << "a broken text: " << line;
    ASSERT_TRUE(who == 'S' || who == 'W') << line;
    EXPECT_STREQ(rest, "some words to make the text longer") << line;
    int& expected = next[who == 'W'];
    EXPECT_GE(i, expected) << "out of order: " << line;
    expected = i + 1;
    received++;
  }
  EXPECT_EQ(received + dropped, 2 * each);
  EXPECT_EQ(toldDropped, dropped);
  EXPECT_GT(received, 0);
}

}  // namespace

// The runtime's texts: never a wait for the caller, every text written in
// order once the reader takes them, a count of what did not fit.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "KaRuntimeTexts.h"

namespace {

std::string drain(int fd) {
  std::string all;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) all.append(buffer, n);
  return all;
}

TEST(RuntimeTexts, AFullPipeNeverHoldsTheCallerAndTheTextsComeInOrderWithTheCountOfTheDropped) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Fill the pipe: nobody reads it.
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  char block[4096];
  memset(block, 'x', sizeof(block));
  long filled = 0;
  ssize_t n;
  while ((n = write(p[1], block, sizeof(block))) > 0) filled += n;
  ASSERT_EQ(errno, EAGAIN);
  fcntl(p[1], F_SETFL, 0);  // writes to it would now block

  KaRuntimeTexts texts(p[1]);
  ASSERT_EQ(texts.start(), 1);
  const int said = 3 * KaRuntimeTexts::kSlots;
  for (int i = 0; i < said; i++) texts.say("text %d\n", i);  // a blocking say would hang here
  EXPECT_EQ(texts.flush(50), 0);
  EXPECT_GT(texts.dropped(), 0);

  // The reader comes back.
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  std::string out;
  for (int round = 0; round < 200 && texts.flush(10) == 0; round++) out += drain(p[0]);
  texts.say("last\n");
  ASSERT_EQ(texts.flush(3000), 1);
  texts.stop(1000);
  close(p[1]);
  out += drain(p[0]);
  out = out.substr(filled);
  // The first texts, in order, then the count of the dropped, then "last".
  std::string expect;
  for (int i = 0; i < KaRuntimeTexts::kSlots; i++) expect += "text " + std::to_string(i) + "\n";
  EXPECT_EQ(out.substr(0, expect.size()), expect);
  EXPECT_NE(out.find("runtime texts dropped: standard output was not taking them)\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.substr(out.size() - 5), "last\n");
  close(p[0]);
}

TEST(RuntimeTexts, StopGivesUpOnAReaderThatNeverComesBack) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  char block[4096] = {0};
  while (write(p[1], block, sizeof(block)) > 0) {
  }
  fcntl(p[1], F_SETFL, 0);
  KaRuntimeTexts texts(p[1]);
  texts.start();
  for (int i = 0; i < 10; i++) texts.say("never read %d\n", i);
  texts.stop(50);  // returns: a test that hangs here has failed
  SUCCEED();
  close(p[0]);
  close(p[1]);
}

TEST(RuntimeTexts, ATextLongerThanASlotIsCut) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  KaRuntimeTexts texts(p[1]);
  texts.start();
  std::string longText(KaRuntimeTexts::kTextBytes + 500, 'y');
  texts.say("%s", longText.c_str());
  ASSERT_EQ(texts.flush(3000), 1);
  texts.stop(100);
  close(p[1]);
  EXPECT_EQ(drain(p[0]), std::string(KaRuntimeTexts::kTextBytes - 1, 'y'));
  close(p[0]);
}

}  // namespace

// user: the operator's console. Connects to the control program's command
// channel (port 5100) and to the logger's console channel (port 5200), then
// reads numbered lines from the terminal and sends each non-empty one to the
// control program. A line beginning with "exit", or the end of the input,
// also tells the logger to finish and ends the console. A line longer than
// a command line may be is refused whole with a message; nothing of it is
// sent. It takes no arguments, so a script can drive a session:
// printf 'go\n' | user
// KA_PORT_BASE moves both ports with the rest of the session's (the base and
// base + 100); a base it cannot use ends it at once with status 2.

#include <stdio.h>
#include <string.h>

#include "network/KaDataOutput.h"
#include "network/KaPortPlan.h"
#include "network/KaProtocol.h"
#include "network/KaSocket.h"
#include "utility/KaUtility.h"

namespace {

// What GetLine returns for a line that holds more characters than fit.
const int kLineTooLong = -2;

// Reads one line into line, which holds max characters with the terminator,
// without its newline; a backspace takes back the character before it (one
// typed first is kept as a character). Returns the characters stored, -1
// when the input ended before any, or kLineTooLong when the line, its
// backspaces applied, holds more than max - 1 characters: it is then read up
// to its end and none of it is kept, so its rest is never taken for the next
// line.
int GetLine(FILE* stream, char* line, int max) {
  long i = 0;  // characters of the line so far; those beyond max - 1 are counted, not stored
  int c = 0;
  for (;;) {
    c = fgetc(stream);
    if (c == EOF || c == 10) break;
    if (c == 8 && i > 0) {
      i--;
    } else {
      if (i < max - 1) line[i] = static_cast<char>(c);
      i++;
    }
  }
  if (i > max - 1) {
    line[0] = 0;
    return kLineTooLong;
  }
  line[i] = 0;
  return (c == EOF && i == 0) ? -1 : static_cast<int>(i);
}

void sendLine(KaDataOutput* out, const char* line, int length) {
  int packed = out->writeChar(line, length);
  if (out->flush(KA_MSG_COMMAND_LINE) != packed) printf("write error\n");
}

}  // namespace

int main() {
  KaPortPlan ports;
  char why[200];
  if (!KaPortPlan::fromEnvironment(&ports, why, sizeof(why))) {
    fprintf(stderr, "user: %s\n", why);
    return 2;
  }
  KaUtility util;

  KaSocket clientServo(KA_PROTOCOL_HOST, ports.command());
  if (clientServo.flag() != 1) perror("client: can't create error");
  KaDataOutput outServo(&clientServo, KA_MSG_CAPACITY);

  KaSocket clientGather(KA_PROTOCOL_HOST, ports.console());
  if (clientGather.flag() != 1) perror("client: can't create error");
  KaDataOutput outGather(&clientGather, KA_MSG_CAPACITY);

  printf("start: User\n");
  fflush(stdout);

  char buffer[KA_COMMAND_LINE_MAX + 1];
  int count = 1;
  int done = 0;
  while (done == 0) {
    printf("\npuma: %d> ", count);
    fflush(stdout);
    int bufferlen = GetLine(stdin, buffer, sizeof(buffer));
    if (bufferlen == kLineTooLong) {
      // Cutting it could turn it into another command, and its rest must not
      // become a command of its own: the line is refused as a whole.
      printf("error: line longer than %d characters, not sent\n", KA_COMMAND_LINE_MAX);
      continue;
    }
    if (bufferlen < 0) {
      // The end of the input ends the session as "exit" would.
      strcpy(buffer, "exit");
      bufferlen = 4;
    }
    if (bufferlen > 0) {
      if (strncmp(buffer, "exit", 4) == 0) {
        int action = KA_ACTION_EXIT;
        int packed = outGather.writeInt(&action, 1);
        if (outGather.flush(KA_MSG_CONSOLE_ACTION) != packed) printf("write error\n");
        done = 1;
      }
      sendLine(&outServo, buffer, bufferlen);
      count++;
    }
    util.microBlock(2000);
  }

  // The sockets close as they go out of scope, each after its writer.
  return 0;
}

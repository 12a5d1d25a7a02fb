// user: the operator's console. Connects to the control program's command
// channel (port 5100) and to the logger's console channel (port 5200), then
// reads numbered lines from the terminal and sends each non-empty one to the
// control program. A line beginning with "exit", or the end of the input,
// also tells the logger to finish and ends the console. It takes no
// arguments, so a script can drive a session: printf 'go\n' | user

#include <stdio.h>
#include <string.h>

#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaSocket.h"
#include "utility/KaUtility.h"

namespace {

// Reads one line of at most max - 1 characters into line, without its
// newline; a backspace takes back the character before it. Returns the
// characters stored, or -1 when the input ended before any.
int GetLine(FILE* stream, char* line, int max) {
  int i = 0;
  int c = 0;
  while (i < max - 1) {
    c = fgetc(stream);
    if (c == EOF || c == 10) break;
    if (c == 8 && i > 0)
      i--;
    else
      line[i++] = static_cast<char>(c);
  }
  line[i] = 0;
  return (c == EOF && i == 0) ? -1 : i;
}

void sendLine(KaDataOutput* out, const char* line, int length) {
  int packed = out->writeChar(line, length);
  if (out->flush(KA_MSG_COMMAND_LINE) != packed) printf("write error\n");
}

}  // namespace

int main() {
  KaUtility* util = new KaUtility;

  KaSocket* clientServo = new KaSocket(KA_PROTOCOL_HOST, KA_PORT_COMMAND);
  if (clientServo->flag() != 1) perror("client: can't create error");
  KaDataInput* inServo = new KaDataInput(clientServo, KA_MSG_CAPACITY);
  KaDataOutput* outServo = new KaDataOutput(clientServo, KA_MSG_CAPACITY);

  KaSocket* clientGather = new KaSocket(KA_PROTOCOL_HOST, KA_PORT_CONSOLE);
  if (clientGather->flag() != 1) perror("client: can't create error");
  KaDataInput* inGather = new KaDataInput(clientGather, KA_MSG_CAPACITY);
  KaDataOutput* outGather = new KaDataOutput(clientGather, KA_MSG_CAPACITY);

  printf("start: User\n");
  fflush(stdout);

  char buffer[KA_COMMAND_LINE_MAX + 1];
  int count = 1;
  int done = 0;
  while (done == 0) {
    printf("\npuma: %d> ", count);
    fflush(stdout);
    int bufferlen = GetLine(stdin, buffer, sizeof(buffer));
    if (bufferlen < 0) {
      // The end of the input ends the session as "exit" would.
      strcpy(buffer, "exit");
      bufferlen = 4;
    }
    if (bufferlen > 0) {
      if (strncmp(buffer, "exit", 4) == 0) {
        int action = KA_ACTION_EXIT;
        int packed = outGather->writeInt(&action, 1);
        if (outGather->flush(KA_MSG_CONSOLE_ACTION) != packed) printf("write error\n");
        done = 1;
      }
      sendLine(outServo, buffer, bufferlen);
      count++;
    }
    util->microBlock(2000);
  }

  delete inServo;
  delete outServo;
  clientServo->close();
  delete clientServo;
  delete inGather;
  delete outGather;
  clientGather->close();
  delete clientGather;
  delete util;
  return 0;
}

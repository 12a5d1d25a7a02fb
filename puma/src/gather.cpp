// gather: the logger. Listens for the console on port 5200, connects to the
// control program's gather channel on port 5300, and records each recording
// the control program announces into a MAT-file matrix "A", one sample per
// row, asking for the samples one at a time. The console's exit action ends
// it. It takes no arguments.

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "KaMatlab.h"
#include "network/KaDataInput.h"
#include "network/KaDataOutput.h"
#include "network/KaProtocol.h"
#include "network/KaServerSocket.h"
#include "network/KaSocket.h"

namespace {

// One sample of a recording.
struct GatherMesg {
  float data[KA_GATHER_SAMPLE_FLOATS];
};

// A connection the loop waits on. A connection with no socket, or whose peer
// has gone and left nothing complete behind, is no longer watched: it can
// deliver no more messages.
struct Channel {
  KaDataInput* in;
  int fd;
  int live;
  int check;    // the last wait reported something on it
  int hangup;   // ... and that was the peer going away
  int partial;  // part of a message has waited for the rest this many looks
};

void watch(Channel& c, KaSocket* socket, KaDataInput* in) {
  c.in = in;
  c.fd = socket ? socket->socketFD() : -1;
  c.live = socket && socket->flag() == 1 && c.fd >= 0;
  c.check = c.hangup = c.partial = 0;
}

// Polls the channel's reader: the payload size of a message, or -1.
int nextMessage(Channel& c) {
  if (!c.live) return -1;
  int n = c.in->ready();
  if (c.check) {
    c.check = 0;
    if (n >= 0)
      c.partial = 0;
    else if (c.hangup)
      c.live = 0;
    else
      c.partial = c.in->Peek() > 0 ? c.partial + 1 : 0;
  }
  return n;
}

// Sleeps until a watched connection has something. A connection holding part
// of a message would wake poll() at once again and again, so it is looked at
// after 1 ms instead, then after 2, 4, ... up to 64 ms while the rest stays
// away (the rest of a message normally follows within microseconds).
void waitForInput(Channel* channels, int count) {
  struct pollfd fds[2];
  int timeout = -1;
  for (int i = 0; i < count; i++) {
    const Channel& c = channels[i];
    fds[i].fd = c.live ? c.fd : -1;
    fds[i].events = POLLRDHUP;
    fds[i].revents = 0;
    if (c.partial) {
      int wait = c.partial > 7 ? 64 : 1 << (c.partial - 1);
      if (timeout < 0 || wait < timeout) timeout = wait;
    } else {
      fds[i].events |= POLLIN;
    }
  }
  if (::poll(fds, count, timeout) < 0 && errno != EINTR) perror("gather: poll() error");
  for (int i = 0; i < count; i++) {
    Channel& c = channels[i];
    if (!c.live) continue;
    c.hangup = (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    c.check = c.partial || fds[i].revents != 0;
  }
}

void request(KaDataOutput* outServo) { outServo->flush(KA_MSG_GATHER_SAMPLE); }

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);

  KaServerSocket* serverUser = new KaServerSocket(KA_PORT_CONSOLE);
  if (serverUser->flag() != 1) perror("server: can't create serverUser error");
  KaSocket* clientUser = serverUser->accept();
  KaDataInput* inUser = new KaDataInput(clientUser, KA_MSG_CAPACITY);
  KaDataOutput* outUser = new KaDataOutput(clientUser, KA_MSG_CAPACITY);

  KaSocket* clientServo = new KaSocket(KA_PROTOCOL_HOST, KA_PORT_GATHER);
  if (clientServo->flag() != 1) perror("client: can't create error");
  KaDataInput* inServo = new KaDataInput(clientServo, KA_MSG_CAPACITY);
  KaDataOutput* outServo = new KaDataOutput(clientServo, KA_MSG_CAPACITY);

  char filename[KA_GATHER_FILENAME_MAX];
  filename[0] = 0;
  // The samples of a recording, column after column as the MAT-file holds
  // them: value j of sample i at samples[j * numTotal + i].
  float* samples = nullptr;
  int numTotal = 0;
  int count = 0;
  int flag = 0;
  KaMatlab* matlab = new KaMatlab;
  int done = 0;
  printf("start: Gather\n");

  Channel channels[2];
  Channel& user = channels[0];
  Channel& servo = channels[1];
  watch(user, clientUser, inUser);
  watch(servo, clientServo, inServo);

  while (done == 0) {
    int got = 0;
    int action = 0;
    int n = nextMessage(user);
    if (n >= 0) {
      got = 1;
      if (inUser->type() != KA_MSG_CONSOLE_ACTION) {
        printf("unknown type\n");
      } else {
        inUser->readInt(&action, 1);
        if (action == KA_ACTION_EXIT) {
          done = 1;
          matlab->end();
          delete[] samples;
          samples = nullptr;
          flag = 0;
        } else {
          printf("unknown action\n");
        }
      }
    }

    n = nextMessage(servo);
    if (n >= 0) {
      got = 1;
      if (inServo->type() == KA_MSG_GATHER_ACTION) {
        inServo->readInt(&action, 1);
        if (action == KA_ACTION_GATHER_START) {
          inServo->readInt(&numTotal, 1);
          count = 0;
          delete[] samples;
          samples = nullptr;
          // The name is the rest of the payload up to its zero byte.
          char name[KA_MSG_CAPACITY + 1];
          int nameBytes = n - 8 > 0 ? n - 8 : 0;
          inServo->readChar(name, nameBytes);
          name[nameBytes] = 0;
          if (strlen(name) >= sizeof(filename)) {
            printf("error: output file name longer than %d characters\n",
                   static_cast<int>(sizeof(filename)) - 1);
            matlab->end();
            flag = 0;
          } else {
            strcpy(filename, name);
            flag = matlab->start(filename);
          }
          if (flag == 1) {
            if (numTotal <= 0) {
              printf("error: no samples to gather (%d)\n", numTotal);
              matlab->end();
              flag = 0;
            } else {
              samples = new (std::nothrow) float[static_cast<size_t>(numTotal) * KA_GATHER_SAMPLE_FLOATS];
              if (!samples) {
                printf("error: can't hold %d samples\n", numTotal);
                matlab->end();
                flag = 0;
              } else {
                printf("\n\n<%s>: is the output file!\n\n", filename);
                request(outServo);
              }
            }
          }
        } else {
          printf("unknown action\n");
        }
      } else if (inServo->type() == KA_MSG_GATHER_SAMPLE) {
        if (flag != 1) {
          printf("error: file not open\n");
        } else {
          GatherMesg mesg;
          inServo->readFloat(mesg.data, KA_GATHER_SAMPLE_FLOATS);
          for (int j = 0; j < KA_GATHER_SAMPLE_FLOATS; j++) samples[static_cast<size_t>(j) * numTotal + count] = mesg.data[j];
          count++;
          if (count < numTotal) {
            request(outServo);
          } else {
            matlab->save("A", KA_MATLAB_FLOAT, samples, numTotal, KA_GATHER_SAMPLE_FLOATS);
            matlab->end();
            delete[] samples;
            samples = nullptr;
            flag = 0;
            printf("\n\n(%d) data are saved in <%s>\n\n", count, filename);
            action = KA_ACTION_GATHER_SAVED;
            int packed = outServo->writeInt(&action, 1);
            if (outServo->flush(KA_MSG_GATHER_ACTION) != packed) printf("write error\n");
          }
        }
      } else {
        printf("unknown type\n");
      }
    }

    if (done == 0 && got == 0) waitForInput(channels, 2);
  }

  delete inServo;
  delete outServo;
  clientServo->close();
  delete clientServo;
  delete inUser;
  delete outUser;
  serverUser->close();
  delete serverUser;
  delete matlab;
  delete[] samples;
  return 0;
}

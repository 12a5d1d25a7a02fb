#include "driver/KaEncoderPC7166.h"

#include "platform/KaPortIO.h"

namespace {
const int CHANNELS = 2;
const int BITS = 24;
const unsigned long CARD_BASE = 0x300;
const unsigned long CARD_PORTS = 255;

unsigned long dataPort(int channel) { return CARD_BASE + 2 * channel; }
unsigned long controlPort(int channel) { return CARD_BASE + 1 + 2 * channel; }

// Control-port commands.
const unsigned char MASTER_RESET = 0x20;
const unsigned char INPUT_SETUP = 0x68;       // counting inputs enabled
const unsigned char QUADRATURE_X4 = 0xC3;
const unsigned char RESET_COUNTER = 0x04;
const unsigned char RESET_POINTER = 0x01;     // byte pointer to the low byte
const unsigned char LATCH_COUNTER = 0x02;     // counter -> output latch
const unsigned char LOAD_PRESET = 0x08;       // preset register -> counter
}  // namespace

KaEncoderPC7166::KaEncoderPC7166(const float* distPerBit, const int* countOffset)
    : KaEncoderIntf(CHANNELS, BITS), distPerBit_(new float[CHANNELS]), countOffset_(new int[CHANNELS]) {
  for (int i = 0; i < CHANNELS; i++) {
    distPerBit_[i] = distPerBit ? distPerBit[i] : 0.0f;
    countOffset_[i] = countOffset ? countOffset[i] : 0;
  }
  if (kaIoPrivilege() != 1) return;
  if (kaMapDeviceIo(CARD_PORTS, CARD_BASE) == KA_MAP_DEVICE_FAILED) return;
  flag_ = 1;
}

KaEncoderPC7166::~KaEncoderPC7166() {
  delete[] distPerBit_;
  delete[] countOffset_;
}

int KaEncoderPC7166::zero() { return valuesPreset(countOffset_); }

int KaEncoderPC7166::valuesPreset(const int* counts) {
  static const unsigned char setup[] = {MASTER_RESET, INPUT_SETUP, QUADRATURE_X4, RESET_COUNTER, RESET_POINTER};
  for (int ch = 0; ch < channelCount(); ch++) {
    for (unsigned char command : setup) kaOut8(controlPort(ch), command);
    unsigned count = (unsigned)counts[ch];
    kaOut8(dataPort(ch), (unsigned char)(count & 0xFF));
    kaOut8(dataPort(ch), (unsigned char)((count >> 8) & 0xFF));
    kaOut8(dataPort(ch), (unsigned char)((count >> 16) & 0xFF));
    kaOut8(controlPort(ch), LOAD_PRESET);
  }
  return 1;
}

float KaEncoderPC7166::channelValue(int channel) {
  assert(channel>=0 && channel < channelCount());
  kaOut8(controlPort(channel), LATCH_COUNTER);
  kaOut8(controlPort(channel), RESET_POINTER);
  int b0 = kaIn8(dataPort(channel));
  int b1 = kaIn8(dataPort(channel));
  int b2 = kaIn8(dataPort(channel));
  int raw = b0 + 256 * b1 + 65536 * b2;
  return BitsToDist(channel, raw - countOffset_[channel]);
}

float KaEncoderPC7166::BitsToDist(int channel, int bits) {
  assert(channel>=0 && channel < channelCount());
  return bits * distPerBit_[channel];
}

int KaEncoderPC7166::DistToBits(int channel, float d) {
  assert(channel>=0 && channel < channelCount());
  if (distPerBit_[channel] == 0.0f) return 0;
  return (int)(d / distPerBit_[channel]);
}

/*
 * Simulates the ports through which three sensors are sampled and read. A rising edge of bit 3 in
 * a sensor's select nibble converts one signal to a 10-bit sample, which the data ports then
 * return in pieces. Selects sample nothing until their group's control port has received a byte
 * with bit 7 set.
 */
#include "sim/KaSimZebraPorts.h"

#include <math.h>

namespace {
int convert(double volts) {
  // Inverted scale of 102.4 codes per volt: 0 V gives 512, +5 V gives 0, and -5 V gives 1024,
  // limited to 1023.
  double s = floor(512.0 - volts * 102.4 + 0.5);
  if (s < 0.0) return 0;
  if (s > 1023.0) return 1023;
  return (int)s;
}
}  // namespace

KaSimZebraPorts::KaSimZebraPorts()
    : sensors_(), sample_{512, 512, 512}, configured_(), selectA_(0), selectB_(0) {}

void KaSimZebraPorts::connect(int sensorNum, KaSimZebraSensor* sensor) { sensors_[sensorNum] = sensor; }

int KaSimZebraPorts::bits(int sensorNum) const { return sensors_[sensorNum] ? sample_[sensorNum] : 0x3FF; }

void KaSimZebraPorts::select(int sensorNum, int nibble, int previous) {
  bool rising = (nibble & 0x8) && !(previous & 0x8);
  if (!rising || sensors_[sensorNum] == nullptr) return;
  // The signal number arrives inverted: nibble 0xF selects signal 0 and 0xA signal 5. Numbers 6
  // and 7 have no signal and give mid-scale.
  int signal = ~nibble & 0x7;
  sample_[sensorNum] = signal <= 5 ? convert(sensors_[sensorNum]->signal(signal)) : 512;
}

unsigned char KaSimZebraPorts::in8(unsigned short port) {
  switch (port - KA_SIM_ZEBRA_BASE) {
    case 0:
      return (unsigned char)(bits(0) & 0xFF);
    case 1:
      // Sensor 2 has no ports of its own: its low six bits travel here and its high four at offset
      // 5.
      return (unsigned char)(((bits(0) >> 8) & 0x03) | ((bits(2) & 0x3F) << 2));
    case 2:
      return selectA_;
    case 4:
      return (unsigned char)(bits(1) & 0xFF);
    case 5:
      return (unsigned char)(((bits(1) >> 8) & 0x03) | (((bits(2) >> 6) & 0x0F) << 2) | 0xC0);
    case 6:
      return selectB_;
    default:
      return 0xFF;  // control registers cannot be read back
  }
}

void KaSimZebraPorts::out8(unsigned short port, unsigned char value) {
  switch (port - KA_SIM_ZEBRA_BASE) {
    case 2: {
      unsigned char previous = selectA_;
      // Latched even before configuration, so a strobe bit already high must drop and rise again
      // to take a sample.
      selectA_ = value;
      if (!configured_[0]) return;
      select(0, value & 0x0F, previous & 0x0F);
      select(2, value >> 4, previous >> 4);
      break;
    }
    case 6: {
      unsigned char previous = selectB_;
      selectB_ = value;
      if (configured_[1]) select(1, value & 0x0F, previous & 0x0F);
      break;
    }
    case 3:
      if (value & 0x80) configured_[0] = true;
      break;
    case 7:
      if (value & 0x80) configured_[1] = true;
      break;
    default:
      break;  // data ports are inputs
  }
}

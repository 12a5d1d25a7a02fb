#ifndef KA_ATI_SENSOR_INFO_H
#define KA_ATI_SENSOR_INFO_H

#include <stddef.h>

// The ATI controller's sensor-information record: its 148-word reply to the
// read-sensor-information command, laid out in memory exactly as the words
// arrive (a 32-bit field is two words, low half first).
struct KaATISensorInfo {
  unsigned short cmd_rc;
  unsigned short mode;
  int calibration[6][8];
  short bias[8];  // the controller's own; the driver's offsets are bias_
  short Mm[8];
  short Bm[8];
  short Mb[8];
  short Bb[8];
  unsigned short numGages;
  unsigned short countsPerForce;   // per ten units of force
  unsigned short countsPerTorque;  // per ten units of torque
  unsigned short maxForce;
  unsigned short maxTorque;
  unsigned short maxTemperature;
  unsigned short minTemperature;
  unsigned short units;
  unsigned short serialNumber;
  unsigned short reserved;
};

static_assert(sizeof(KaATISensorInfo) == 296, "the record is 148 words");
static_assert(offsetof(KaATISensorInfo, bias) == 196, "record layout");
static_assert(offsetof(KaATISensorInfo, numGages) == 276, "record layout");
static_assert(offsetof(KaATISensorInfo, serialNumber) == 292, "record layout");

#endif

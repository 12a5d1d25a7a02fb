#ifndef KA_FORCE_SENSOR_ATI_H
#define KA_FORCE_SENSOR_ATI_H

#include "driver/KaATISensorInfo.h"
#include "driver/KaForceSensorIntf.h"

// An ATI force/torque transducer read through its ISA controller card at
// ports 0x280 (address), 0x282 (data, auto-incrementing) and 0x284 (status).
//
// The constructor reads the sensor-information record, derives the scales from
// its counts per force and torque, and zeroes in software: the load at
// construction is the zero of every later reading (bias_ is subtracted).
// The sensor is read only as a whole (value() returns 0).
//
// Waits are bounded. A command the card does not complete within
// KA_ATI_COMMAND_POLLS status reads fails (SendCommand returns 0); values()
// gives up after KA_ATI_SAMPLE_POLLS polls of the data-ready word, returning 0
// with the caller's array unchanged.
//
// When the sensor information cannot be read the record is all zeros (so are
// the scales, forceMax() and torqueMax()) and flag() is 0. Without I/O
// privilege or the port mapping flag() is 0 and no port is touched.
class KaForceSensorATI : public KaForceSensorIntf {
public:
  enum {
    KA_ATI_COMMAND_POLLS = 100000,  // about 0.1 s of status reads on the ISA bus
    KA_ATI_SAMPLE_POLLS = 1000      // about 2 ms of data-ready polls
  };

  KaForceSensorATI();
  ~KaForceSensorATI() override;

  // One sample, six values in N and N·m, bias_ subtracted. 1, or 0 when the
  // card flags no new sample in time (v unchanged).
  int values(float* v) override;
  float forceMax() override;   // maxForce of the record
  float torqueMax() override;  // maxTorque of the record

  // Runs one command: 1 when the card completes it with a non-zero reply.
  int SendCommand(unsigned short* command, int count);
  // Reads count words from card address 0 on.
  void ReceiveCommand(unsigned short* buffer, int count);
  // Fills the record; 1 on success, 0 when the command failed (record untouched).
  int ReadSensorInfo();
  // Prints the record on standard output.
  void display();

private:
  KaForceSensorATI(const KaForceSensorATI&) = delete;
  KaForceSensorATI& operator=(const KaForceSensorATI&) = delete;

  KaATISensorInfo info_;
  float forceScale_;   // force units per count, channels 0..2
  float torqueScale_;  // torque units per count, channels 3..5
};

#endif

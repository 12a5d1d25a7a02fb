#ifndef KA_IP_BOARD_STG_H
#define KA_IP_BOARD_STG_H

#include <memory>

#include "driver/KaArmSensors.h"
#include "driver/KaIPBoardIntf.h"
#include "matrix/KaVector.h"

class KaSTGBoard;
class Filter;

// The arm interface of a PUMA 560 driven through one ServoToGo board (see
// KaSTGBoard), with the force sensor and accelerometer chosen by their ids.
//
// Ids: the arm must be present and the base absent; otherwise construction
// prints "Error: invalid baseID = <base> && armID = <arm>" and flag() is 0.
// A sensor that cannot be built or zeroed is dropped (its id becomes
// KA_EMPTY_ID and flag() is 0) while the other sensor is still built and the
// arm stays usable (armUsable() 1). Without the board (no I/O privilege, its
// ports not mapped, no board answering at 0x2A0) nothing is built and
// armUsable() is 0.
//
// Positions are joint angles in radians relative to the pose of the last
// zero() (or of board power-up: the counters are never preset at
// construction). Velocities come from a filtered differentiator with a
// 16 Hz corner (see Filter), started from the pose at construction and
// restarted from angle 0 by zero(). powerOn and powerOff do nothing and return 1:
// the amplifiers are enabled outside this board. thermostat,
// calibrationCheck, calibrationSet and the base operations are not provided:
// they print a NOT IMPLEMENTED line with a bell and return 0.
//
// Destruction sets every DAC to 0 V before it releases the board, so no
// torque stays commanded.
class KaIPBoardSTG : public KaIPBoardIntf {
public:
  KaIPBoardSTG(int servoRate, int armID, int gripperID, int fsID, int accelID, int baseID);

  int flag() override;
  int zero() override;
  int powerOn() override;
  int powerOff() override;
  int thermostat() override;
  int calibrationCheck() override;
  int calibrationSet() override;
  int jointForce(float* tau) override;
  int jointForceArm(float* tau) override;
  int jointForceBase(float* tau) override;
  int gripperForce(float* f) override;
  int jointPosition(float* q) override;
  int jointPositionArm(float* q) override;
  int jointPositionBase(float* q) override;
  int gripperPosition(float* g) override;
  int jointVelocity(float* q, float* dq) override;
  int jointVelocityArm(float* q, float* dq) override;
  int jointVelocityBase(float* q, float* dq) override;
  int gripperVelocity(float* g, float* dg) override;
  int handOpen() override;
  int handClose() override;
  KaForceSensorIntf* forceSensor() override;
  int forceSensor(float* f) override;
  int forceSensorZero() override;
  KaAccelSensorIntf* accelSensor() override;
  int accelSensor(float* a) override;
  int accelSensorZero() override;
  ServoToGo* GetBoard() override;
  ~KaIPBoardSTG() override;
  int armUsable() const override;
  const char* armFailure() const override;
  int jointTorqueFullScale(float* limit) const override;
  virtual int jointForceBase(float* a, float* b);

  // Builds the board adapter, the velocity filter and the sensors; 1 when
  // every present part works. Called by the constructor.
  int Initialize();

private:
  KaIPBoardSTG(const KaIPBoardSTG&) = delete;
  KaIPBoardSTG& operator=(const KaIPBoardSTG&) = delete;

  // A new velocity filter starting from the six positions `start` (null:
  // all 0), replacing any previous one; 1 when it is ready.
  int NewVelocityFilter(const float* start = 0);

  std::unique_ptr<KaSTGBoard> boardSTG_;
  KaArmSensors sensors_;
  int flag_;
  const float tick_;
  int armID_;
  int gripperID_;
  int baseID_;
  std::unique_ptr<Filter> filter_qdArm;
  float qOld_[6];
  float dqOld_[6];
  // The velocity filter's input and output, made at construction so that no
  // servo tick allocates; each arm interface has its own.
  KaVector qIn_;
  KaVector qdOut_;
};

#endif

#ifndef KA_IP_BOARD_TRC_H
#define KA_IP_BOARD_TRC_H

#include <memory>

#include "driver/KaArmSensors.h"
#include "driver/KaIPBoardIntf.h"

class KaTRCBoard;
class KaEncoderIntf;

// The arm interface of a PUMA 560 driven through the TRC interface card
// (see KaTRCBoard), with the force sensor and accelerometer chosen by their
// ids. A gripper or a base id makes it open the PC7166 counter card as a
// second encoder; their operations then report success without moving or
// reading anything.
//
// Ids: the arm must be present; otherwise construction prints
// "Error: invalid armID = <arm>" and flag() is 0. A sensor or second encoder
// that cannot be built is dropped (its id becomes KA_EMPTY_ID) and flag() is
// 0, while the other parts are still built and the arm is still zeroed and
// usable. Without a working TRC card every part is absent.
//
// Construction ends with zero(): on a card that is not yet calibrated the
// encoder counters are loaded with their offsets and the card is marked
// calibrated, so that the present pose reads as angle 0; on a calibrated card
// the counts are kept and the angles continue from the previous run.
//
// Velocities: the bilinear discretisation of 100 s / (s + 100), one step per
// jointVelocity call, starting from the positions read at construction.
// Torques: amplifier volts = motor-side torque * motorScale_, limited to
// +-10 V by the DAC driver.
//
// Destruction sets the analog outputs to 0 V and switches arm power off
// before it releases the drivers, so no torque stays commanded.
class KaIPBoardTRC : public KaIPBoardIntf {
public:
  KaIPBoardTRC(int servoRate, int armID, int gripperID, int fsID, int accelID, int baseID);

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
  ~KaIPBoardTRC() override;
  // 1 while the TRC card drives the arm; a missing sensor or second encoder
  // leaves it 1.
  int armUsable() const override;
  const char* armFailure() const override;
  int jointTorqueFullScale(float* limit) const override;

  // One step of the filtered differentiator over n joints: dq from q, the
  // previous positions qOld and the previous velocities dqOld, which are
  // then advanced to q and dq. Returns 1.
  int VelocityFilter(int n, float* qOld, float* q, float* dqOld, float* dq);

  // Initialisation steps, run by the constructor.
  int Initialize();
  int InitializeArm();
  int InitializeGripper();
  int InitializeBase();

private:
  KaIPBoardTRC(const KaIPBoardTRC&) = delete;
  KaIPBoardTRC& operator=(const KaIPBoardTRC&) = delete;

  int flag_;
  const float tick_;
  int armID_;
  int gripperID_;
  int baseID_;
  float motorScale_[6];
  float gearRatio_[6];
  float jointPositionAtNest_[6];
  std::unique_ptr<KaTRCBoard> boardTRC_;
  std::unique_ptr<KaEncoderIntf> encoder2_;
  KaArmSensors sensors_;
  float qOld_[6];
  float dqOld_[6];
};

#endif

#ifndef KA_SIM_ZEBRA_SENSOR_H
#define KA_SIM_ZEBRA_SENSOR_H

// A simulated Zebra six-axis transducer: six analog gauge signals, in volts,
// related to the load by the sensor's calibration matrix C (row r: output r,
// Fx..Mz; column c: signal c), load = C * signals.
//
// setLoad() gives the load (N, N·m) and the transducer produces the signals
// that its calibration maps back to that load; setSignals() sets them
// directly. The calibration defaults to the one the standard sensors ship
// with.
class KaSimZebraSensor {
public:
  KaSimZebraSensor();

  void setCalibration(const double calibration[6][6]);
  // 1 when the load maps to signals (the calibration is invertible), else 0.
  int setLoad(const float load[6]);
  void setSignals(const double volts[6]);
  double signal(int i) const { return signals_[i]; }

private:
  double calibration_[6][6];
  double signals_[6];
};

#endif

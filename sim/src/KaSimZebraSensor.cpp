/*
 * Holds six signal voltages, either set directly or solved from a load so that the calibration
 * matrix times the signals gives that load.
 */
#include "sim/KaSimZebraSensor.h"

#include <math.h>

namespace {
const double kStandard[6][6] = {{-1.7784, -1.0971, 3.8723, 26.2445, 0.7026, -27.9429},
                                {-0.5493, -31.726, 1.3351, 16.3219, 1.1705, 15.4353},
                                {-16.6844, 0.9761, -21.4195, 1.4956, -20.8422, 0.3404},
                                {0.0047, -0.4421, -0.4749, 0.2526, 0.4806, 0.2106},
                                {0.4534, -0.022, -0.2898, -0.2785, -0.2582, 0.3539},
                                {-0.0041, -0.4082, -0.0283, -0.3738, -0.0224, -0.3718}};
}

KaSimZebraSensor::KaSimZebraSensor() : signals_() { setCalibration(kStandard); }

// Signals already stored are not recomputed; a load has to be set again to match the new matrix.
void KaSimZebraSensor::setCalibration(const double calibration[6][6]) {
  for (int r = 0; r < 6; r++)
    for (int c = 0; c < 6; c++) calibration_[r][c] = calibration[r][c];
}

void KaSimZebraSensor::setSignals(const double volts[6]) {
  for (int i = 0; i < 6; i++) signals_[i] = volts[i];
}

// Returns 0 for a matrix that is singular to within the pivot limit, and then leaves the old
// signals untouched, since they are written only after elimination.
int KaSimZebraSensor::setLoad(const float load[6]) {
  // Solve C * s = load by elimination with partial pivoting.
  double a[6][7];
  for (int r = 0; r < 6; r++) {
    for (int c = 0; c < 6; c++) a[r][c] = calibration_[r][c];
    a[r][6] = load[r];
  }
  for (int k = 0; k < 6; k++) {
    // The largest remaining entry of the column becomes the pivot, which avoids dividing by zero
    // and limits rounding error.
    int p = k;
    for (int r = k + 1; r < 6; r++)
      if (fabs(a[r][k]) > fabs(a[p][k])) p = r;
    if (fabs(a[p][k]) < 1e-12) return 0;
    // Column 6 holds the load and must move with its row.
    for (int c = 0; c < 7; c++) {
      double t = a[k][c];
      a[k][c] = a[p][c];
      a[p][c] = t;
    }
    for (int r = k + 1; r < 6; r++) {
      double f = a[r][k] / a[k][k];
      for (int c = k; c < 7; c++) a[r][c] -= f * a[k][c];
    }
  }
  // Back substitution from the last unknown up: each row uses only the signals already solved
  // below it.
  for (int k = 5; k >= 0; k--) {
    double s = a[k][6];
    for (int c = k + 1; c < 6; c++) s -= a[k][c] * signals_[c];
    signals_[k] = s / a[k][k];
  }
  return 1;
}

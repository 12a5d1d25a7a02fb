#ifndef KA_JR3_READING_H
#define KA_JR3_READING_H

// One six-axis reading of a JR3 sensor input, returned by value: elements 0 to
// 5 are Fx, Fy, Fz, Mx, My, Mz (or the six accelerations, or their time
// derivatives) in the units of the input's full scales. Elements 6 and 7 are
// not read from the sensor and hold 0.0.
struct KaJr3Reading {
  float data_[8];

  float& operator[](int i) { return data_[i]; }
  float operator[](int i) const { return data_[i]; }
};

#endif

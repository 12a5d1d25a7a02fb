#ifndef KA_TEST_WIRE_GOLDEN_H
#define KA_TEST_WIRE_GOLDEN_H

// Messages with the exact bytes they travel as: what every writer must send
// and what both readers (the core reader and the robot-side one) must make
// of them. One table, so the writer and the two readers cannot drift apart.

#include <ostream>
#include <string>
#include <vector>

enum WireKind { kWireChar, kWireShort, kWireInt, kWireLong, kWireFloat, kWireDouble };

// One item of a payload; every value here is exact in its kind.
struct WireItem {
  WireKind kind;
  double value;
};

struct WireGolden {
  const char* name;
  int type;      // as given to the writer
  int typeRead;  // as a reader reports it (a signed 16-bit field)
  std::vector<WireItem> items;
  std::vector<unsigned char> wire;
};

const double kWirePi = 3.14159265358979311600;  // bits 0x400921FB54442D18

inline const std::vector<WireGolden>& wireGoldens() {
  static const std::vector<WireGolden> table = {
      {"IntOne", 5, 5, {{kWireInt, 1}}, {0x00, 0x08, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01}},
      {"EmptyMessage", 3, 3, {}, {0x00, 0x04, 0x00, 0x03}},
      {"FloatOne", 0, 0, {{kWireFloat, 1.0}}, {0x00, 0x08, 0x00, 0x00, 0x3F, 0x80, 0x00, 0x00}},
      {"DoubleOneLowWordFirst",
       0,
       0,
       {{kWireDouble, 1.0}},
       {0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0xF0, 0x00, 0x00}},
      {"DoublePiLowWordFirst",
       0,
       0,
       {{kWireDouble, kWirePi}},
       {0x00, 0x0C, 0x00, 0x00, 0x54, 0x44, 0x2D, 0x18, 0x40, 0x09, 0x21, 0xFB}},
      {"ShortsAndCharsBackToBack",
       0x0102,
       0x0102,
       {{kWireShort, -2}, {kWireShort, 0x1234}, {kWireChar, 'A'}, {kWireChar, 'b'}},
       {0x00, 0x0A, 0x01, 0x02, 0xFF, 0xFE, 0x12, 0x34, 0x41, 0x62}},
      {"LongTravelsAs32Bits",
       1,
       1,
       {{kWireLong, -1}, {kWireLong, 0x01020304}},
       {0x00, 0x0C, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04}},
      {"TypeAboveTheSignedRangeReadsNegative", 0xFFFE, -2, {{kWireChar, -5}}, {0x00, 0x05, 0xFF, 0xFE, 0xFB}},
  };
  return table;
}

inline std::string wireGoldenName(const WireGolden& g) { return g.name; }
inline void PrintTo(const WireGolden& g, std::ostream* os) { *os << g.name; }

// Reads one item of the golden's kind through any reader or message object
// with the usual six read calls, as a double to compare with item.value.
template <class Source>
double readWireItem(Source& in, WireKind kind) {
  switch (kind) {
    case kWireChar: {
      char v = 0;
      in.readChar(&v, 1);
      return v;
    }
    case kWireShort: {
      short v = 0;
      in.readShort(&v, 1);
      return v;
    }
    case kWireInt: {
      int v = 0;
      in.readInt(&v, 1);
      return v;
    }
    case kWireLong: {
      long v = 0;
      in.readLong(&v, 1);
      return static_cast<double>(v);
    }
    case kWireFloat: {
      float v = 0;
      in.readFloat(&v, 1);
      return v;
    }
    default: {
      double v = 0;
      in.readDouble(&v, 1);
      return v;
    }
  }
}

#endif

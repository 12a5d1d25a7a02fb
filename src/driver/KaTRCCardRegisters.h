#ifndef KA_TRC_CARD_REGISTERS_H
#define KA_TRC_CARD_REGISTERS_H

// Register map of the TRC interface card, the one home of its port numbers
// and bits for the drivers that share the card (KaDACTRC, KaADCTRC,
// KaEncoderTRC, KaTRCBoard). Private to the drivers; every value is the
// card's register map.
//
// The simulated TRC card keeps its own names and numbers for these registers
// on purpose: a wrong port or bit here then shows up as a disagreement with an
// independent model of the card, instead of being copied into it.
namespace KaTRCCard {

// The card answers in one window of 64 ports.
constexpr unsigned long kBase = 0x200;
constexpr unsigned long kPortCount = 64;

// Status input (16-bit read).
constexpr unsigned long kStatusPort = 0x20C;
constexpr int kStatusAdcBusy = 0x0040;      // the converter is still converting
constexpr int kStatusThermostats = 0x3F00;  // one over-temperature bit per joint 1..6
constexpr int kStatusCalibrated = 0x4000;   // calibrated, once kOutCalibrationSet was written

// Joint encoder counters, 16 bits each, channel ch at base + 2 * ch.
constexpr unsigned long kCounterPort = 0x210;  // read the count
constexpr unsigned long kPresetPort = 0x220;   // write a count to load
constexpr int kEncoderChannels = 6;
constexpr int kEncoderBits = 16;

// Analog inputs: a read of the start port starts a conversion of the channel
// the multiplexer selects; the result is one byte, 0..255 for 0..5 V.
constexpr unsigned long kAdcResultPort = 0x21C;
constexpr unsigned long kAdcStartPort = 0x21E;
constexpr unsigned long kAdcMuxPort = 0x22C;
constexpr int kAdcChannels = 8;
constexpr int kAdcBits = 8;
constexpr double kAdcVoltsPerCode = 0.0196078431372549;  // 5 V / 255

// Discrete outputs (16-bit write only: the drivers keep a shadow).
constexpr unsigned long kDiscreteOutPort = 0x22E;
constexpr int kOutArmPower = 0x0001;
constexpr int kOutHandClose = 0x0002;
constexpr int kOutHandOpen = 0x0004;
constexpr int kOutCalibrationSet = 0x0040;
constexpr int kOutAdcReset = 0x4000;  // pulsed low, then high, to reset the converter

// Analog outputs, 12-bit codes, channel ch at base + 2 * ch. The outputs
// invert: code 0 is +10 V, 0xFFF is -10 V, 204.75 codes per volt around the
// middle code 2047.5.
constexpr unsigned long kDacPort = 0x230;
constexpr int kDacChannels = 8;
constexpr int kDacBits = 12;
constexpr float kDacFullScaleVolts = 10.0f;
constexpr double kDacCodesPerVolt = 204.75;
constexpr double kDacZeroVoltsCode = 2047.5;

}  // namespace KaTRCCard

#endif

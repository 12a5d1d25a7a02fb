#ifndef KA_WIRE_FORMAT_H
#define KA_WIRE_FORMAT_H

// The framing every reader and writer of messages shares; private to the
// message layer (not installed, not part of any class's interface).
//
// One message, every field big-endian:
//   bytes 0-1  size of the whole message, these 4 header bytes included,
//              read back as a signed 16-bit value
//   bytes 2-3  type code, chosen by the channel
//   bytes 4-   payload: items back to back, no padding, no count
// Items of 2 and 4 bytes travel big-endian (a float as its IEEE-754 bits);
// an 8-byte item travels as two big-endian 32-bit words, the low-order word
// first, whatever the byte order of the host.

#include <stdint.h>
#include <string.h>

// Bytes of the header in front of every payload.
const int KA_WIRE_HEADER = 4;
// The largest message a size field can announce (signed 16 bits).
const int KA_WIRE_MAX_MESSAGE = 32767;

inline void kaWirePutBig16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

inline void kaWirePutBig32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

inline uint16_t kaWireGetBig16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t kaWireGetBig32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Writes the 4-byte header: the low 16 bits of size, then of type.
inline void kaWirePutHeader(unsigned char* p, int size, int type) {
  kaWirePutBig16(p, static_cast<uint16_t>(size));
  kaWirePutBig16(p + 2, static_cast<uint16_t>(type));
}

// The size field of a header, signed: below KA_WIRE_HEADER means the stream
// cannot be framed from here.
inline short kaWireSize(const unsigned char* p) { return static_cast<short>(kaWireGetBig16(p)); }

// The type field of a header, signed as the readers report it.
inline short kaWireType(const unsigned char* p) { return static_cast<short>(kaWireGetBig16(p + 2)); }

// Encodes one item of itemSize bytes (1, 2, 4 or 8) from host memory at in
// into its wire form at out.
inline void kaWireEncodeItem(unsigned char* out, const unsigned char* in, int itemSize) {
  switch (itemSize) {
    case 1:
      out[0] = in[0];
      break;
    case 2: {
      uint16_t v;
      memcpy(&v, in, 2);
      kaWirePutBig16(out, v);
      break;
    }
    case 4: {
      uint32_t v;
      memcpy(&v, in, 4);
      kaWirePutBig32(out, v);
      break;
    }
    default: {
      // The integer value of the bit pattern does not depend on the host's
      // byte order, so low word first holds on either kind of host.
      uint64_t v;
      memcpy(&v, in, 8);
      kaWirePutBig32(out, static_cast<uint32_t>(v));
      kaWirePutBig32(out + 4, static_cast<uint32_t>(v >> 32));
      break;
    }
  }
}

// Decodes one item of itemSize bytes (1, 2, 4 or 8) from its wire form at in
// into host memory at out.
inline void kaWireDecodeItem(unsigned char* out, const unsigned char* in, int itemSize) {
  switch (itemSize) {
    case 1:
      out[0] = in[0];
      break;
    case 2: {
      uint16_t v = kaWireGetBig16(in);
      memcpy(out, &v, 2);
      break;
    }
    case 4: {
      uint32_t v = kaWireGetBig32(in);
      memcpy(out, &v, 4);
      break;
    }
    default: {
      uint64_t v =
          static_cast<uint64_t>(kaWireGetBig32(in)) | (static_cast<uint64_t>(kaWireGetBig32(in + 4)) << 32);
      memcpy(out, &v, 8);
      break;
    }
  }
}

#endif

#ifndef KA_CMSG_H
#define KA_CMSG_H

#include "network/AMsg.h"

// A message with its own KA_CMSG_SIZE (250) bytes, header included, so at
// most 246 bytes of payload. A new one is empty (header only, type 0); each
// write appends at the position and keeps the header's size field current,
// so GetRawMsg always yields a message ready to send as it stands.
//
// Copies are independent messages with their own bytes.
class CMsg : public AMsg {
public:
  CMsg();
  CMsg(const CMsg& other);
  CMsg& operator=(const CMsg& other);

  // Copies a whole message (header first) into the own bytes. A size below
  // 4 or above KA_CMSG_SIZE leaves an empty message and returns 0.
  int SetMsg(const char* szMsg, int size) override;

  // Empties the message: header only, type 0, not refused.
  void Clear();

private:
  char m_locBuf[KA_CMSG_SIZE];
};

#endif

#ifndef KA_CMAPPED_MSG_H
#define KA_CMAPPED_MSG_H

#include "network/AMsg.h"

// A message that views bytes owned by someone else, typically the receive
// buffer of the robot-side reader (kaPuma::KaDataInput::GetMsg). It never
// copies or frees them: it is valid only as long as the owner keeps those
// bytes unchanged (for the reader, until its next message header arrives).
//
// Copying a CMappedMsg copies its fields: the copy views the same bytes with
// its own position. Writes may change items in place but never grow the
// message.
class CMappedMsg : public AMsg {
public:
  CMappedMsg();  // views nothing
  CMappedMsg(const CMappedMsg&) = default;
  CMappedMsg& operator=(const CMappedMsg&) = default;

  // Views size bytes at szMsg (header first). A null pointer or a size
  // below 4 leaves it viewing nothing and returns 0.
  int SetMsg(const char* szMsg, int size) override;
};

#endif

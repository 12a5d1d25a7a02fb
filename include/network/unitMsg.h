#ifndef KA_UNIT_MSG_H
#define KA_UNIT_MSG_H

// The message-class family: the base AMsg with the message fields and the
// item readers and writers, CMsg (a message with its own 250 bytes) and
// CMappedMsg (a message viewing bytes owned by someone else).
#include "network/AMsg.h"
#include "network/CMappedMsg.h"
#include "network/CMsg.h"

#endif

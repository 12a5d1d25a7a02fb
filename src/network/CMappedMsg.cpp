#include "network/CMappedMsg.h"

CMappedMsg::CMappedMsg() : AMsg() { m_fBuffer = false; }

int CMappedMsg::SetMsg(const char* szMsg, int size) {
  if (szMsg == nullptr || size < 4) {
    m_szBuf = nullptr;
    m_bufferSize = 0;
    m_mesgType = 0;
    m_fRefused = false;
    InitByteCounter();
    return 0;
  }
  // The view may write items in place, as a message of its own would.
  Map(const_cast<char*>(szMsg), size);
  return 1;
}

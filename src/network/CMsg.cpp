#include "network/CMsg.h"

#include <stdint.h>
#include <string.h>

#include "KaWireFormat.h"

CMsg::CMsg() : AMsg() {
  m_fBuffer = true;
  Clear();
}

CMsg::CMsg(const CMsg& other) : AMsg(other) {
  // The copy's fields must point at its own bytes, never at other's.
  memcpy(m_locBuf, other.m_locBuf, sizeof(m_locBuf));
  m_szBuf = m_locBuf;
}

CMsg& CMsg::operator=(const CMsg& other) {
  if (this != &other) {
    AMsg::operator=(other);
    memcpy(m_locBuf, other.m_locBuf, sizeof(m_locBuf));
    m_szBuf = m_locBuf;
  }
  return *this;
}

void CMsg::Clear() {
  memset(m_locBuf, 0, sizeof(m_locBuf));
  kaWirePutHeader(reinterpret_cast<unsigned char*>(m_locBuf), KA_WIRE_HEADER, 0);
  Map(m_locBuf, KA_WIRE_HEADER);
}

int CMsg::SetMsg(const char* szMsg, int size) {
  if (szMsg == nullptr || size < KA_WIRE_HEADER || size > KA_CMSG_SIZE) {
    Clear();
    return 0;
  }
  memset(m_locBuf, 0, sizeof(m_locBuf));
  memcpy(m_locBuf, szMsg, size);
  // The size field says what this message holds, whatever the copied one said.
  kaWirePutBig16(reinterpret_cast<unsigned char*>(m_locBuf), static_cast<uint16_t>(size));
  Map(m_locBuf, size);
  return 1;
}

#include "KaArmViewNames.h"

#include <string.h>

#include "runtime/KaTelemetryReader.h"

namespace {

int wellFormed(const char* name) {
  int len = 0;
  for (; len < KA_TELEMETRY_NAME_BYTES && name[len]; len++) {
    const char c = name[len];
    const int alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const int digit = c >= '0' && c <= '9';
    if (!alpha && !(digit && len > 0)) return 0;
  }
  return len > 0 && len < KA_TELEMETRY_NAME_BYTES;
}

}  // namespace

KaArmViewNames::KaArmViewNames() : reader_(nullptr) {}

void KaArmViewNames::close() { reader_ = nullptr; }

int KaArmViewNames::open(const char* name, KaTelemetryReader& reader) {
  close();
  // The reader reads its own object, never through the name; a name that
  // leads elsewhere by now means the names shown would not be the run's.
  if (!name || !reader.isOpen() || reader.replaced()) return 0;
  reader_ = &reader;
  return 1;
}

int KaArmViewNames::names(uint32_t seq, std::vector<std::string>& out) {
  if (!reader_ || (seq & 1u)) return 0;
  char raw[KA_TELEMETRY_USER_SIGNALS][KA_TELEMETRY_NAME_BYTES];
  uint32_t at = 0;
  const int count = reader_->names(raw, &at);
  if (count < 0 || at != seq) return 0;
  std::vector<std::string> names;
  for (int i = 0; i < count; i++)
    names.push_back(wellFormed(raw[i]) ? std::string(raw[i], strnlen(raw[i], KA_TELEMETRY_NAME_BYTES))
                                       : std::string());
  out.swap(names);
  return 1;
}

#ifndef KA_TEST_SUPPORT_TELEMETRY_HEADER_VIEW_H
#define KA_TEST_SUPPORT_TELEMETRY_HEADER_VIEW_H

// The header of a telemetry ring mapped read-only on its own, for what the
// ring reader does not hand out (the stop reason). Mapped while the ring's
// name exists, it stays readable after the writer has gone. And the check
// of the sample a run ends its ring with. Header only.

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/KaTelemetryLayout.h"

class TelemetryHeaderView {
public:
  ~TelemetryHeaderView() {
    if (header_) munmap(const_cast<KaTelemetryHeader*>(header_), sizeof(KaTelemetryHeader));
  }
  // 1 once mapped.
  int map(const std::string& name) {
    if (header_) return 1;
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return 0;
    void* p = mmap(nullptr, sizeof(KaTelemetryHeader), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return 0;
    header_ = static_cast<const KaTelemetryHeader*>(p);
    return 1;
  }
  // The reason the run ended; "" while it runs or when not mapped.
  std::string stopReason() const {
    if (!header_ || __atomic_load_n(&header_->state, __ATOMIC_ACQUIRE) != KA_TELEMETRY_ENDED) return "";
    return std::string(header_->stopReason, strnlen(header_->stopReason, sizeof(header_->stopReason)));
  }

private:
  const KaTelemetryHeader* header_ = nullptr;
};

// The arm as the run's last sample leaves it: stopped, the power off, no
// torque on any joint.
inline void expectArmLeftSafe(const KaTelemetrySample& s) {
  EXPECT_TRUE(s.status & KA_TELEMETRY_STOPPED);
  EXPECT_FALSE(s.status & KA_TELEMETRY_POWER);
  for (int i = 0; i < 6; i++) EXPECT_EQ(s.tau[i], 0.0f) << "joint " << i + 1;
}

#endif

#pragma once

// The computer's power status, one implementation per operating system. The computer
// counts as on battery only when mains power is known to be off; an unknown status does
// not hold the checks back.

#include <filesystem>
#include <memory>

namespace quorvix::engine {

class PowerStatus {
 public:
  virtual ~PowerStatus() = default;
  virtual bool on_battery() = 0;
};

// Linux: the supplies of type "Mains" under /sys/class/power_supply. On battery when there
// is at least one and every one reads "online" as 0; none, or one that cannot be read as
// 0 or 1, is unknown.
class SysfsPowerStatus : public PowerStatus {
 public:
  explicit SysfsPowerStatus(std::filesystem::path root = "/sys/class/power_supply")
      : root_(std::move(root)) {}
  bool on_battery() override;

 private:
  std::filesystem::path root_;
};

// The operating system's power status.
std::shared_ptr<PowerStatus> system_power_status();

}  // namespace quorvix::engine

#include "engine/upkeep/power.h"

#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace quorvix::engine {
namespace {

namespace fs = std::filesystem;

// The file's first line without its line end; none when it cannot be read.
std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

bool SysfsPowerStatus::on_battery() {
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  bool mains_seen = false;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& supply = it->path();
    if (first_line(supply / "type") != "Mains") continue;
    // Mains on, or a status that does not read: not on battery.
    if (first_line(supply / "online") != "0") return false;
    mains_seen = true;
  }
  return mains_seen && !ec;
}

std::shared_ptr<PowerStatus> system_power_status() { return std::make_shared<SysfsPowerStatus>(); }

}  // namespace quorvix::engine

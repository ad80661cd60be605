/*
 * Builds small imitations of the system's power supply folder and checks what SysfsPowerStatus
 * reads from them. The answer is "on battery" only when a mains supply says it is off and none
 * says it is on; whatever is missing or unreadable counts as not on battery.
 */
#include "engine/upkeep/power.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testing/temp_folder.h"

namespace quorvix::engine {
namespace {

namespace fs = std::filesystem;

TEST(SysfsPowerStatus, OnBatteryOnlyWhenMainsIsKnownOff) {
  struct Supply {
    const char* type;
    const char* online;  // null: no such file
  };
  struct Case {
    const char* what;
    std::map<std::string, Supply> supplies;
    bool on_battery;
  } cases[] = {
      {"mains on", {{"AC", {"Mains", "1\n"}}, {"BAT0", {"Battery", nullptr}}}, false},
      {"mains off", {{"AC", {"Mains", "0\n"}}, {"BAT0", {"Battery", nullptr}}}, true},
      {"one of two mains on", {{"AC0", {"Mains", "0"}}, {"AC1", {"Mains", "1"}}}, false},
      {"no mains supply: unknown", {{"BAT0", {"Battery", nullptr}}}, false},
      {"mains status unreadable", {{"AC", {"Mains", nullptr}}}, false},
      {"mains status not a number", {{"AC", {"Mains", "x"}}}, false},
      {"a USB supply is not mains", {{"usb", {"USB", "0"}}}, false},
      {"nothing at all", {}, false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so supplies of an earlier one cannot leak in.
    quorvix::testing::TempFolder tmp;
    for (const auto& [name, supply] : c.supplies) {
      fs::create_directories(tmp / name);
      std::ofstream(tmp / name / "type") << supply.type << '\n';
      // The values come with and without a final newline, and both must be read.
      if (supply.online != nullptr) std::ofstream(tmp / name / "online") << supply.online;
    }
    EXPECT_EQ(SysfsPowerStatus(tmp.path()).on_battery(), c.on_battery) << c.what;
  }
  EXPECT_FALSE(SysfsPowerStatus("/nonexistent/power_supply").on_battery());
}

}  // namespace
}  // namespace quorvix::engine

#pragma once

// Start with the computer: an XDG autostart entry that launches the program with "--quiet".

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace quorvix::desktop {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<bool, std::string> enabled() = 0;
  virtual std::expected<void, std::string> disable() = 0;
};

// "<config>/autostart/Quorvix.desktop", written with a temporary file and a rename.
class XdgAutostart : public Autostart {
 public:
  XdgAutostart(std::filesystem::path config_dir, std::filesystem::path program)
      : config_dir_(std::move(config_dir)), program_(std::move(program)) {}
  std::expected<void, std::string> enable() override;
  std::expected<bool, std::string> enabled() override;
  std::expected<void, std::string> disable() override;

  std::filesystem::path entry_file() const;

 private:
  std::filesystem::path config_dir_;
  std::filesystem::path program_;
};

// The entry's Exec= value: the program quoted and escaped as desktop entries want it,
// then " --quiet".
std::string autostart_exec_value(const std::filesystem::path& program);

// $XDG_CONFIG_HOME/…, else ~/.config, for this process and /proc/self/exe.
std::shared_ptr<Autostart> system_autostart();

}  // namespace quorvix::desktop

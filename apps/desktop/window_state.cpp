#include "apps/desktop/window_state.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

namespace quorvix::desktop {

using nlohmann::json;

std::optional<WindowState> load_window_state(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / kWindowStateFile, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const json value = json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto width = value.find("width"), height = value.find("height");
  if (width == value.end() || height == value.end() || !width->is_number_integer() ||
      !height->is_number_integer()) {
    return std::nullopt;
  }
  WindowState state{width->get<int>(), height->get<int>(), {}, {}, false};
  if (state.width <= 0 || state.height <= 0 || state.width > 100'000 || state.height > 100'000) {
    return std::nullopt;
  }
  const auto x = value.find("x"), y = value.find("y");
  if (x != value.end() && y != value.end() && x->is_number_integer() && y->is_number_integer()) {
    state.x = x->get<int>();
    state.y = y->get<int>();
  }
  const auto maximized = value.find("maximized");
  state.maximized = maximized != value.end() && maximized->is_boolean() && maximized->get<bool>();
  return state;
}

void save_window_state(const std::filesystem::path& data_dir, const WindowState& state) {
  json value{{"width", state.width}, {"height", state.height}, {"maximized", state.maximized}};
  if (state.x && state.y) {
    value["x"] = *state.x;
    value["y"] = *state.y;
  }
  const auto path = data_dir / kWindowStateFile;
  auto temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << value.dump();
    if (!out) {
      spdlog::warn("window: the window's state could not be written");
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) spdlog::warn("window: the window's state could not be kept: {}", ec.message());
}

}  // namespace quorvix::desktop

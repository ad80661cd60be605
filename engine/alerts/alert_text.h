#pragma once

// The title and body a person reads for one alert event.

#include <string>

#include <nlohmann/json.hpp>

namespace quorvix::engine {

struct AlertText {
  std::string title;
  std::string body;
  bool operator==(const AlertText&) const = default;
};

// Plain texts for the page; Markup escapes & < > in every value put into the templates,
// since the desktop notice reads its texts as markup and store names may hold them.
enum class AlertTextForm { Plain, Markup };

// Both texts empty for a value that is not an object or an event of an unknown type.
AlertText alert_text(const nlohmann::json& event, AlertTextForm form = AlertTextForm::Plain);

// "&amp;", "&lt;" and "&gt;" in place of & < >.
std::string escape_markup(std::string_view text);

}  // namespace quorvix::engine

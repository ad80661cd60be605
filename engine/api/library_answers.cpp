/*
 * Builds the JSON of the idea sheet and of the found apps from records the caller has already
 * loaded.
 */
#include "engine/api/library_answers.h"

#include "engine/api/answers.h"

namespace quorvix::engine::api {

using nlohmann::json;

json idea_sheet_json(const db::CountryKeywords& sheet) {
  json rows = json::array();
  for (const db::CountryKeyword& row : sheet.rows)
    rows.push_back(sorted(nlohmann::ordered_json(row)));
  json meet = json::array();
  for (const db::MetApp& met : sheet.meet) meet.push_back(sorted(nlohmann::ordered_json(met)));
  return json{{"product", product_json(sheet.product)},
              {"rows", std::move(rows)},
              {"meet", std::move(meet)}};
}

json found_apps_json(std::span<const core::AppInfo> infos, std::span<const db::App> apps,
                     const std::set<std::int64_t>& mine) {
  json out = json::array();
  // The two spans are paired by index, so entry i of both must be the same app. The loop ends with
  // the shorter one: three infos and two apps give two rows.
  for (std::size_t i = 0; i < infos.size() && i < apps.size(); ++i) {
    auto text = core::app_info_to_json(infos[i]);
    // A record that cannot be written (text that is not UTF-8) is shown without its details.
    json info = text ? json::parse(*text, nullptr, false) : json(nullptr);
    // Parsing runs with exceptions off, so unreadable text comes back as a discarded value, which
    // has no valid JSON form and is replaced by null.
    if (info.is_discarded()) info = nullptr;
    out.push_back(
        json{{"app", apps[i]}, {"info", std::move(info)}, {"mine", mine.contains(apps[i].id)}});
  }
  return out;
}

}  // namespace quorvix::engine::api

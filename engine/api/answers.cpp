/*
 * Turns database records, the country table and the settings into the JSON that requests answer.
 * Records whose keys are spelled out here are written straight into plain nlohmann::json, while
 * those with their own conversion to ordered_json pass through sorted, so both ways end with the
 * same key order. The product builders nest: library_json calls product_json, which calls
 * rival_json. The functions keep no state and leave their arguments unchanged.
 */
#include "engine/api/answers.h"

#include <cmath>

#include "core/countries.h"
#include "core/norm.h"
#include "engine/api/helpers.h"

namespace quorvix::engine::api {

using nlohmann::json;

// The two JSON types differ in their objects: ordered_json keeps the order of insertion and plain
// json sorts by key, so copying key by key does the sorting. It recurses because inner objects
// need the same: {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}. Lists keep their
// order.
json sorted(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, item] : value.items()) out[key] = sorted(item);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& item : value) out.push_back(sorted(item));
    return out;
  }
  // Scalars keep their JSON kind (an integer stays an integer, a float a float).
  switch (value.type()) {
    case json::value_t::null:
      return nullptr;
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::number_integer:
      return value.get<std::int64_t>();
    // Read apart from signed integers so that a value above the int64 maximum comes through
    // unchanged.
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case json::value_t::number_float:
      return value.get<double>();
    // Binary and discarded values, which JSON text cannot express, become null.
    default:
      return nullptr;
  }
}

// product_json nests this same form, so a key changed here changes in the product and library
// answers as well.
json rival_json(const db::Rival& rival) {
  json out = json::object();
  out["id"] = rival.id;
  out["productId"] = rival.product_id;
  out["name"] = rival.name;
  out["ios"] = or_null(rival.ios);
  out["play"] = or_null(rival.play);
  return out;
}

json product_json(const db::Product& p) {
  json platforms = json::array();
  for (core::Platform platform : p.platforms) platforms.push_back(platform_json(platform));
  json rivals = json::array();
  for (const db::Rival& rival : p.rivals) rivals.push_back(rival_json(rival));
  json out = json::object();
  out["id"] = p.id;
  out["kind"] = p.kind;
  out["name"] = p.name;
  out["tagline"] = p.tagline;
  out["note"] = p.note;
  out["ios"] = or_null(p.ios);
  out["play"] = or_null(p.play);
  out["folderId"] = or_null(p.folder_id);
  out["paused"] = p.paused;
  out["colour"] = p.colour;
  out["countries"] = p.countries;
  out["platforms"] = std::move(platforms);
  out["rivals"] = std::move(rivals);
  out["keywords"] = p.keywords;
  out["createdAt"] = p.created_at;
  return out;
}

json library_json(const db::Library& library) {
  json products = json::array();
  for (const db::Product& p : library.products) products.push_back(product_json(p));
  json folders = json::array();
  for (const db::Folder& f : library.folders)
    folders.push_back(json{{"id", f.id}, {"name", f.name}});
  return json{{"products", std::move(products)}, {"folders", std::move(folders)}};
}

json undo_entries_json(std::span<const db::UndoEntry> entries) {
  // Starting from json::array() makes an empty span answer [] and not null, which a default json
  // would give.
  json out = json::array();
  for (const db::UndoEntry& e : entries) {
    out.push_back(json{{"id", e.id}, {"at", e.at}, {"label", e.label}, {"by", e.by}});
  }
  return out;
}

json country_status_json(std::span<const db::CountryStatus> lines) {
  json out = json::array();
  // The key names come from the record's own conversion to ordered_json, so a field renamed there
  // changes the answer with no edit here.
  for (const db::CountryStatus& line : lines) out.push_back(sorted(nlohmann::ordered_json(line)));
  return out;
}

json countries_json() {
  json out = json::array();
  for (const core::Country& c : core::all_countries())
    out.push_back(sorted(nlohmann::ordered_json(c)));
  return out;
}

json settings_answer(const Settings& settings) { return sorted(settings_json(settings)); }

json failed_checks_json(std::span<const db::FailedCheck> checks) {
  json out = json::array();
  for (const db::FailedCheck& c : checks) {
    out.push_back(json{{"queryId", c.query_id},
                       {"text", c.text},
                       {"country", c.country},
                       {"at", c.at},
                       {"reason", c.reason},
                       {"hasOld", c.has_old}});
  }
  return out;
}

json product_summaries_json(std::span<const db::ProductSummary> rows) {
  json out = json::array();
  for (const db::ProductSummary& s : rows) {
    out.push_back(json{{"productId", s.product_id},
                       {"keywords", s.keywords},
                       {"countries", s.countries},
                       {"first", s.first},
                       {"top", s.top},
                       {"ranked", s.ranked},
                       {"out", s.out},
                       {"waiting", s.waiting}});
  }
  return out;
}

}  // namespace quorvix::engine::api

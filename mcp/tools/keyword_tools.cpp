/*
 * Answers the tools that read apps, the overview, keywords and rank history, changing nothing.
 * list_apps needs only the library; the others send requests and reshape the answers into plainly
 * named members. get_overview and list_keywords have two paths: when the call holds an
 * EngineCaller they shape the engine's records directly, otherwise they shape its JSON answer.
 * Both paths must give the same members, so the shaping helpers come in pairs that have to be
 * changed together. keyword_history uses the JSON requests alone.
 */
#include "mcp/tools/keyword_tools.h"

#include <algorithm>

#include "core/try.h"
#include "core/unicode.h"
#include "db/views/keyword_table.h"
#include "engine/api/keyword_rows.h"
#include "engine/api/overview.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

// Applies to each list of the overview by itself. Rows past it are left out, and the answer does
// not say so.
constexpr std::size_t kOverviewRows = 50;
constexpr std::size_t kFirstApps = 5;
// Counts the user's own app together with the competitors.
constexpr std::size_t kHistoryApps = 6;

json product_name(const json& library, const json& id) {
  for (const json& product : list_member(library, "products")) {
    // The integer test keeps two missing ids from matching: both would read as null and compare
    // equal, giving a move the name of the wrong app.
    if (member(product, "id") == id && id.is_number_integer()) return member(product, "name");
  }
  return nullptr;
}

json overview_moves(const json& library, const json& rows) {
  json out = json::array();
  for (const json& row : rows) {
    if (out.size() == kOverviewRows) break;
    out.push_back({{"keyword", member(row, "text")},
                   {"app", product_name(library, member(row, "productId"))},
                   {"country", member(row, "country")},
                   {"before", member(row, "before")},
                   {"now", member(row, "now")}});
  }
  return out;
}

// The same lists from the report's records, for calls that reach the engine.
json overview_moves(const json& library, const std::vector<db::KeywordMove>& moves) {
  json out = json::array();
  for (const db::KeywordMove& move : moves) {
    if (out.size() == kOverviewRows) break;
    // An empty rank becomes null here, so a reader sees the same as from the JSON rows.
    out.push_back({{"keyword", move.text},
                   {"app", product_name(library, move.product_id)},
                   {"country", move.country},
                   {"before", move.rank_before ? json(*move.rank_before) : json()},
                   {"now", move.rank_now ? json(*move.rank_now) : json()}});
  }
  return out;
}

// The engine-side twin of the JSON built at the end of get_overview. The member names have to stay
// the same in both, or the answer would depend on how the call was made.
json overview_result(const engine::api::OverviewReport& report, std::int64_t days,
                     const json& library) {
  json competitors = json::array();
  for (const db::RivalChange& change : report.rivals) {
    if (competitors.size() == kOverviewRows) break;
    competitors.push_back({{"app", change.app.name}, {"what", change.text}, {"day", change.day}});
  }
  return json{{"days", days},
              {"entered_top_10", overview_moves(library, report.entered)},
              {"up", overview_moves(library, report.up)},
              {"down", overview_moves(library, report.down)},
              {"left_top_10", overview_moves(library, report.left_top)},
              {"left_the_results", overview_moves(library, report.gone)},
              {"competitors", std::move(competitors)}};
}

// Turns the row's tag ids into names through the answer's own "tags" list. An id with no match
// gives null, not a gap, so the result is as long as the row's list and readers must test for
// text.
json tag_names(const json& row, const json& answer) {
  json tags = json::array();
  for (const json& id : list_member(row, "tags")) {
    json name;
    for (const json& tag : list_member(answer, "tags")) {
      if (member(tag, "id") == id) {
        name = member(tag, "name");
        break;
      }
    }
    tags.push_back(std::move(name));
  }
  return tags;
}

// The JSON-side twin of the overload for db::KeywordRow below; a member added to one belongs in
// the other. The tags come in ready made, since the row alone holds only their ids.
json keyword_row_json(const json& row, const json& answer, json tags) {
  json first = json::array();
  const json& apps = member(answer, "apps");
  for (const json& id : list_member(row, "top")) {
    if (first.size() == kFirstApps) break;
    // The "apps" object is keyed by the id written as text, so the number 42 is looked up as "42".
    // An app not found there gives null and still takes one of the five places.
    first.push_back(member(member(apps, id.dump()), "name"));
  }
  return {{"keyword", member(row, "text")},
          {"means", member(row, "translation")},
          {"popularity", known_value(member(row, "popularity"))},
          {"difficulty", member(member(row, "difficulty"), "value")},
          {"rank", shown_rank(member(row, "rank"))},
          {"change", member(row, "change")},
          {"results", member(row, "total")},
          {"tags", std::move(tags)},
          {"note", member(row, "note")},
          {"added_by", member(row, "addedBy")},
          {"first_apps", std::move(first)}};
}

// Shared by list_keywords and keyword_history, so that the same arguments lead both to the same
// rows.
json keywords_args(const json& product, const std::string& country, const std::string& device) {
  return {{"product", member(product, "id")}, {"country", country}, {"platform", device}};
}

// The same shaping from the kept table's rows, for calls that reach the engine.
const std::string* tag_name(const db::KeywordTable& table, std::int64_t id) {
  // The returned pointer leads into table.tags and is good only as long as the table is; nullptr
  // means that no tag has this id.
  for (const db::Tag& tag : table.tags) {
    if (tag.id == id) return &tag.name;
  }
  return nullptr;
}

json tag_names(const db::KeywordRow& row, const db::KeywordTable& table) {
  json tags = json::array();
  for (std::int64_t id : row.tags) {
    const std::string* name = tag_name(table, id);
    tags.push_back(name != nullptr ? json(*name) : json());
  }
  return tags;
}

// Tests whether there is a value, not what it is: an optional holding 0 gives 0, and only an empty
// one gives null.
json or_null(const auto& value) { return value ? json(*value) : json(); }

json keyword_row_json(const db::KeywordRow& row, const db::KeywordTable& table) {
  json first = json::array();
  for (std::int64_t id : row.top) {
    if (first.size() == kFirstApps) break;
    auto app = table.apps.find(id);
    first.push_back(app != table.apps.end() ? json(app->second.name) : json());
  }
  // The same rule as known_value on the JSON side: a popularity in any other state is shown as
  // null, whatever number it carries.
  const bool known = row.popularity.state == db::PopularityState::Known;
  return {{"keyword", row.text},
          {"means", or_null(row.translation)},
          {"popularity", known ? json(row.popularity.value) : json()},
          {"difficulty", row.difficulty ? json(row.difficulty->value) : json()},
          {"rank", shown_rank(json(row.rank))},
          {"change", or_null(row.change)},
          {"results", or_null(row.total)},
          {"tags", tag_names(row, table)},
          {"note", row.note},
          {"added_by", row.added_by},
          {"first_apps", std::move(first)}};
}

// Filters first, pages second and shapes last. The row numbers stand in for the rows until the
// page is cut: if rows 0 and 2 carry the tag, `kept` is [0, 2], and offset 1 with limit 1 leaves
// [2], which is then replaced by row 2 in shaped form. The page's total therefore counts the
// matching rows, not the whole table.
json keyword_page(const db::KeywordTable& table, const json& args,
                  const std::optional<std::string>& tag) {
  json kept = json::array();
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    if (tag && std::ranges::none_of(table.rows[i].tags, [&](std::int64_t id) {
          const std::string* name = tag_name(table, id);
          // Only A to Z are compared without case: "Work" finds "work", but "É" does not find "é".
          // A tag id without a name never matches.
          return name != nullptr && same_ascii_letters(*name, *tag);
        })) {
      continue;
    }
    kept.push_back(i);
  }
  json page = page_rows(args, kept);
  for (json& index : page["rows"]) {
    index = keyword_row_json(table.rows[index.get<std::size_t>()], table);
  }
  return page;
}

// A place of 0 means the app was looked for and not found, so it becomes words. Everything else,
// null included, passes unchanged and stays distinct from that.
json day_rank(const json& point) {
  if (point.is_number_integer() && point == 0) return "not in the results";
  return point;
}

}  // namespace

// Null when the product has no app on that store, so the member is still there in the answer. The
// store's "key" is shown as "store_id".
json store_app_json(const json& app) {
  if (!app.is_object()) return nullptr;
  return {{"name", member(app, "name")},
          {"developer", member(app, "developer")},
          {"category", member(app, "category")},
          {"store_id", member(app, "key")}};
}

json app_json(const json& product) {
  const json& kind = member(product, "kind");
  // The default for every kind other than the two tested below, a missing one included.
  std::string shown = "app";
  if (kind == "unreleased") shown = "not released yet";
  if (kind == "idea") shown = "idea";
  json competitors = json::array();
  for (const json& rival : list_member(product, "rivals")) {
    competitors.push_back({{"id", member(rival, "id")},
                           {"name", member(rival, "name")},
                           {"app_store", store_app_json(member(rival, "ios"))}});
  }
  return {{"id", member(product, "id")},
          {"name", member(product, "name")},
          {"about", member(product, "tagline")},
          {"kind", shown},
          {"app_store", store_app_json(member(product, "ios"))},
          {"google_play", store_app_json(member(product, "play"))},
          {"countries", member(product, "countries")},
          {"keywords", member(product, "keywords")},
          {"paused", member(product, "paused")},
          {"competitors", std::move(competitors)}};
}

ToolResult list_apps(const EngineCall&, const json&, const json& library) {
  json apps = json::array();
  for (const json& product : list_member(library, "products")) apps.push_back(app_json(product));
  return json{{"apps", std::move(apps)}};
}

// "app" is passed on as given, without tool_app, so a missing one reaches the request as null.
// `days` is 7 when not given and is then held within bounds: 0 becomes 1 and 1000 becomes 365.
ToolResult get_overview(const EngineCall& call, const json& args, const json& library) {
  const std::int64_t days = days_within(args, 7, 1, 365);
  json asked = {{"product", member(args, "app")}, {"days", days}};
  // Through the engine the report's records are shaped as they are: its JSON answer holds
  // every move with its line, of which the tool shows fifty per list and no line.
  if (const auto* engine = call.target<EngineCaller>()) {
    auto report = engine::api::overview_report(engine->engine, engine->caller, asked);
    // Puts the engine's error into the "{code}: {message}" form that the JSON path reports, so
    // both fail with the same kind of text.
    if (!report) return std::unexpected(tool_error_text(report.error()));
    return overview_result(*report, days, library);
  }
  QUORVIX_TRY_LET(answer, call("overview", std::move(asked)));
  json competitors = json::array();
  for (const json& row : list_member(answer, "rivals")) {
    if (competitors.size() == kOverviewRows) break;
    competitors.push_back({{"app", member(member(row, "app"), "name")},
                           {"what", member(row, "text")},
                           {"day", member(row, "day")}});
  }
  // The request's own names differ from those shown: "leftTop" becomes "left_top_10" and "gone"
  // becomes "left_the_results".
  return json{{"days", days},
              {"entered_top_10", overview_moves(library, list_member(answer, "entered"))},
              {"up", overview_moves(library, list_member(answer, "up"))},
              {"down", overview_moves(library, list_member(answer, "down"))},
              {"left_top_10", overview_moves(library, list_member(answer, "leftTop"))},
              {"left_the_results", overview_moves(library, list_member(answer, "gone"))},
              {"competitors", std::move(competitors)}};
}

ToolResult list_keywords(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const std::string country = tool_country(args, product);
  json asked = keywords_args(product, country, tool_device(args));
  const std::optional<std::string> tag = tool_text_opt(args, "tag");
  // Through the engine, the kept table's rows are read as they are: the written answer of
  // thousands of keywords costs far more to read back than the page costs to shape.
  if (const auto* engine = call.target<EngineCaller>()) {
    auto table = engine::api::keyword_rows(engine->engine, engine->caller, asked);
    if (!table) return std::unexpected(tool_error_text(table.error()));
    // The first * opens the expected, the second follows the pointer inside it. `table` has to
    // stay alive until the page is shaped, because the rows and tag names are read out of it in
    // place.
    json page = keyword_page(**table, args, tag);
    page["country"] = country;
    return page;
  }
  QUORVIX_TRY_LET(answer, call("keywords", std::move(asked)));
  // Only the rows of the page are shaped: a product may track thousands of keywords.
  const json& all = list_member(answer, "rows");
  json kept = json::array();
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Tag names are looked up for every row only when a tag was asked for; without one the test
    // ends at `tag`. The is_string check skips the nulls that tag_names leaves for unknown ids.
    if (tag && std::ranges::none_of(tag_names(all[i], answer), [&](const json& name) {
          return name.is_string() && same_ascii_letters(name.get_ref<const std::string&>(), *tag);
        })) {
      continue;
    }
    kept.push_back(i);
  }
  json page = page_rows(args, kept);
  // Overwrites each row number with the shaped row. `row` refers into `answer`, not into the page,
  // so the assignment cannot disturb what it reads.
  for (json& index : page["rows"]) {
    const json& row = all[index.get<std::size_t>()];
    index = keyword_row_json(row, answer, tag_names(row, answer));
  }
  page["country"] = country;
  return page;
}

// Takes two requests: the first finds the tracked row of the keyword in this country and on this
// device, and the second asks for the history by that row's "queryId". A keyword that is not
// tracked there has no such id and ends the tool before the second request.
ToolResult keyword_history(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const std::string country = tool_country(args, product);
  QUORVIX_TRY_LET(answer, call("keywords", keywords_args(product, country, tool_device(args))));
  QUORVIX_TRY_LET(keyword, tool_text(args, "keyword"));
  // Both sides are lower-cased with unicode_lower, so unlike the tag filter this also matches
  // letters beyond A to Z. The first matching row is taken.
  const std::string wanted = core::unicode_lower(keyword);
  const json* tracked = nullptr;
  for (const json& row : list_member(answer, "rows")) {
    const json& text = member(row, "text");
    if (text.is_string() && core::unicode_lower(text.get<std::string>()) == wanted) {
      tracked = &row;
      break;
    }
  }
  if (tracked == nullptr) return std::unexpected("Not tracked: " + keyword);

  json apps = json::array();
  // Collects App Store ids until there are six. An owner without an iOS app is passed over and
  // uses up no place: with the user's own app listed, five competitors fit, and without it six do.
  // The product goes first so that competitors cannot crowd it out.
  auto take = [&](const json& owner) {
    const json& ios = member(owner, "ios");
    if (!ios.is_null() && apps.size() < kHistoryApps) apps.push_back(member(ios, "id"));
  };
  take(product);
  for (const json& rival : list_member(product, "rivals")) take(rival);

  // 90 days when not given, then held within 2 and 365, so 1 becomes 2.
  const std::int64_t days = days_within(args, 90, 2, 365);
  QUORVIX_TRY_LET(history, call("keyword.history", {{"query", member(*tracked, "queryId")},
                                                    {"product", member(product, "id")},
                                                    {"apps", std::move(apps)},
                                                    {"days", days}}));
  json ranks = json::array();
  for (const json& series : list_member(history, "series")) {
    json points = json::array();
    // Null points are kept, not skipped, so the later ones do not move up in the list.
    for (const json& point : list_member(series, "points")) points.push_back(day_rank(point));
    ranks.push_back({{"app", member(member(series, "app"), "name")}, {"days", std::move(points)}});
  }
  json events = json::array();
  for (const json& marker : list_member(history, "markers")) {
    events.push_back({{"day", member(marker, "day")},
                      {"kind", member(marker, "kind")},
                      {"text", member(marker, "text")}});
  }
  // The keyword is shown as the tracked row spells it, which may differ in case from the argument.
  return json{{"keyword", member(*tracked, "text")}, {"country", country},
              {"from", member(history, "from")},     {"to", member(history, "to")},
              {"best", member(history, "best")},     {"first_check", member(history, "firstDay")},
              {"ranks", std::move(ranks)},           {"events", std::move(events)}};
}

}  // namespace quorvix::mcp

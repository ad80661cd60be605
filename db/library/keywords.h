#pragma once

// The keyword model: keywords by their normal form, queries (a keyword searched in one
// country on one device, shared by every product that tracks it) and tracked keywords.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "db/day.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

inline constexpr std::size_t kKeywordMaxChars = 100;

// The search one query stands for.
struct QueryInfo {
  std::string text;
  std::string country;
  core::Platform platform = core::Platform::Iphone;

  bool operator==(const QueryInfo&) const = default;
};

// What adding or copying keywords did.
struct AddedKeywords {
  std::vector<std::int64_t> tracked;  // tracked rows made, in order
  std::vector<std::string> already;   // texts as passed that were tracked already; sorted, once
  std::vector<std::int64_t> queries;  // one per text and country pair without a result today
  std::optional<std::int64_t> undo;   // absent when no tracked row was made
};

// Keys "tracked", "already", "queries", "undo" in this order; "undo" null when absent.
void to_json(nlohmann::ordered_json& j, const AddedKeywords& added);

// One checked query of a country and device, with where the given apps stand in it.
struct PlaceRow {
  std::int64_t query_id = 0;
  std::string text;
  std::int64_t total = 0;
  std::optional<std::int64_t> difficulty;
  std::vector<std::optional<std::int64_t>> places;  // 1-based, one per app asked about

  bool operator==(const PlaceRow&) const = default;
};

// The stored form of a country code: ASCII letters in lower case.
std::string country_key(std::string_view code);

// Finds or makes the keyword and the query inside the caller's transaction. Invalid when the
// normal form has no or more than 100 characters, or when the code names no country; the
// query stores the country's lower-case code.
DbResult<std::int64_t> ensure_query(Writer& w, std::string_view text, std::string_view country,
                                    core::Platform platform);

// A new query, kept among those never checked until its first answer or failure.
DbResult<std::int64_t> insert_query(Writer& w, std::int64_t keyword_id, std::string_view country,
                                    core::Platform platform);

// ensure_query in a write of its own; tracks nothing.
DbResult<std::int64_t> query_id_for(Db& db, std::string_view text, std::string_view country,
                                    core::Platform platform);

// Adds the countries to the product and tracks every text in every country, in one write
// with one undo entry for the rows made. NotFound for a missing product.
DbResult<AddedKeywords> add_tracked_keywords(Db& db, std::int64_t product_id,
                                             std::span<const std::string> texts,
                                             std::span<const std::string> countries,
                                             core::Platform platform, std::string_view added_by,
                                             std::int64_t now);

// Tracks the texts of the tracked rows in the countries, for the product and device of the
// first row. Invalid for an empty list, NotFound when a tracked id has no row.
DbResult<AddedKeywords> copy_keywords(Db& db, std::span<const std::int64_t> tracked_ids,
                                      std::span<const std::string> countries, std::string_view by,
                                      std::int64_t now);

// Deletes the tracked rows with an undo entry, and the queued searches of their queries
// that nothing tracks any more; answers the undo id.
DbResult<std::int64_t> delete_tracked(Db& db, std::span<const std::int64_t> tracked_ids,
                                      std::string_view by, std::int64_t now);

// Sets the trimmed note; an undo entry only when `by` is not "you", whose id it answers.
// NotFound for a missing row.
DbResult<std::optional<std::int64_t>> set_keyword_note(Db& db, std::int64_t tracked_id,
                                                       std::string_view note, std::string_view by,
                                                       std::int64_t now);

// The query of each tracked id in order; ids without a row are skipped.
DbResult<std::vector<std::int64_t>> tracked_query(Db& db,
                                                  std::span<const std::int64_t> tracked_ids);

// NotFound for a query id without a row.
DbResult<QueryInfo> query_info(Db& db, std::int64_t query_id);

// The App Store ids of the query's last result in store order; empty when never checked.
DbResult<std::vector<std::uint64_t>> latest_apps(Db& db, std::int64_t query_id);

DbResult<std::set<std::int64_t>> tracked_queries_of(Db& db, std::int64_t product_id);

// One tracked row with what its query searches; `norm` is the keyword's stored normal form.
struct TrackedQuery {
  std::int64_t product_id = 0;
  std::int64_t query_id = 0;
  std::string norm;
  std::string country;
  core::Platform platform = core::Platform::Iphone;

  bool operator==(const TrackedQuery&) const = default;
};

// Every product's tracked queries in one read, by product id then query id.
DbResult<std::vector<TrackedQuery>> all_tracked_queries(Db& db);

// The norms the product tracks in the country, on every device.
DbResult<std::unordered_set<std::string>> tracked_norms(Db& db, std::int64_t product_id,
                                                        std::string_view country);

// Every checked query of the country and device, in no set order.
DbResult<std::vector<PlaceRow>> latest_in_place(Db& db, std::string_view country,
                                                core::Platform platform,
                                                std::span<const std::uint64_t> app_ids);

}  // namespace quorvix::db

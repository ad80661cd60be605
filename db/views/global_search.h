#pragma once

// The program's search field: one text finds products and ideas, competitors, tracked
// keywords (by keyword or by their note), dated notes and the stored reviews of the
// products' apps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/views/keyword_table.h"

namespace quorvix::db {

struct SearchHit {
  std::string kind;  // "app", "idea", "rival", "keyword", "note" or "review"
  std::string title;
  std::string detail;
  std::optional<std::int64_t> product_id;
  std::optional<std::int64_t> id;  // the competitor, query or review
  std::optional<App> app;
  std::optional<std::string> country;  // of a keyword or a review
  std::optional<RankState> rank;       // of a keyword

  bool operator==(const SearchHit&) const = default;
};

using SearchHits = std::vector<SearchHit>;

// Keys "kind", "title", "detail", "productId", "id", "app", "country", "rank", each always
// written, null for a missing value.
void to_json(nlohmann::ordered_json& j, const SearchHit& hit);

// Only the first kSearchedChars characters (code points) of a text are searched.
inline constexpr std::size_t kSearchedChars = 200;

// At most `limit` hits of each kind, the kinds in the order above; a negative limit sets
// none. Only the first 200 characters of the text count; a longer text answers what they
// find. An empty text, also one of white space only, answers no hit without reading. The
// LIKE patterns are built from the normal form with every "%" and "_" removed, so a text
// brings no wildcard of its own; reviews are found through the full-text index, each word
// of the text as the start of a word.
DbResult<SearchHits> global_search(Db& db, std::string_view text, std::int64_t limit);

}  // namespace quorvix::db

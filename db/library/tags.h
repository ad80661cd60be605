#pragma once

// A product's tags: short names that group some of its keywords. A tag hangs on the
// keyword, so every tracked row of that keyword in the product carries it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

inline constexpr std::size_t kTagMaxChars = 40;

struct Tag {
  std::int64_t id = 0;
  std::string name;
  std::int64_t count = 0;  // keywords with the tag that the product still tracks

  bool operator==(const Tag&) const = default;
};

// Keys "id", "name", "count" in this order.
void to_json(nlohmann::ordered_json& j, const Tag& tag);

// The id of the product's tag with that name (letter case aside), made when it is new.
DbResult<std::int64_t> add_tag(Db& db, std::int64_t product_id, std::string_view name);

// Renames the tag; onto another tag's name it merges into that tag, with an undo entry.
DbResult<void> rename_tag(Db& db, std::int64_t tag_id, std::string_view name, std::int64_t now);

// Gives the keywords of one tag to another, inside the caller's transaction.
DbResult<void> merge_tag_keywords(Writer& w, std::int64_t into_tag, std::int64_t from_tag);

// Deletes the tag and its keyword rows; answers the undo id.
DbResult<std::int64_t> delete_tag(Db& db, std::int64_t tag_id, std::int64_t now);

// Puts the tag on, or takes it off, the keywords of the tracked rows; missing rows skipped.
DbResult<void> set_keyword_tag(Db& db, std::int64_t tag_id,
                               std::span<const std::int64_t> tracked_ids, bool on);

// The product's tags in case-insensitive order of their names.
DbResult<std::vector<Tag>> product_tags(Db& db, std::int64_t product_id);
DbResult<std::vector<Tag>> product_tags_in(Connection& c, std::int64_t product_id);

// Finds the tag by name (made when on and new), sets or clears it on the rows and records
// an undo entry by `by`, all in one write; answers the undo id. NotFound when off and the
// product has no such tag.
DbResult<std::int64_t> toggle_tag(Db& db, std::int64_t product_id, std::string_view name,
                                  std::span<const std::int64_t> tracked_ids, bool on,
                                  std::string_view by, std::int64_t now);

}  // namespace quorvix::db

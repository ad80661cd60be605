/*
 * Checks that keyword_table_text writes a KeywordTable byte for byte as nlohmann::json dumps the
 * same value. value_text gives the expected text and varied_table the awkward input; the test
 * compares both writers on an empty table, the varied one and a copy without apps and tags. A new
 * field is tried with awkward values only once varied_table sets it.
 */
#include "db/views/keyword_table_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvix::db {
namespace {

// The replace handler matters: the default strict one throws on the broken bytes in varied_table's
// note.
std::string value_text(const KeywordTable& table) {
  return nlohmann::json(table).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Odd ids become Ios and even ones Play, so 9 against 10 and 100 covers both.
App app(std::int64_t id, std::string name, std::optional<std::string> icon) {
  return App{id,
             id % 2 ? core::StoreKind::Ios : core::StoreKind::Play,
             std::to_string(id),
             std::move(name),
             "Maker \"M\"",
             std::move(icon),
             std::nullopt};
}

// Rows that touch every field in each of its forms: texts with quotes, backslashes,
// control bytes, non-ASCII and bytes that are not UTF-8; nulls; numbers at their ends;
// each rank and popularity state; apps named "9" and "10" (ordered as texts).
KeywordTable varied_table() {
  KeywordTable table;
  KeywordRow plain;
  plain.id = 1;
  plain.query_id = 2;
  plain.keyword_id = 3;
  plain.text = "habit tracker";
  plain.country = "us";
  plain.added_by = "you";
  table.rows.push_back(plain);

  KeywordRow full = plain;
  full.id = std::numeric_limits<std::int64_t>::max();
  full.query_id = std::numeric_limits<std::int64_t>::min();
  full.text = "caf\u00e9 \"quoted\" back\\slash\ttab\nline \x01\x1f\x7f \xF0\x9F\x98\x80";
  full.country = "de";
  full.platform = core::Platform::Ipad;
  // FF and FE never occur in UTF-8 and C3 lacks its second byte, hence three replacement
  // characters. The space after FE also ends the escape: a b right behind it would be read as
  // another hex digit.
  full.note = "bad \xFF\xFE bytes \xC3";
  full.translation = "\u65e5\u672c\u8a9e";
  full.tags = {4, 1, 9};
  full.added_by = "Assistant \u2014 desk";
  full.popularity = {PopularityState::Known, 57};
  full.difficulty = Difficulty{73, 0.1, 1e-7};
  full.rank = RankState::ranked(3, 4294967295u);
  full.change = -12;
  full.total = 0;
  full.checked_at = 1'717'156'800;
  full.source = "shared";
  full.trend = {std::nullopt, 0, 5, std::nullopt, 200};
  full.top = {10, 9, 123456789};
  full.checking = true;
  full.failure = "Timed out \u201cwaiting\u201d";
  full.suggested = Suggested{3, std::nullopt, 5, 19'873};
  table.rows.push_back(full);

  const std::vector<RankState> ranks = {RankState::not_in_results(200), RankState::failed(7),
                                        RankState::failed(std::nullopt),
                                        RankState::never_checked()};
  const std::vector<PopularityState> states = {PopularityState::None, PopularityState::NotCovered,
                                               PopularityState::Waiting, PopularityState::Known};
  // Pairs ranks[i] with states[i], so states must be at least as long as ranks. Row 10 gets
  // not_in_results(200) with None, row 13 never_checked with Known at 0.
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    KeywordRow row = plain;
    row.id = 10 + static_cast<std::int64_t>(i);
    row.rank = ranks[i];
    row.popularity = {states[i], 0};
    row.difficulty = Difficulty{0, 1e20, -2.5};
    row.change = 0;
    row.suggested = Suggested{std::nullopt, 1, std::nullopt, 0};
    table.rows.push_back(row);
  }
  // As texts these ids sort 10, 100, 9; as numbers 9, 10, 100.
  table.apps.emplace(9, app(9, "Nine \u00fc", "https://x.test/9.png"));
  table.apps.emplace(10, app(10, "Ten\\", std::nullopt));
  table.apps.emplace(100, app(100, "Hundred", std::nullopt));
  table.apps.at(100).category = "Health & Fitness";
  table.tags = {{4, "\u00e9t\u00e9", 2}, {1, "a\"b", 0}, {9, "", -1}};
  return table;
}

TEST(KeywordTableText, WritesWhatTheValueWrites) {
  const KeywordTable varied = varied_table();
  // The rows keep their app and tag ids, which now match no entry.
  KeywordTable no_apps = varied;
  no_apps.apps.clear();
  no_apps.tags.clear();
  for (const KeywordTable& table : {KeywordTable{}, varied, no_apps}) {
    EXPECT_EQ(keyword_table_text(table), value_text(table));
  }
  // Bytes that are not UTF-8 are written as U+FFFD, as a transport writes them.
  EXPECT_NE(keyword_table_text(varied).find("bad \uFFFD\uFFFD bytes \uFFFD"), std::string::npos);
}

}  // namespace
}  // namespace quorvix::db

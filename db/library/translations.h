#pragma once

// Renderings of keywords in another language (English beside a keyword of a non-English
// store), one per keyword and language, shared by every product and country.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

struct TranslationPair {
  std::string keyword;      // the keyword's text, found by its normal form
  std::string translation;  // stored trimmed
};

// Saves each pair of a stored keyword in one write, replacing text and author; answers the
// rows written. Pairs of keywords that are not stored are skipped.
DbResult<std::int64_t> save_translation(Db& db, std::span<const TranslationPair> pairs,
                                        std::string_view lang, std::string_view by);

// The countries whose App Store keywords count as English, and so need no translation.
inline constexpr std::array<std::string_view, 12> kEnglishCountries = {
    "us", "gb", "au", "ca", "ie", "nz", "sg", "za", "ng", "gh", "ke", "jm"};

// Up to `limit` texts of keywords, in id order, that are tracked in some country outside
// kEnglishCountries, in none of them, and have no "en" translation yet.
DbResult<std::vector<std::string>> untranslated_keywords(Db& db, std::int64_t limit);

// Steps the statement and answers its column 0 as text; none when no row is left.
DbResult<std::optional<std::string>> next_text(Statement& st);

}  // namespace quorvix::db

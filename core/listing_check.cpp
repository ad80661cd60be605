/*
 * Checks the texts of a store listing against fixed limits and sorts tracked keywords by whether
 * the search-indexed fields hold them. check_listing picks one store's tables, measures each
 * field, gathers repeated words for iOS only, and tests the keywords against a single joined text.
 * to_json then only serialises that finished result.
 */
#include "core/listing_check.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/norm.h"
#include "core/unicode.h"

namespace quorvix::core {

namespace {

struct FieldInfo {
  std::string_view id;
  std::size_t limit;
};

constexpr std::array kAppStoreFields = {
    FieldInfo{"name", 30},   FieldInfo{"subtitle", 30},      FieldInfo{"keywords", 100},
    FieldInfo{"promo", 170}, FieldInfo{"description", 4000}, FieldInfo{"whats_new", 4000},
};

constexpr std::array kPlayFields = {
    FieldInfo{"title", 30},
    FieldInfo{"short", 80},
    FieldInfo{"full", 4000},
    FieldInfo{"whats_new", 500},
};

// The fields that the store's search reads, in this order.
constexpr std::array<std::string_view, 3> kAppStoreIndexed = {"name", "subtitle", "keywords"};
constexpr std::array<std::string_view, 3> kPlayIndexed = {"title", "short", "full"};

// A field absent from the map reads as empty, so it still gets a row, with length 0. The view
// points into the map's string.
std::string_view text_of(const ListingFields& texts, std::string_view id) {
  const auto it = texts.find(id);
  return it == texts.end() ? std::string_view{} : std::string_view{it->second};
}

std::vector<RepeatedWord> repeated_words(const ListingFields& texts) {
  std::vector<RepeatedWord> words;  // in first-occurrence order
  for (std::string_view field : kAppStoreIndexed) {
    std::vector<std::string> seen_here;
    for (std::string& w : norm_words(text_of(texts, field))) {
      if (code_point_count(w) < 2) continue;
      // A field counts once per word, so "photo photo" in the name alone is dropped by the final
      // filter.
      if (std::find(seen_here.begin(), seen_here.end(), w) != seen_here.end()) continue;
      seen_here.push_back(w);
      auto it = std::find_if(words.begin(), words.end(),
                             [&](const RepeatedWord& r) { return r.word == w; });
      if (it == words.end()) it = words.insert(words.end(), RepeatedWord{std::move(w), {}});
      it->fields.emplace_back(field);
    }
  }
  std::erase_if(words, [](const RepeatedWord& r) { return r.fields.size() < 2; });
  return words;
}

}  // namespace

ListingCheck check_listing(StoreKind store, const ListingFields& texts,
                           std::span<const std::string> keywords) {
  const bool ios = store == StoreKind::Ios;
  const std::span<const FieldInfo> fields =
      ios ? std::span<const FieldInfo>(kAppStoreFields) : std::span<const FieldInfo>(kPlayFields);
  ListingCheck check;
  for (const FieldInfo& f : fields) {
    // Only a length above the limit is over: 30 units in an App Store name still fit. A character
    // outside the BMP, such as most emoji, counts as two.
    const std::size_t length = utf16_length(text_of(texts, f.id));
    check.fields.push_back({std::string(f.id), length, f.limit, length > f.limit});
  }
  if (ios) check.repeated = repeated_words(texts);

  const auto& indexed = ios ? kAppStoreIndexed : kPlayIndexed;
  // Joining lets a keyword draw its words from several fields: "photo editor" is covered by the
  // name "Photo" and the subtitle "Editor".
  std::string joined(text_of(texts, indexed[0]));
  for (std::string_view field : std::span(indexed).subspan(1)) {
    joined.append(" ").append(text_of(texts, field));
  }
  // Word splitting ignores commas anyway, but the compact comparison for scripts without spaces
  // removes spaces only, so a comma left in would break a match across two entries.
  std::replace(joined.begin(), joined.end(), ',', ' ');
  // A keyword with no words in it lands in missing.
  for (const std::string& keyword : keywords) {
    (words_in_name(keyword, joined) ? check.covered : check.missing).push_back(keyword);
  }
  return check;
}

void to_json(nlohmann::ordered_json& j, const ListingCheck& check) {
  auto fields = nlohmann::ordered_json::array();
  for (const FieldLength& f : check.fields) {
    fields.push_back({{"id", f.id}, {"length", f.length}, {"limit", f.limit}, {"over", f.over}});
  }
  auto repeated = nlohmann::ordered_json::array();
  for (const RepeatedWord& r : check.repeated) {
    repeated.push_back({{"word", r.word}, {"fields", r.fields}});
  }
  j = {{"fields", std::move(fields)},
       {"repeated", std::move(repeated)},
       {"covered", check.covered},
       {"missing", check.missing}};
}

}  // namespace quorvix::core

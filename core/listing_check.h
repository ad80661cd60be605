#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "core/store_kind.h"

namespace quorvix::core {

// One listing field measured against its store's limit, in UTF-16 code units.
struct FieldLength {
  std::string id;
  std::size_t length = 0;
  std::size_t limit = 0;
  bool over = false;
};

// A word (normal form) spent in two or more of the App Store's indexed fields.
struct RepeatedWord {
  std::string word;
  std::vector<std::string> fields;  // in the order name, subtitle, keywords
};

struct ListingCheck {
  std::vector<FieldLength> fields;  // every field of the store, also those not given
  std::vector<RepeatedWord> repeated;
  std::vector<std::string> covered;
  std::vector<std::string> missing;
};

using ListingFields = std::map<std::string, std::string, std::less<>>;

// Measures a listing's texts, finds words repeated across the App Store's
// indexed fields and tells which tracked keywords the indexed fields cover.
// Field ids that the store does not have are ignored.
ListingCheck check_listing(StoreKind store, const ListingFields& texts,
                           std::span<const std::string> keywords);

// Keys "fields", "repeated", "covered", "missing" in this order.
void to_json(nlohmann::ordered_json& j, const ListingCheck& check);

}  // namespace quorvix::core

#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_info.h"
#include "core/norm.h"
#include "stores/error.h"
#include "stores/fetcher.h"

namespace quorvix::stores {

// The App Store's search, lookup and developer-apps answers: one JSON document whose "results"
// list holds app records.

// The apps the store shows for a term on a device, in rank order (up to 200).
StoreResult<std::vector<core::AppInfo>> search(const Fetcher& fetcher, std::string_view term,
                                               std::string_view country, core::Platform platform,
                                               std::stop_token stop = {});

// The apps of the given ids in one request; ids that are not all digits are dropped, and with
// none left nothing is asked. The caller forms the batches.
StoreResult<std::vector<core::AppInfo>> lookup(const Fetcher& fetcher,
                                               std::span<const std::string> ids,
                                               std::string_view country, std::stop_token stop = {});

// The apps of one developer (up to 200).
StoreResult<std::vector<core::AppInfo>> developer_apps(const Fetcher& fetcher,
                                                       std::string_view developer_id,
                                                       std::string_view country,
                                                       std::stop_token stop = {});

// The table's own lower-case code of an App Store country, or NotFound: no other text reaches a
// store address or header.
StoreResult<std::string_view> store_country_code(std::string_view country);

// Whether the text is an App Store id: one or more ASCII digits.
bool is_store_id(std::string_view text);

// A category named from the store's genre table when the id is one of its ids, else with the
// store's own name.
core::Category category_of_genre(std::string_view id, std::string_view name);

// The apps of one answer, in the answer's order. An answer without apps is empty when it has
// fewer than 6 elements (nothing found) and unreadable otherwise (the layout changed).
StoreResult<std::vector<core::AppInfo>> parse_search_answer(std::string_view text);

}  // namespace quorvix::stores

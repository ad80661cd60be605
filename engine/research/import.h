#pragma once

// Keyword list imports: what a file would add to a product, and adding it (countries,
// tracked keywords, tags, notes, then a first search of every new query).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/norm.h"
#include "db/jobs.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/research/keyword_file.h"

namespace quorvix::engine::research {

// Keywords go in with at most this many in one transaction.
inline constexpr std::size_t kImportChunk = 500;

// The parse without its entries; with a product, rows it already tracks count as repeated.
struct ImportPreview {
  std::vector<std::string> header;
  Columns columns;
  std::vector<std::vector<std::string>> sample;
  std::int64_t rows = 0;
  std::int64_t good = 0;
  std::int64_t repeated = 0;
  std::int64_t keywords = 0;
  std::vector<std::string> countries;
  std::vector<BadRow> bad;
};

// What an import did. A failure part way leaves what was written before it and queues no
// searches.
struct ImportApplied {
  std::int64_t added = 0;         // tracked keywords made
  std::optional<ApiError> error;  // the step that ended the import
};

// The lower-case code of an App Store country; VALIDATION_FAILED for any other text.
std::expected<std::string, ApiError> import_country(std::string_view code);

std::expected<ImportPreview, ApiError> preview_import(Engine& engine,
                                                      std::optional<std::int64_t> product_id,
                                                      std::string_view text,
                                                      const std::optional<Columns>& columns,
                                                      std::string_view default_country,
                                                      core::Platform platform);

ImportApplied apply_import(Engine& engine, std::int64_t product_id, std::string_view text,
                           const std::optional<Columns>& columns, std::string_view default_country,
                           core::Platform platform);

// One first search (priority 1) per query id, in order.
std::vector<db::NewJob> import_search_jobs(std::span<const std::int64_t> query_ids);

}  // namespace quorvix::engine::research

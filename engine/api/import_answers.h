#pragma once

// The import requests' side of the keyword list import: the "columns" argument and the
// JSON form of the preview.

#include <optional>

#include <nlohmann/json.hpp>

#include "engine/api/args.h"
#include "engine/research/import.h"

namespace quorvix::engine::api {

// "columns": an object with "keyword", "country", "tags", "note", or a list of up to four
// in that order; each null or a column number from 0. Missing or null fails.
ApiResult<research::Columns> arg_columns(const nlohmann::json& args);
// The same, with missing or null read as none.
ApiResult<std::optional<research::Columns>> arg_opt_columns(const nlohmann::json& args);

// Keys "keyword", "country", "tags", "note", each a number or null.
nlohmann::json columns_json(const research::Columns& columns);

// Keys "bad", "columns", "countries", "good", "header", "keywords", "repeated", "rows",
// "sample".
nlohmann::json preview_json(const research::ImportPreview& preview);

}  // namespace quorvix::engine::api

#pragma once

#include <span>
#include <string_view>

namespace quorvix::db {

// The schema version of a file that every script has run on.
inline constexpr int kSchemaVersion = 8;

// Run on a file at version - 1, the script leaves it at version; it does not
// set user_version itself (the migration runner does, in the same transaction).
struct SchemaScript {
  int version;
  std::string_view sql;
};

// Every script, versions 1 to kSchemaVersion in order; script 1 creates the schema.
std::span<const SchemaScript> schema_scripts();

}  // namespace quorvix::db

/*
 * Lists the embedded schema scripts by version, for migrate to run in order.
 */
#include "db/schema.h"

#include <array>

#include "embedded/schema_1_sql.h"
#include "embedded/schema_2_sql.h"
#include "embedded/schema_3_sql.h"
#include "embedded/schema_4_sql.h"
#include "embedded/schema_5_sql.h"
#include "embedded/schema_6_sql.h"
#include "embedded/schema_7_sql.h"
#include "embedded/schema_8_sql.h"

namespace quorvix::db {

// The array's length is kSchemaVersion, so raise that together with adding a row: a missing row
// would be filled in as version 0, which migrate passes over.
std::span<const SchemaScript> schema_scripts() {
  // Built on first use, so the embedded texts are surely initialised.
  static const std::array<SchemaScript, kSchemaVersion> scripts = {{
      {1, embedded::schema_1_sql},
      {2, embedded::schema_2_sql},
      {3, embedded::schema_3_sql},
      {4, embedded::schema_4_sql},
      {5, embedded::schema_5_sql},
      {6, embedded::schema_6_sql},
      {7, embedded::schema_7_sql},
      {8, embedded::schema_8_sql},
  }};
  return scripts;
}

}  // namespace quorvix::db

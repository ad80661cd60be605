#pragma once

// The rows of the settings table: small engine state and the settings record, each one
// key with one JSON text. Rows are written only through put_setting or set_setting_int.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/db.h"

namespace quorvix::engine {

namespace setting_key {
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kPaused = "paused";
inline constexpr std::string_view kSlowed = "slowed";
inline constexpr std::string_view kPlannedAt = "planned_at";
inline constexpr std::string_view kDigestAt = "digest_at";
inline constexpr std::string_view kBackupDay = "backup_day";
inline constexpr std::string_view kKnownAppDay = "known_app_day";
inline constexpr std::string_view kConfig = "config";
// The payload and signature of the applied document, verified and applied again at start.
inline constexpr std::string_view kConfigSigned = "config_signed";
inline constexpr std::string_view kConfigAt = "config_at";
inline constexpr std::string_view kPopularityAt = "popularity_at";
inline constexpr std::string_view kTicketsAt = "tickets_at";
inline constexpr std::string_view kTickets = "tickets";
inline constexpr std::string_view kChannels = "channels";
inline constexpr std::string_view kAiSeen = "ai_seen";
inline constexpr std::string_view kUpdateId = "update_id";
}  // namespace setting_key

// Inside the caller's transaction; answers the number of rows changed.
db::DbResult<std::int64_t> put_setting(db::Writer& w, std::string_view key, std::string_view value);

// The row's text; none when it is missing or cannot be read.
std::optional<std::string> get_setting(db::Db& db, std::string_view key);

// The row read as a JSON integer, white space around it allowed; none when it is
// missing, not an integer or cannot be read.
std::optional<std::int64_t> get_setting_int(db::Db& db, std::string_view key);

// Writes the value as one settings row in a transaction of its own.
db::DbResult<void> save_setting(db::Db& db, std::string_view key, const nlohmann::json& value);

// Writes the integer as decimal text in a transaction of its own.
db::DbResult<void> set_setting_int(db::Db& db, std::string_view key, std::int64_t value);

}  // namespace quorvix::engine

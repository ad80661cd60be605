#include "engine/open_engine.h"
#include "core/try.h"

#include <condition_variable>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "db/backup.h"
#include "db/jobs.h"
#include "db/open.h"
#include "engine/data_folder.h"
#include "engine/server/remote_config.h"
#include "engine/settings/play_route.h"
#include "engine/settings/settings_table.h"
#include "engine/upkeep/backups.h"

namespace quorvix::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDbFile = "quorvix.db";

db::DbError io_error(const std::error_code& ec, std::string_view what) {
  return db::DbError::io(ec.value(), fmt::format("{}: {}", what, ec.message()));
}

bool present(const fs::path& file) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(file, ec));
}

// The marker "delete": the database and its companions go, then the marker.
db::DbResult<void> apply_delete_marker(const fs::path& data_dir, const fs::path& db_path) {
  const fs::path marker = data_dir / "delete";
  if (!present(marker)) return {};
  std::error_code ec;
  for (auto suffix : {"", "-wal", "-shm"}) {
    fs::remove(db::with_suffix(db_path, suffix), ec);
    if (ec) return std::unexpected(io_error(ec, "deleting the data"));
  }
  fs::remove(marker, ec);
  if (ec) return std::unexpected(io_error(ec, "removing the delete marker"));
  spdlog::info("open: the data was deleted as asked");
  return {};
}

// The marker "restore": its text names the backup to put in place. It is removed first,
// so a restore that fails is not tried again.
db::DbResult<void> apply_restore_marker(const fs::path& data_dir, const fs::path& db_path) {
  const fs::path marker = data_dir / "restore";
  if (!present(marker)) return {};
  std::string text;
  try {
    // The file buffer throws on a read error (a folder, a failing disk): such a marker is
    // not text and stays.
    std::ifstream in(marker, std::ios::binary);
    if (!in) return {};
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {};
  }
  if (!core::is_valid_utf8(text)) return {};
  std::error_code ec;
  fs::remove(marker, ec);
  if (ec) return std::unexpected(io_error(ec, "removing the restore marker"));
  const fs::path staged = data_dir / kStagedRestoreFile;
  const bool is_staged = fs::path(text) == staged;
  if (is_staged && !present(staged)) {
    spdlog::warn("open: the backup to restore is gone from {}; the data in place is kept",
                 staged.string());
    return {};
  }
  auto restored = db::restore_file(fs::path(text), db_path);
  if (is_staged) fs::remove(staged, ec);
  if (!restored) return restored;
  spdlog::info("open: a backup was put in place");
  return {};
}

Settings read_stored_settings(db::Db& db) {
  auto text = get_setting(db, setting_key::kSettings);
  if (!text) return normalise_settings(default_settings());
  auto decoded = read_settings(*text);
  if (decoded) return normalise_settings(std::move(*decoded));
  // The next settings change would write over the row: keep what the user had.
  auto kept =
      db.write([&](db::Writer& w) { return put_setting(w, kUnreadableSettingsKey, *text); });
  spdlog::warn("settings: the stored settings do not read ({}); the defaults are in use{}",
               decoded.error().text(),
               kept ? fmt::format(", the stored text is kept as {}", kUnreadableSettingsKey)
                    : fmt::format(" and the stored text could not be kept: {}", kept.error().text));
  return normalise_settings(default_settings());
}

bool read_paused(db::Db& db) {
  auto text = get_setting(db, setting_key::kPaused);
  if (!text) return false;
  auto value = nlohmann::json::parse(*text, nullptr, false);
  return !value.is_discarded() && value.is_boolean() && value.get<bool>();
}

std::optional<std::int64_t> signed_whole(const nlohmann::json& v) {
  // is_number_integer() is true for unsigned numbers too: test those first, or one above
  // the signed range would wrap to a negative time.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::map<std::string, Slowdown> read_slowdowns(db::Db& db) {
  auto text = get_setting(db, setting_key::kSlowed);
  if (!text) return {};
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return {};
  std::map<std::string, Slowdown> out;
  for (const auto& [source, pair] : value.items()) {
    if (!pair.is_array() || pair.size() != 2) return {};
    auto until = signed_whole(pair[0]);
    if (!until) return {};
    if (pair[1].is_number_unsigned()) {
      out[source] = {*until, pair[1].get<std::uint64_t>()};
    } else if (pair[1].is_number_integer() && pair[1].get<std::int64_t>() >= 0) {
      out[source] = {*until, static_cast<std::uint64_t>(pair[1].get<std::int64_t>())};
    } else {
      return {};
    }
  }
  return out;
}

db::DbResult<std::shared_ptr<db::Db>> open_data(const fs::path& data_dir, const Clock& clock) {
  if (auto made = create_data_folder(data_dir); !made) return std::unexpected(made.error());
  const fs::path db_path = data_dir / kDbFile;
  if (auto done = apply_delete_marker(data_dir, db_path); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = apply_restore_marker(data_dir, db_path); !done) {
    return std::unexpected(done.error());
  }
  if (auto made = create_data_folder(db_path.parent_path()); !made) {
    return std::unexpected(made.error());
  }
  QUORVIX_TRY_LET(opened, db::open_database(db_path));
  std::shared_ptr<db::Db> db = std::move(opened);
  if (auto fixed = db::put_right_after_crash(*db, clock()); !fixed) {
    return std::unexpected(std::move(fixed.error()));
  }
  return db;
}

void use_own_secrets(Engine& engine, OwnSecrets& own) {
  engine.mcp_token.set(own.token);
  engine.device_key.set(DeviceKey(own.seed));
  engine.secrets->answered(own.refusal);
}

void forget(OwnSecrets& own) {
  sodium_memzero(own.token.data(), own.token.size());
  sodium_memzero(own.seed.data(), own.seed.size());
}

// Looks at the keyring every `every` without asking anyone while it refuses the engine's own
// secrets; once they can be read they take the place of this run's values, so that AI clients
// holding the stored token are let in and the maker's server sees this device again.
void take_back_when_open(Engine& engine, OwnSecrets run, std::stop_token stop,
                         std::chrono::milliseconds every) {
  std::mutex mutex;
  std::condition_variable_any never;
  while (!engine.stopping) {
    {
      std::unique_lock lock(mutex);
      if (never.wait_for(lock, stop, every, [] { return false; }) || stop.stop_requested()) break;
    }
    auto stored = reread_own_secrets(engine.secrets->store(), run);
    if (!stored || engine.stopping) continue;
    use_own_secrets(engine, *stored);
    forget(*stored);
    spdlog::info(
        "keychain: the keyring can be read now; the stored ai-token and device are in use");
    apply_play_route(engine);  // the proxy's password may be readable now too
    wake_runner(engine);
    engine.events.send({{"type", "ai"}});  // Settings shows the stored token
    break;
  }
  forget(run);
}

}  // namespace

std::expected<std::shared_ptr<Engine>, ApiError> open_engine(const fs::path& data_dir,
                                                             EngineParts parts) {
  auto db = open_data(data_dir, parts.clock);
  if (!db) return std::unexpected(user_error_text(std::move(db.error())));

  Settings settings = read_stored_settings(**db);
  ServerClient server = make_server_client(parts.server);
  bool paused = read_paused(**db);
  auto slowdowns = read_slowdowns(**db);
  QUORVIX_TRY_LET(progress, from_db(db::run_progress(**db)));

  auto engine =
      std::make_shared<Engine>(data_dir, std::move(*db), std::move(parts.secrets),
                               std::move(parts.clock), std::move(server), std::move(parts.fetcher));
  engine->settings.set(std::move(settings));
  engine->slowdowns.set(std::move(slowdowns));
  engine->paused = paused;
  engine->alerts_pending = progress.running;
  engine->announced_run = progress.running ? 0 : progress.run_id;
  apply_stored_config(*engine);
  // A keyring may keep its prompt up until the person answers it: nothing of the start
  // waits for that but what needs the secrets.
  if (engine->secrets->may_prompt()) {
    engine->long_lived.spawn(
        [&e = *engine, every = parts.keyring_look_every](std::stop_token stop) {
          auto run = take_own_secrets(e);  // stop_engine ends a wait for the prompt
          apply_play_route(e);  // now with the proxy's password, which the start went without
          wake_runner(e);       // the Play searches that waited for it
          if (run) take_back_when_open(e, std::move(*run), stop, every);
        });
  } else {
    take_own_secrets(*engine);
  }
  return engine;
}

std::optional<OwnSecrets> take_own_secrets(Engine& engine) {
  OwnSecrets own = read_own_secrets(engine.secrets->store());
  use_own_secrets(engine, own);
  if (own.run_only) return own;
  forget(own);
  return std::nullopt;
}

}  // namespace quorvix::engine

#include "engine/settings/settings_update.h"
#include "core/try.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/settings/play_route.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine {

namespace {

std::optional<ApiError> refused_for_ai(const Caller& caller, const nlohmann::json& patch) {
  if (!caller.is_ai() || !patch.is_object()) return std::nullopt;
  for (const auto& [key, value] : patch.items()) {
    if (std::ranges::find(kPageOnlySettings, key) != kPageOnlySettings.end()) {
      return ApiError::with_message(
          ApiErrorKind::ValidationFailed,
          fmt::format("An AI client cannot change the setting {}; change it in Quorvix.", key));
    }
  }
  return std::nullopt;
}

// The record that the patch makes of the current one, or why it is refused.
std::expected<Settings, ApiError> patched(const Settings& current, const nlohmann::json& patch) {
  nlohmann::ordered_json merged = settings_json(current);
  merge_json(merged, patch);
  auto decoded = settings_from_value(merged);
  if (!decoded) return std::unexpected(validation_error(decoded.error().text()));
  Settings next = normalise_settings(std::move(*decoded));
  // A relative folder would be taken from wherever the program was started. One stored
  // before this check passes through, so that it never blocks every other change.
  if (next.backup_folder && next.backup_folder != current.backup_folder &&
      !std::filesystem::path(*next.backup_folder).is_absolute()) {
    return std::unexpected(ApiError::with_message(
        ApiErrorKind::ValidationFailed,
        "The backups folder has to be a full path, one that begins with \"/\"."));
  }
  return next;
}

}  // namespace

std::expected<Settings, ApiError> update_settings(Engine& engine, const Caller& caller,
                                                  const nlohmann::json& patch) {
  if (auto refusal = refused_for_ai(caller, patch)) return std::unexpected(std::move(*refusal));

  // A password typed into the proxy's address goes to the credential store before the
  // settings lock is taken: a keyring may keep that write waiting for its prompt, and the
  // window reads the settings meanwhile. A patch that is refused keeps no password.
  nlohmann::json given = patch;
  if (auto it = given.find("playProxy"); it != given.end() && it->is_string()) {
    if (auto typed = split_proxy_password(it->get_ref<const std::string&>())) {
      QUORVIX_TRY(patched(engine.settings.copy(), patch));
      if (auto stored = engine.secrets->write(kPlayProxySecret, typed->password); !stored) {
        return std::unexpected(ApiError::of(
            ApiErrorKind::Internal,
            fmt::format("keychain: the proxy password could not be kept: {}", stored.error())));
      }
      *it = std::move(typed->address);
    }
  }

  // One lock from the merge to the swap, so that the row always holds the record in
  // effect and a failed write leaves the old record in force. The settings lock is always
  // taken before the writer connection, never the other way round.
  auto updated = engine.settings.with([&](Settings& current) -> std::expected<Settings, ApiError> {
    QUORVIX_TRY_LET(next, patched(current, given));

    const std::string text = settings_text(next);
    QUORVIX_TRY(from_db(engine.db->write([&](db::Writer& w) -> db::DbResult<void> {
      QUORVIX_TRY(put_setting(w, setting_key::kSettings, text));
      return {};
    })));
    current = next;
    return next;
  });
  if (!updated) return updated;

  apply_play_route(engine);
  engine.events.send({{"type", "settings"}});
  // Rules the workers follow (battery, speed, pause) take effect now, not after their wait.
  wake_runner(engine);
  return updated;
}

}  // namespace quorvix::engine

#include "core/try.h"
#include "core/unicode.h"
#include "db/backup.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/upkeep/backups.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// The path as the system gives it; one that is not valid Unicode is still shown, with
// replacement characters, rather than hiding every backup.
json path_text(const std::filesystem::path& path) {
  auto exact = path_json(path);
  return exact ? *exact : json(core::lossy_utf8(path.native()));
}

}  // namespace

ApiResult<json> backups(Request& r) {
  const std::filesystem::path folder = backups_folder(r.engine);
  json list = json::array();
  for (const db::Backup& backup : db::list_backups(folder)) {
    list.push_back(json{{"at", backup.at}, {"path", backup.path}, {"size", backup.size}});
  }
  return json{{"folder", path_text(folder)},
              {"list", std::move(list)},
              {"size", db::side_files_size(*r.engine.db)}};
}

ApiResult<json> backup_now(Request& r) {
  QUORVIX_TRY_LET(path, make_backup(r.engine, ""));
  return json{{"path", path_text(path)}};
}

ApiResult<json> backup_restore(Request& r) {
  QUORVIX_TRY_LET(path, arg_text(r.args, "path"));
  if (auto restored = restore_backup(r.engine, path); !restored) {
    return std::unexpected(std::move(restored.error()));
  }
  return nullptr;
}

ApiResult<json> data_delete(Request& r) {
  if (auto deleted = delete_all_data(r.engine); !deleted) {
    return std::unexpected(std::move(deleted.error()));
  }
  return nullptr;
}

}  // namespace quorvix::engine::api

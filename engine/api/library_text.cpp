#include "engine/api/library_text.h"

#include <mutex>
#include <string_view>

#include "core/try.h"
#include "db/library/library.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/server/client.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

std::string text_of(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The text of the library last written, and the kept library it was written from: the same
// kept library means the same library generation.
struct LibraryText {
  std::mutex mutex;
  std::shared_ptr<const db::Library> of;
  std::shared_ptr<const std::string> text;
};

}  // namespace

ApiResult<std::shared_ptr<const std::string>> library_text(Engine& engine) {
  QUORVIX_TRY_LET(library, from_db(db::shared_library(*engine.db)));
  LibraryText& kept = engine.db->attachment<LibraryText>();
  {
    std::lock_guard lock(kept.mutex);
    if (kept.of == library) return kept.text;
  }
  auto text = std::make_shared<const std::string>(text_of(library_json(*library)));
  std::lock_guard lock(kept.mutex);
  kept.of = std::move(library);
  kept.text = text;
  return text;
}

ApiResult<std::string> boot_text(Engine& engine, const RunnerReadings& readings) {
  QUORVIX_TRY_LET(library, library_text(engine));
  QUORVIX_TRY_LET(runner, runner_status(engine, readings));
  auto config = read_setting_json(*engine.db, setting_key::kConfig);
  // The countries never change while the program runs.
  static const std::string countries = text_of(countries_json());
  // Keys in byte order, as the JSON value's map writes them.
  std::string out;
  out.reserve(library->size() + countries.size() + 4096);
  out += R"({"config":)";
  out += config ? text_of(*config) : std::string("null");
  out += R"(,"countries":)";
  out += countries;
  out += R"(,"dataPath":)";
  out += text_of(engine.db->path().string());
  out += R"(,"library":)";
  out += *library;
  out += R"(,"os":"linux","settings":)";
  out += text_of(settings_answer(engine.settings.copy()));
  out += R"(,"status":)";
  out += text_of(runner_status_json(runner));
  out += R"(,"version":)";
  out += text_of(kClientVersion);
  out += '}';
  return out;
}

}  // namespace quorvix::engine::api

#pragma once

// The request methods, one handler each; method_table.cpp names them.

#include <nlohmann/json.hpp>

#include "engine/api/dispatch.h"

namespace quorvix::engine::api {

// Start-up, status, changes and undo, settings, pause and search.
ApiResult<nlohmann::json> boot(Request& request);
ApiResult<nlohmann::json> status(Request& request);
ApiResult<nlohmann::json> status_sources(Request& request);
ApiResult<nlohmann::json> status_countries(Request& request);
ApiResult<nlohmann::json> changes(Request& request);
ApiResult<nlohmann::json> undo(Request& request);
ApiResult<nlohmann::json> settings_set(Request& request);
ApiResult<nlohmann::json> pause(Request& request);
ApiResult<nlohmann::json> search(Request& request);

// Checks by hand and how they stand.
ApiResult<nlohmann::json> check_all(Request& request);
ApiResult<nlohmann::json> check_product(Request& request);
ApiResult<nlohmann::json> check_tracked(Request& request);
ApiResult<nlohmann::json> check_queries(Request& request);
ApiResult<nlohmann::json> checks_failed(Request& request);
ApiResult<nlohmann::json> checks_coverage(Request& request);

// The library: products and folders, ideas.
ApiResult<nlohmann::json> library(Request& request);
ApiResult<nlohmann::json> product_add(Request& request);
ApiResult<nlohmann::json> product_rename(Request& request);
ApiResult<nlohmann::json> product_pause(Request& request);
ApiResult<nlohmann::json> product_link(Request& request);
ApiResult<nlohmann::json> product_unlink_play(Request& request);
ApiResult<nlohmann::json> product_countries(Request& request);
ApiResult<nlohmann::json> product_remove_country(Request& request);
ApiResult<nlohmann::json> product_delete(Request& request);
ApiResult<nlohmann::json> product_move(Request& request);
ApiResult<nlohmann::json> folder_add(Request& request);
ApiResult<nlohmann::json> folder_rename(Request& request);
ApiResult<nlohmann::json> folder_delete(Request& request);
ApiResult<nlohmann::json> idea(Request& request);
ApiResult<nlohmann::json> idea_to_app(Request& request);

// A product's keywords, one query's detail and history.
ApiResult<nlohmann::json> keywords(Request& request);
ApiResult<nlohmann::json> keywords_add(Request& request);
ApiResult<nlohmann::json> keywords_copy(Request& request);
ApiResult<nlohmann::json> keywords_delete(Request& request);
ApiResult<nlohmann::json> keyword_detail(Request& request);
ApiResult<nlohmann::json> keyword_history(Request& request);
ApiResult<nlohmann::json> keyword_day(Request& request);
ApiResult<nlohmann::json> keyword_results(Request& request);
ApiResult<nlohmann::json> keyword_note(Request& request);

// Tags and dated notes.
ApiResult<nlohmann::json> tags(Request& request);
ApiResult<nlohmann::json> tag_add(Request& request);
ApiResult<nlohmann::json> tag_set(Request& request);
ApiResult<nlohmann::json> tag_rename(Request& request);
ApiResult<nlohmann::json> tag_delete(Request& request);
ApiResult<nlohmann::json> note_add(Request& request);
ApiResult<nlohmann::json> note_edit(Request& request);
ApiResult<nlohmann::json> note_delete(Request& request);

// Competitors and followed developers.
ApiResult<nlohmann::json> rival_add(Request& request);
ApiResult<nlohmann::json> rival_link(Request& request);
ApiResult<nlohmann::json> rival_delete(Request& request);
ApiResult<nlohmann::json> developers(Request& request);
ApiResult<nlohmann::json> developer_watch(Request& request);
ApiResult<nlohmann::json> developer_unwatch(Request& request);

// Finding a store app by name, id or link; waits on the store.
ApiResult<nlohmann::json> find(Request& request);

// Outside connections: the Google Play consent and proxy, the DeepL key, the AI connection.
ApiResult<nlohmann::json> play_consent(Request& request);
ApiResult<nlohmann::json> play_proxy(Request& request);
ApiResult<nlohmann::json> deepl(Request& request);
ApiResult<nlohmann::json> deepl_set(Request& request);
ApiResult<nlohmann::json> ai(Request& request);
ApiResult<nlohmann::json> ai_setup(Request& request);
ApiResult<nlohmann::json> ai_new_token(Request& request);

}  // namespace quorvix::engine::api

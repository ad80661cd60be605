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

// Comparisons: one keyword across countries, popular searches, competitors and Google
// Play ranks.
ApiResult<nlohmann::json> compare(Request& request);
ApiResult<nlohmann::json> popular(Request& request);  // waits on the maker's server
ApiResult<nlohmann::json> sides(Request& request);
ApiResult<nlohmann::json> shared(Request& request);
ApiResult<nlohmann::json> spread(Request& request);
ApiResult<nlohmann::json> play_ranks(Request& request);

// Keyword research: a keyword's detail with its suggestions, start words, suggestion views
// and keywords to discover.
ApiResult<nlohmann::json> research(Request& request);
ApiResult<nlohmann::json> starters(Request& request);
ApiResult<nlohmann::json> hints(Request& request);
ApiResult<nlohmann::json> suggest_tail(Request& request);
ApiResult<nlohmann::json> suggest_lists(Request& request);
ApiResult<nlohmann::json> suggest_brands(Request& request);
ApiResult<nlohmann::json> suggest_trends(Request& request);
ApiResult<nlohmann::json> discover(Request& request);

// Alert events and channels, support tickets, crash reports and the outbox count.
ApiResult<nlohmann::json> events(Request& request);
ApiResult<nlohmann::json> alerts_sample(Request& request);
ApiResult<nlohmann::json> channels(Request& request);
ApiResult<nlohmann::json> channel_add(Request& request);
ApiResult<nlohmann::json> channel_confirm(Request& request);
ApiResult<nlohmann::json> channel_remove(Request& request);
ApiResult<nlohmann::json> channel_test(Request& request);
ApiResult<nlohmann::json> tickets(Request& request);
ApiResult<nlohmann::json> tickets_read(Request& request);
ApiResult<nlohmann::json> ticket_new(Request& request);
ApiResult<nlohmann::json> ticket_reply(Request& request);
ApiResult<nlohmann::json> ticket_close(Request& request);
ApiResult<nlohmann::json> crash(Request& request);
ApiResult<nlohmann::json> crash_note(Request& request);
ApiResult<nlohmann::json> crash_answer(Request& request);
ApiResult<nlohmann::json> outbox(Request& request);

// Store pages, what happened, the overview and the top charts.
ApiResult<nlohmann::json> overview(Request& request);
ApiResult<nlohmann::json> page(Request& request);
ApiResult<nlohmann::json> page_changes(Request& request);
ApiResult<nlohmann::json> app_charts_method(Request& request);
ApiResult<nlohmann::json> happenings(Request& request);
ApiResult<nlohmann::json> charts(Request& request);
ApiResult<nlohmann::json> charts_movers(Request& request);

// Listing drafts and checks, reviews and review topics, ratings.
ApiResult<nlohmann::json> draft(Request& request);
ApiResult<nlohmann::json> draft_save(Request& request);
ApiResult<nlohmann::json> draft_mark(Request& request);
ApiResult<nlohmann::json> copy_check(Request& request);
ApiResult<nlohmann::json> app_reviews(Request& request);
ApiResult<nlohmann::json> app_reviews_waiting(Request& request);
ApiResult<nlohmann::json> app_read_reviews(Request& request);
ApiResult<nlohmann::json> topics(Request& request);
ApiResult<nlohmann::json> topics_langs(Request& request);
ApiResult<nlohmann::json> topic_add(Request& request);
ApiResult<nlohmann::json> topic_delete(Request& request);
ApiResult<nlohmann::json> app_ratings(Request& request);
ApiResult<nlohmann::json> app_rating_days(Request& request);

// Backups and data reset (the last two page-only), CSV exports, keyword file import.
ApiResult<nlohmann::json> backups(Request& request);
ApiResult<nlohmann::json> backup_now(Request& request);
ApiResult<nlohmann::json> backup_restore(Request& request);
ApiResult<nlohmann::json> data_delete(Request& request);
ApiResult<nlohmann::json> export_keywords(Request& request);
ApiResult<nlohmann::json> export_history(Request& request);
ApiResult<nlohmann::json> export_chart(Request& request);
ApiResult<nlohmann::json> export_rivals(Request& request);
ApiResult<nlohmann::json> import_preview(Request& request);
ApiResult<nlohmann::json> import_run(Request& request);

// Outside connections: the Google Play consent and proxy, the DeepL key, the AI connection.
ApiResult<nlohmann::json> play_consent(Request& request);
ApiResult<nlohmann::json> play_proxy(Request& request);
ApiResult<nlohmann::json> deepl(Request& request);
ApiResult<nlohmann::json> deepl_set(Request& request);
ApiResult<nlohmann::json> ai(Request& request);
ApiResult<nlohmann::json> ai_setup(Request& request);
ApiResult<nlohmann::json> ai_new_token(Request& request);

}  // namespace quorvix::engine::api

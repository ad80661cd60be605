#include <array>

#include "engine/api/methods.h"

namespace quorvix::engine::api {
namespace {

// Names are matched byte for byte. A method appears here once it is built. Only a few small
// lists are quick: whatever may grow with the data, write or wait is not, but while what grows
// is kept between calls.
constexpr std::array kMethods = {
    Method{"boot", boot},
    // Counting the queue grows with it: quick only while the counts are kept.
    Method{.name = "status", .handler = status, .quick = true, .quick_while = runner_status_kept},
    Method{"status.sources", status_sources},
    Method{"status.countries", status_countries},
    Method{"changes", changes},
    Method{"undo", undo},
    Method{"settings.set", settings_set},
    Method{"pause", pause},
    Method{"search", search},
    Method{"check.all", check_all},
    Method{"check.product", check_product},
    Method{"check.tracked", check_tracked},
    Method{"check.queries", check_queries},
    Method{"checks.failed", checks_failed},
    Method{"checks.coverage", checks_coverage},
    Method{.name = "library", .handler = library, .quick = true},
    Method{"product.add", product_add},
    Method{"product.rename", product_rename},
    Method{"product.pause", product_pause},
    Method{"product.link", product_link},
    Method{"product.unlinkPlay", product_unlink_play},
    Method{"product.countries", product_countries},
    Method{"product.removeCountry", product_remove_country},
    Method{"product.delete", product_delete},
    Method{"product.move", product_move},
    Method{"folder.add", folder_add},
    Method{"folder.rename", folder_rename},
    Method{"folder.delete", folder_delete},
    Method{"idea", idea},
    Method{"idea.toApp", idea_to_app},
    Method{"keywords", keywords},
    Method{"keywords.add", keywords_add},
    Method{"keywords.copy", keywords_copy},
    Method{"keywords.delete", keywords_delete},
    Method{"keyword.detail", keyword_detail},
    Method{"keyword.history", keyword_history},
    Method{"keyword.day", keyword_day},
    Method{"keyword.results", keyword_results},
    Method{"keyword.note", keyword_note},
    Method{.name = "tags", .handler = tags, .quick = true},
    Method{"tag.add", tag_add},
    Method{"tag.set", tag_set},
    Method{"tag.rename", tag_rename},
    Method{"tag.delete", tag_delete},
    Method{"note.add", note_add},
    Method{"note.edit", note_edit},
    Method{"note.delete", note_delete},
    Method{"rival.add", rival_add},
    Method{"rival.link", rival_link},
    Method{"rival.delete", rival_delete},
    Method{"developers", developers},
    Method{"developer.watch", developer_watch},
    Method{"developer.unwatch", developer_unwatch},
    Method{"find", find, true},
    // Comparisons and Google Play ranks.
    Method{"compare", compare},
    Method{"popular", popular, true},
    Method{"sides", sides},
    Method{"shared", shared},
    Method{"spread", spread},
    Method{"play.ranks", play_ranks},
    // Keyword research, suggestion views and discovery.
    Method{"research", research, true},
    Method{"starters", starters, true},
    Method{"hints", hints, true},
    Method{"suggest.tail", suggest_tail},
    Method{"suggest.lists", suggest_lists},
    Method{"suggest.brands", suggest_brands},
    Method{"suggest.trends", suggest_trends},
    Method{"discover", discover, true},
    // Alert events and channels, support tickets, crash reports and the outbox count.
    Method{"events", events},
    Method{"alerts.sample", alerts_sample},
    Method{"channels", channels, true},
    Method{"channel.add", channel_add, true},
    Method{"channel.confirm", channel_confirm, true},
    Method{"channel.remove", channel_remove, true},
    Method{"channel.test", channel_test, true},
    Method{"tickets", tickets, true},
    Method{"tickets.read", tickets_read, true},
    Method{"ticket.new", ticket_new, true},
    Method{"ticket.reply", ticket_reply, true},
    Method{"ticket.close", ticket_close, true},
    Method{"crash", crash},
    Method{"crash.note", crash_note},
    Method{"crash.answer", crash_answer, true},
    Method{.name = "outbox", .handler = outbox, .quick = true},
    // Store pages, what happened, the overview and the top charts.
    Method{"overview", overview},
    Method{"page", page, true},
    Method{"page.changes", page_changes},
    Method{"app.charts", app_charts_method},
    Method{"happenings", happenings},
    Method{"charts", charts},
    Method{"charts.movers", charts_movers},
    // Listing drafts and checks, reviews and review topics, ratings.
    Method{"draft", draft},
    Method{"draft.save", draft_save},
    Method{"draft.mark", draft_mark},
    Method{"copy.check", copy_check},
    Method{"app.reviews", app_reviews},
    Method{"app.reviewsWaiting", app_reviews_waiting},
    Method{"app.readReviews", app_read_reviews},
    Method{"topics", topics},
    Method{"topics.langs", topics_langs},
    Method{"topic.add", topic_add},
    Method{"topic.delete", topic_delete},
    Method{"app.ratings", app_ratings},
    Method{"app.ratingDays", app_rating_days},
    // Backups and data reset, CSV exports, keyword file import.
    Method{"backups", backups},
    Method{.name = "backup.now", .handler = backup_now, .slow = true},
    Method{.name = "backup.restore", .handler = backup_restore, .page_only = true, .slow = true},
    Method{.name = "data.delete", .handler = data_delete, .page_only = true, .slow = true},
    Method{.name = "export.keywords", .handler = export_keywords, .slow = true},
    Method{.name = "export.history", .handler = export_history, .slow = true},
    Method{.name = "export.chart", .handler = export_chart, .slow = true},
    Method{.name = "export.rivals", .handler = export_rivals, .slow = true},
    Method{.name = "import.preview", .handler = import_preview, .slow = true},
    Method{.name = "import.run", .handler = import_run, .slow = true},
    // Outside connections; the ones that change them are for the page alone.
    Method{"play.consent", play_consent, false, true},
    Method{"play.proxy", play_proxy, true, true},
    Method{"deepl", deepl},
    Method{"deepl.set", deepl_set, true, true},
    Method{"ai", ai, false, true},
    Method{"ai.setup", ai_setup, false, true},
    Method{"ai.newToken", ai_new_token, false, true},
};

}  // namespace

std::span<const Method> methods() { return kMethods; }

bool quick_now(const Method& method, Engine& engine) {
  return method.quick && (method.quick_while == nullptr || method.quick_while(engine));
}

}  // namespace quorvix::engine::api

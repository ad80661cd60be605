#include <array>

#include "engine/api/methods.h"

namespace quorvix::engine::api {
namespace {

// Names are matched byte for byte. A method appears here once it is built.
constexpr std::array kMethods = {
    Method{"boot", boot},
    Method{"status", status},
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
    Method{"library", library},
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
    Method{"tags", tags},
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

}  // namespace quorvix::engine::api

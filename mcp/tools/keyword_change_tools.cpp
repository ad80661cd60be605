/*
 * Carries out the tools that change what the user tracks. A tool usually resolves the app against
 * the library, reads its arguments, sends a request through context.call, posts a notice through
 * context.store and answers with a small JSON object. The QUORVIX_TRY macros end the tool at the
 * first step that fails, so a notice is posted only after its request has succeeded. For most
 * changes undo_of takes the undo id out of the request's answer and hands it to the notice; tags
 * are changed in the store directly, which returns the undo itself.
 */
#include "mcp/tools/keyword_change_tools.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/norm.h"
#include "core/try.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

// A longer list is refused whole, not cut. The refusal text in add_keywords spells the number out,
// so the two have to change together.
constexpr std::size_t kMostKeywords = 100;
// Counted in characters, not bytes; a longer note is shortened rather than refused.
constexpr std::size_t kNoteChars = 300;
// Goes with the removals whose notice carries an undo id. remove_review_topic posts its notice
// without one and leaves this sentence out.
constexpr std::string_view kTakeBack = "The user can take this back in Quorvix.";

// Takes the list by value, so the texts are changed in place and the caller's own list stays as it
// was.
std::vector<std::string> lower_texts(std::vector<std::string> texts) {
  for (std::string& text : texts) text = core::unicode_lower(text);
  return texts;
}

// The app's tracked rows of the keywords, in every country on iPhone.
std::expected<std::vector<std::int64_t>, std::string> tracked_ids(
    const ToolContext& context, const json& product, const std::vector<std::string>& keywords) {
  // No country is sent, so the rows are not narrowed to one as they are in set_note.
  QUORVIX_TRY_LET(answer, context.call("keywords", {{"product", member(product, "id")}}));
  QUORVIX_TRY_LET(rows, tracked_rows(answer, keywords));
  std::vector<std::int64_t> ids = row_ids(rows);
  // Stops an empty list here, so that neither keywords.copy nor toggle_tag runs on no rows.
  if (ids.empty()) return std::unexpected(std::string("Give at least one keyword."));
  return ids;
}

// The store takes the id as a plain number, while the requests take the JSON member as it is. An
// id that is not a whole number becomes 0.
std::int64_t product_id(const json& product) {
  return whole_number(member(product, "id")).value_or(0);
}

}  // namespace

ToolResult add_keywords(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const std::vector<std::string> keywords = tool_texts(args, "keywords");
  // Checked before any request is sent: with 101 keywords nothing is added, not the first 100.
  if (keywords.empty() || keywords.size() > kMostKeywords) {
    return std::unexpected(std::string("Give 1 to 100 keywords."));
  }
  std::vector<std::string> countries = lower_texts(tool_texts(args, "countries"));
  // With no country given, the one tool_country picks is used, so the request always names at
  // least one.
  if (countries.empty()) countries.push_back(tool_country(args, product));
  QUORVIX_TRY_LET(
      answer, context.call("keywords.add", {{"product", member(product, "id")},
                                            {"text", fmt::format("{}", fmt::join(keywords, "\n"))},
                                            {"countries", countries},
                                            {"platform", tool_device(args)},
                                            {"by", context.client}}));
  const json& tracked = list_member(answer, "tracked");
  const std::size_t n = tracked.size();
  // The tag needs row ids, which exist only once the request has answered. It goes to the ids in
  // "tracked"; keywords reported under "already" are not touched. The final true sets the tag,
  // where false would take it off.
  if (auto tag = tool_text_opt(args, "tag"); tag && n > 0) {
    std::vector<std::int64_t> ids;
    for (const json& id : tracked) {
      if (auto number = whole_number(id)) ids.push_back(*number);
    }
    QUORVIX_TRY(context.store.toggle_tag(product_id(product), *tag, ids, true));
  }
  // When nothing new was tracked the tool still succeeds, with "added" 0, but the user gets no
  // notice.
  if (n > 0) {
    context.store.notify(
        fmt::format("added {} keyword{} to {}", n, n == 1 ? "" : "s", text_of(product, "name")),
        undo_of(answer));
  }
  return json{{"added", n},
              {"already_tracked", member(answer, "already")},
              {"countries", countries},
              {"note", "Ranks come in at about ten a minute."}};
}

ToolResult copy_keywords(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  // country_codes drops whatever is not two bytes long, so "US, usa" leaves just "us". The refusal
  // below comes when nothing is left.
  const std::vector<std::string> countries = country_codes(tool_texts(args, "countries"));
  if (countries.empty()) {
    return std::unexpected(std::string("Give at least one two letter country code."));
  }
  const std::vector<std::string> keywords = tool_texts(args, "keywords");
  QUORVIX_TRY_LET(ids, tracked_ids(context, product, keywords));
  // "by" so that the copies are recorded as the client's, not the user's.
  QUORVIX_TRY_LET(answer,
                  context.call("keywords.copy",
                               {{"ids", ids}, {"countries", countries}, {"by", context.client}}));
  // The notice repeats the keywords and countries asked for; it does not read from the answer how
  // many copies were made.
  context.store.notify(
      fmt::format("tracked {} in {}", fmt::join(keywords, ", "), fmt::join(countries, ", ")),
      std::nullopt);
  return answer;
}

// `keyword` alone writes the note on the tracked row, `day` alone writes a dated note for the app,
// and both together write a dated note for that keyword. With neither, nothing is sent.
ToolResult set_note(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(given, tool_text(args, "text"));
  const std::string text = cut_chars(given, kNoteChars);
  const std::optional<std::string> keyword = tool_text_opt(args, "keyword");
  // Stays null when no keyword is given. member() then yields null for "keywordId", which is how
  // note.add is told that the note belongs to no keyword.
  json row;
  if (keyword) {
    QUORVIX_TRY_LET(answer, context.call("keywords", {{"product", member(product, "id")},
                                                      {"country", tool_country(args, product)}}));
    QUORVIX_TRY_LET(rows, tracked_rows(answer, {*keyword}));
    // front() needs at least one row, so this leans on tracked_rows to answer with a row or an
    // error for the one keyword asked about.
    row = rows.front();
  }
  const std::optional<std::string> day = tool_text_opt(args, "day");
  json answer;
  if (day) {
    QUORVIX_TRY_LET(added, context.call("note.add", {{"product", member(product, "id")},
                                                     {"keyword", member(row, "keywordId")},
                                                     {"day", *day},
                                                     {"text", text},
                                                     {"by", context.client}}));
    answer = std::move(added);
  } else if (keyword) {
    // This request takes the id of the row, which stands for the keyword in one country; note.add
    // above takes the "keywordId" instead. The two are not interchangeable.
    QUORVIX_TRY_LET(
        set, context.call("keyword.note",
                          {{"id", member(row, "id")}, {"note", text}, {"by", context.client}}));
    answer = std::move(set);
  } else {
    return std::unexpected(std::string("Give a `keyword`, a `day`, or both."));
  }
  // Only the note request's own undo id: the newest entry of the change list may be a
  // change the user made on the page in the meantime.
  context.store.notify("wrote a note for " + text_of(product, "name"), undo_of(answer));
  return json{{"saved", true}};
}

ToolResult manage_tags(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(ids, tracked_ids(context, product, tool_texts(args, "keywords")));
  // Only the JSON value true removes. A missing member, the text "true" or the number 1 all set
  // the tag.
  const bool remove = member(args, "remove") == true;
  QUORVIX_TRY_LET(tag, tool_text(args, "tag"));
  QUORVIX_TRY_LET(undo, context.store.toggle_tag(product_id(product), tag, ids, !remove));
  context.store.notify("changed the tag " + tag, undo);
  return json{{"saved", true}};
}

ToolResult refresh_rankings(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY(context.call("check.product", {{"product", member(product, "id")}}));
  // Asked after the check was requested. The request names no product, so the seconds are not
  // asked for this app alone.
  QUORVIX_TRY_LET(coverage, context.call("checks.coverage", json()));
  return json{{"started", true}, {"seconds_left", member(coverage, "left")}};
}

ToolResult check_everything(const ToolContext& context, const json&, const json&) {
  QUORVIX_TRY_LET(answer, context.call("check.all", json()));
  context.store.notify("started a full check", std::nullopt);
  return json{{"started", true},
              {"searches", member(member(answer, "progress"), "total")},
              {"seconds_left", member(answer, "left")}};
}

ToolResult remove_country(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(given, tool_text(args, "country"));
  const std::string country = core::unicode_lower(given);
  // Judged by the count before the country is looked at: an app with only "us" gets this refusal
  // even when asked to drop "fr".
  if (list_member(product, "countries").size() < 2) {
    return std::unexpected(std::string("An app keeps at least one country."));
  }
  QUORVIX_TRY_LET(answer, context.call("product.removeCountry",
                                       {{"id", member(product, "id")}, {"country", country}}));
  context.store.notify(fmt::format("stopped checking {} for {}", country, text_of(product, "name")),
                       undo_of(answer));
  return json{{"removed", country}, {"note", kTakeBack}};
}

ToolResult remove_competitor(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(competitor, tool_int(args, "competitor"));
  // rival.delete takes the competitor's id alone, so this lookup is what ties it to the app named.
  // It also supplies the name for the notice and the answer from the library fetched before the
  // deletion.
  QUORVIX_TRY_LET(rival, find_rival(product, competitor, " Use list_apps."));
  QUORVIX_TRY_LET(answer, context.call("rival.delete", {{"id", competitor}}));
  context.store.notify(fmt::format("removed the competitor {} from {}", text_of(rival, "name"),
                                   text_of(product, "name")),
                       undo_of(answer));
  return json{{"removed", member(rival, "name")}, {"note", kTakeBack}};
}

ToolResult remove_review_topic(const ToolContext& context, const json& args, const json&) {
  QUORVIX_TRY_LET(topic, tool_int(args, "topic"));
  QUORVIX_TRY(context.call("topic.delete", {{"id", topic}}));
  context.store.notify("removed a review topic", std::nullopt);
  return json{{"removed", true}};
}

ToolResult remove_keywords(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const std::vector<std::string> countries = lower_texts(tool_texts(args, "countries"));
  QUORVIX_TRY_LET(answer, context.call("keywords", {{"product", member(product, "id")}}));
  const std::vector<std::string> wanted = tool_texts(args, "keywords");
  QUORVIX_TRY_LET(rows, tracked_rows(answer, wanted));
  // An empty list means every country, also when the given pieces were all blank. For a keyword
  // tracked in us and de, "DE" becomes "de" and leaves the de row alone to be deleted. Rows
  // without a text country are kept out of the deletion.
  if (!countries.empty()) {
    std::erase_if(rows, [&](const json& row) {
      const json& country = member(row, "country");
      return !country.is_string() ||
             std::ranges::find(countries, country.get<std::string>()) == countries.end();
    });
  }
  if (rows.empty()) return std::unexpected(std::string("Nothing to remove."));
  QUORVIX_TRY_LET(
      removed, context.call("keywords.delete", {{"ids", row_ids(rows)}, {"by", context.client}}));
  context.store.notify(
      fmt::format("removed {} from {}", fmt::join(wanted, ", "), text_of(product, "name")),
      undo_of(removed));
  // Counts rows, not keywords: two keywords tracked in three countries each give 6.
  return json{{"removed", rows.size()}, {"note", kTakeBack}};
}

}  // namespace quorvix::mcp

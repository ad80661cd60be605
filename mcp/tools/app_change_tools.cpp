/*
 * Carries out the tools that change the user's app list and what is tracked around it. Arguments
 * are resolved first, against the library passed in where an app is involved; then the change goes
 * out through context.call and a small JSON answer is built. Failures return early through the
 * QUORVIX_TRY macros, so a check placed before the changing call leaves nothing sent. Where a
 * handler sends a notice, it does so after that call has succeeded, and add_app also attaches what
 * is needed to undo the change.
 */
#include "mcp/tools/app_change_tools.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/norm.h"
#include "core/try.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

constexpr std::string_view kPageSoon = "Its page is read in the next minutes.";
constexpr std::size_t kNameChars = 60;
constexpr std::size_t kAboutChars = 120;

// Separates two failures: an error from the store is passed on as it is, while an id with no app
// behind it becomes a hint to run search_apps.
std::expected<json, std::string> found_app(const ToolContext& context, std::int64_t id) {
  QUORVIX_TRY_LET(app, context.store.app_by_id(id));
  if (!app) return std::unexpected(std::string("Unknown id. Use search_apps first."));
  return std::move(*app);
}

// Compares the id with both store sides of each product. A side without a whole number gives an
// empty result, which never equals an id, so a product on one store needs no special case.
// Competitors are not looked at, so an app tracked as a rival can still become a product.
bool already_a_product(const json& library, std::int64_t id) {
  for (const json& product : list_member(library, "products")) {
    for (const char* store : {"ios", "play"}) {
      if (whole_number(member(member(product, store), "id")) == id) return true;
    }
  }
  return false;
}

}  // namespace

// Takes one of two paths: with a whole number in competitor_of the app becomes a rival of that
// product, otherwise a product of its own. The lookup by found_app and the duplicate check belong
// to the second path only.
ToolResult add_app(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(found, tool_int(args, "found"));
  if (auto owner = whole_number(member(args, "competitor_of"))) {
    // Looked up before the call, so an unknown owner ends here with nothing sent; the product's
    // name is also needed for the notice.
    QUORVIX_TRY_LET(product, find_product(library, *owner));
    QUORVIX_TRY_LET(
        answer,
        context.call("rival.add", {{"product", *owner}, {"app", found}, {"by", context.client}}));
    context.store.notify("added a competitor to " + text_of(product, "name"), undo_of(answer));
    return json{{"competitor", member(answer, "id")}, {"note", kPageSoon}};
  }
  QUORVIX_TRY_LET(app, found_app(context, found));
  if (already_a_product(library, found)) {
    return std::unexpected(std::string("This app is already in the list."));
  }
  json request = json::object();
  std::vector<std::string> countries;
  for (const std::string& text : tool_texts(args, "countries")) {
    countries.push_back(core::unicode_lower(text));
  }
  // An empty list is left out of the request instead of being sent as an empty array.
  if (!countries.empty()) request["countries"] = countries;
  // The store decides which key carries the id: app 42 from Google Play is sent as "play": 42, and
  // any other store value gives "ios": 42.
  request[member(app, "store") == "play" ? "play" : "ios"] = found;
  // The product and the entry that takes it back are written together, or neither is.
  request["by"] = context.client;
  QUORVIX_TRY_LET(answer, context.call("product.add", std::move(request)));
  // Reading a string out of a JSON value of another type throws, so the notice falls back to "an
  // app" when the answer has no text name.
  const json& name = member(answer, "name");
  context.store.notify("added " + (name.is_string() ? name.get<std::string>() : "an app"),
                       undo_of(answer));
  return json{{"app", member(answer, "id")},
              {"name", member(answer, "name")},
              {"countries", member(answer, "countries")}};
}

ToolResult link_store(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(found, tool_int(args, "found"));
  QUORVIX_TRY_LET(app, found_app(context, found));
  // Starts as the product's name and is replaced by the rival's below, so the notice names the
  // entry that received the page.
  std::string name = text_of(product, "name");
  if (auto competitor = whole_number(member(args, "competitor"))) {
    QUORVIX_TRY_LET(rival, find_rival(product, *competitor, ""));
    QUORVIX_TRY(context.call("rival.link", {{"id", *competitor}, {"app", found}}));
    name = text_of(rival, "name");
  } else {
    QUORVIX_TRY(context.call("product.link", {{"id", member(product, "id")}, {"app", found}}));
  }
  context.store.notify("linked a store page to " + name, std::nullopt);
  return json{{"linked", true},
              {"store", member(app, "store") == "play" ? "play" : "ios"},
              {"note", kPageSoon}};
}

ToolResult add_countries(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const std::vector<std::string> codes = country_codes(tool_texts(args, "countries"));
  // Tests the list that country_codes returns, not the raw argument, so input from which no code
  // is kept is refused as well as an empty list.
  if (codes.empty()) {
    return std::unexpected(std::string("Give at least one two letter country code."));
  }
  QUORVIX_TRY(context.call("product.countries", {{"id", member(product, "id")}, {"add", codes}}));
  context.store.notify(
      fmt::format("added {} to {}", fmt::join(codes, ", "), text_of(product, "name")),
      std::nullopt);
  return json{{"added", codes},
              {"note",
               "Pages and charts are read there from now on. Use add_keywords with these "
               "countries to track keywords there."}};
}

ToolResult rename_app(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(given, tool_text(args, "name"));
  const std::string name = cut_chars(given, kNameChars);
  // Stays null unless about is given or the product already has a text tagline. New text is cut to
  // kAboutChars; the current tagline is sent back unchanged, as is the note, because all three
  // values travel in one call.
  json tagline;
  if (auto about = tool_text_opt(args, "about")) {
    tagline = cut_chars(*about, kAboutChars);
  } else if (member(product, "tagline").is_string()) {
    tagline = member(product, "tagline");
  }
  QUORVIX_TRY(context.call("product.rename", {{"id", member(product, "id")},
                                              {"name", name},
                                              {"tagline", tagline},
                                              {"note", member(product, "note")}}));
  // product comes from the library read before the call, so this still gives the old name next to
  // the new one.
  context.store.notify(fmt::format("renamed {} to {}", text_of(product, "name"), name),
                       std::nullopt);
  return json{{"saved", true}};
}

ToolResult pause_app(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const json& paused = member(args, "paused");
  // The string "true" or the number 1 is refused, so the value can be forwarded and returned
  // exactly as it came.
  if (!paused.is_boolean()) return std::unexpected(std::string("`paused` is true or false."));
  QUORVIX_TRY(context.call("product.pause", {{"id", member(product, "id")}, {"on", paused}}));
  context.store.notify((paused == true ? "paused " : "resumed ") + text_of(product, "name"),
                       std::nullopt);
  return json{{"paused", paused}};
}

ToolResult follow_developer(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(competitor, tool_int(args, "competitor"));
  QUORVIX_TRY_LET(rival, find_rival(product, competitor, " Use list_apps."));
  const json& ios = member(rival, "ios");
  if (ios.is_null()) {
    return std::unexpected(
        fmt::format("{} is not on the App Store in Quorvix. Link it with link_store first.",
                    member(rival, "name").dump()));
  }
  const json& developer = member(ios, "developer");
  // Only an explicit false stops following; any other value goes on to developer.watch below.
  if (member(args, "follow") == false) {
    // By the store's id: two developers may share a name.
    std::optional<std::string> store_id;
    // If no store id is found, store_id stays empty, no entry can match, and the loop falls
    // through to the "is not followed" error.
    if (auto app = whole_number(member(ios, "id"))) {
      QUORVIX_TRY_LET(known, context.store.developer_id(*app));
      store_id = std::move(known);
    }
    QUORVIX_TRY_LET(followed, context.call("developers", json::object()));
    // An answer that is not an array counts as an empty list. The conditional yields a temporary
    // that the range for keeps alive, so entry stays valid until the loop ends.
    for (const json& entry : followed.is_array() ? followed : json::array()) {
      if (store_id && member(entry, "id") == *store_id) {
        QUORVIX_TRY(context.call("developer.unwatch", {{"id", member(entry, "id")}}));
        return json{{"stopped", developer}};
      }
    }
    return std::unexpected(developer.dump() + " is not followed.");
  }
  QUORVIX_TRY_LET(answer, context.call("developer.watch", {{"product", member(product, "id")},
                                                           {"app", member(ios, "id")}}));
  // A call that succeeds can still answer null, which is turned into an error here before the name
  // is read.
  if (answer.is_null())
    return std::unexpected(std::string("Apple gives no developer for this app."));
  return json{
      {"following", member(answer, "name")},
      {"note", "The first look only remembers their apps; alerts start from the next day."}};
}

ToolResult read_reviews(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(target, tool_target(args, product));
  if (member(target.store_app, "store") != "ios") {
    return std::unexpected(target.name +
                           " is on Google Play here; its reviews are read with its page.");
  }
  QUORVIX_TRY_LET(country, tool_text(args, "country"));
  QUORVIX_TRY(context.call("app.readReviews", {{"app", member(target.store_app, "id")},
                                               {"country", core::unicode_lower(country)}}));
  return json{{"asked", true}, {"app", target.name}, {"note", "They arrive in a minute or two."}};
}

ToolResult add_review_topic(const ToolContext& context, const json& args, const json&) {
  const std::vector<std::string> words = tool_texts(args, "words");
  if (words.empty()) return std::unexpected(std::string("Give at least one word."));
  QUORVIX_TRY_LET(name, tool_text(args, "name"));
  // The words are sent as one string: ["ad", "banner"] becomes "ad,banner".
  QUORVIX_TRY_LET(
      answer, context.call("topic.add",
                           {{"name", name}, {"words", fmt::format("{}", fmt::join(words, ","))}}));
  context.store.notify("added the review topic " + name, std::nullopt);
  return json{{"topic", member(answer, "id")}, {"note", "Counted in review_topics from now on."}};
}

}  // namespace quorvix::mcp

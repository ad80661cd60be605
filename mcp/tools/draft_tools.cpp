/*
 * Shows the draft of a store listing, stores suggestions for it and saves keyword translations.
 * The field tables are the one source of names and lengths: get_draft reports them as `limits`,
 * and save_draft holds each given field to them. A save is stored as a suggested version, and
 * get_draft lists versions in that state as waiting. Both writing tools store first and notify
 * afterwards, so a failed write sends no notice.
 */
#include "mcp/tools/draft_tools.h"

#include <array>
#include <map>

#include <fmt/format.h>

#include "core/try.h"
#include "core/unicode.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

// draft_fields hands out spans over these tables, so they need static storage. Their order is the
// order in which field_names lists the names in an error.
constexpr std::array kIosFields = {
    DraftField{"name", 30},   DraftField{"subtitle", 30},      DraftField{"keywords", 100},
    DraftField{"promo", 170}, DraftField{"description", 4000}, DraftField{"whats_new", 4000},
};
constexpr std::array kPlayFields = {
    DraftField{"title", 30},
    DraftField{"short", 80},
    DraftField{"full", 4000},
    DraftField{"whats_new", 500},
};
// A longer reason is cut to this length, while a field over its limit is refused.
constexpr std::size_t kReasonChars = 300;
constexpr std::size_t kMostTranslations = 500;
constexpr std::size_t kMeaningChars = 120;

// Names match byte for byte. The pointer leads into the caller's table and lasts only as long as
// that table.
const DraftField* draft_field(std::span<const DraftField> fields, std::string_view name) {
  for (const DraftField& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::string field_names(std::span<const DraftField> fields) {
  std::string out;
  for (const DraftField& field : fields) {
    if (!out.empty()) out += ", ";
    out += field.name;
  }
  return out;
}

}  // namespace

// An unknown store gives an empty span, and with it an empty `limits` in get_draft.
std::span<const DraftField> draft_fields(std::string_view store) {
  if (store == "ios") return kIosFields;
  if (store == "play") return kPlayFields;
  return {};
}

// A failed "draft" call ends the tool; a failed "page" call only leaves `in_the_store_now` null.
// The page is chosen by country, the draft by language.
ToolResult get_draft(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const std::string store = tool_text_opt(args, "store").value_or("ios");
  const std::string language = tool_text_opt(args, "language").value_or("en-US");
  QUORVIX_TRY_LET(
      answer,
      call("draft", {{"product", member(product, "id")}, {"store", store}, {"lang", language}}));
  // Null when the app has no link to this store; the page call is then skipped.
  const json& store_app = member(product, store == "ios" ? "ios" : "play");
  json now;
  if (!store_app.is_null()) {
    // The draft is still worth showing when the page cannot be read now.
    auto page =
        call("page", {{"app", member(store_app, "id")}, {"country", tool_country(args, product)}});
    if (page) {
      const json& info = member(*page, "info");
      now = {{"name", member(info, "name")},
             {"subtitle", member(info, "subtitle")},
             {"description", member(info, "description")},
             {"whats_new", member(info, "whatsNew")}};
    }
  }
  json limits = json::object();
  // The JSON object sorts its keys, so `limits` comes out by name and not in listing order.
  for (const DraftField& field : draft_fields(store)) limits[std::string(field.name)] = field.limit;
  json waiting = json::array();
  for (const json& version : list_member(answer, "versions")) {
    // A version without a state compares unequal too and is left out.
    if (member(version, "state") == "suggested") {
      waiting.push_back({{"by", member(version, "by")}, {"fields", member(version, "fields")}});
    }
  }
  return json{{"app", member(product, "name")},
              {"store", store},
              {"language", language},
              {"draft", member(member(answer, "draft"), "fields")},
              {"in_the_store_now", std::move(now)},
              {"limits", std::move(limits)},
              {"waiting_suggestions", std::move(waiting)}};
}

// All fields are checked before the store is touched, so one refused field means none is saved.
// The first problem met is the one returned.
ToolResult save_draft(const ToolContext& context, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const std::string store = tool_text_opt(args, "store").value_or("ios");
  const std::optional<core::StoreKind> kind = core::store_kind_from(store);
  if (!kind) return std::unexpected(std::string("store is ios or play"));
  const std::span<const DraftField> fields = draft_fields(store);
  std::map<std::string, std::string> kept;
  const json& given = member(args, "fields");
  if (given.is_object()) {
    // nlohmann's object keeps its members in byte order of their names.
    for (const auto& [name, value] : given.items()) {
      // An unknown name and a value that is not text share one error. For "ios", `title` is
      // refused with "Use: name, subtitle, keywords, promo, description, whats_new".
      const DraftField* field = draft_field(fields, name);
      if (field == nullptr || !value.is_string()) {
        return std::unexpected(
            fmt::format("`{}` is not a field here. Use: {}", name, field_names(fields)));
      }
      // Code points count, not bytes: thirty "é" take 60 bytes and still fit an App Store `name`,
      // thirty-one do not. The value is not trimmed, so spaces at its ends count too.
      const std::size_t n = core::code_point_count(value.get_ref<const std::string&>());
      if (n > field->limit) {
        return std::unexpected(
            fmt::format("`{}` has {} characters, {} are allowed.", name, n, field->limit));
      }
      kept[name] = value.get<std::string>();
    }
  }
  // An absent `fields`, or one that is not an object, ends here as well.
  if (kept.empty()) return std::unexpected(std::string("`fields` is empty."));
  const std::string reason = cut_chars(tool_text_opt(args, "reason").value_or(""), kReasonChars);
  const std::string language = tool_text_opt(args, "language").value_or("en-US");
  // tool_app matched the product by a whole-number id, so the fallback 0 is not reached.
  QUORVIX_TRY(context.store.suggest_draft_version(whole_number(member(product, "id")).value_or(0),
                                                  *kind, language, kept, reason));
  context.store.notify("suggested store text for " + text_of(product, "name"), std::nullopt);
  return json{{"saved", true}, {"note", "It waits in ASO copy until the user uses it."}};
}

// The user's switch is read first, so with translations off nothing is saved or announced.
ToolResult translate_keywords(const ToolContext& context, const json& args, const json&) {
  if (!context.store.translate_with_ai()) {
    return std::unexpected(
        std::string("The user turned translations by AI off in Quorvix, Settings, General."));
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  const json& given = member(args, "translations");
  if (given.is_object()) {
    for (const auto& [keyword, meaning] : given.items()) {
      // Only kept pairs count towards the limit. Keywords come in byte order, so past 500 the
      // later ones in that order are dropped without an error.
      if (pairs.size() == kMostTranslations) break;
      if (!meaning.is_string()) continue;
      pairs.emplace_back(keyword, cut_chars(meaning.get_ref<const std::string&>(), kMeaningChars));
    }
  }
  // `n` is the store's own count, not pairs.size(), and an empty list is passed on too.
  QUORVIX_TRY_LET(n, context.store.save_translation(pairs));
  context.store.notify(fmt::format("translated {} keyword{}", n, n == 1 ? "" : "s"), std::nullopt);
  return json{{"translated", n}};
}

}  // namespace quorvix::mcp

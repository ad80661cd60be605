/*
 * Turns one alert event, a JSON object, into the title and body a person reads. alert_text finds
 * the event's "type" in kTemplates, where a row holds two patterns with "{}" places and, for each
 * pattern, the list of values that fill them. fill walks a pattern and asks value_of for each
 * value; a field that is missing or of another kind gives a fallback text, not an error. The
 * tables are constant and the functions keep no state, so calls may come in any order.
 */
#include "engine/alerts/alert_text.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "core/countries.h"

namespace quorvix::engine {

namespace {

using nlohmann::json;

// How one value of a template is read from the event.
enum class Read {
  None,     // no value (the end of a shorter list)
  Text,     // a string, else empty
  Number,   // an integer, else "outside the results"
  Country,  // the country's English name, else the code
  Json,     // the value as compact JSON, null when missing
  UpDown,   // "up" or "down" by "from" and "to"
  Title,    // the review title, "No title" when empty
  What,     // the changed field of a rival's page, in words
};

// The key stays empty for Country and UpDown, because their readers look up fixed keys of the
// event themselves.
struct Value {
  Read read = Read::None;
  std::string_view key = {};
};

// Values and "{}" places are matched by position alone, so a row needs its values in the order of
// the sentence. A place without a value becomes empty text, and a surplus value is dropped
// silently.
struct Template {
  std::string_view type;
  std::string_view title;
  std::array<Value, 2> title_values;
  std::string_view body;
  std::array<Value, 4> body_values;
};

constexpr Value kApp{Read::Text, "app"};
constexpr Value kKeyword{Read::Text, "keyword"};
constexpr Value kCountry{Read::Country};
constexpr Value kFrom{Read::Number, "from"};
constexpr Value kTo{Read::Number, "to"};
// With "habit tracker", "de", 11 and 7 this reads "habit tracker in Germany, 11 to 7"; a null "to"
// ends it with "to outside the results".
constexpr std::array<Value, 4> kPlaceBody{kKeyword, kCountry, kFrom, kTo};
constexpr std::string_view kPlaceText = "{} in {}, {} to {}";

// The types must be spelled as the rules store them and be unique, since the lookup takes the
// first match and answers two empty texts when there is none.
constexpr std::array kTemplates = {
    Template{"entered_top",
             "{} entered the top {}",
             {kApp, {Read::Number, "top"}},
             kPlaceText,
             kPlaceBody},
    Template{
        "left_top", "{} left the top {}", {kApp, {Read::Number, "top"}}, kPlaceText, kPlaceBody},
    Template{"moved", "{} moved {}", {kApp, {Read::UpDown}}, kPlaceText, kPlaceBody},
    Template{"left_results",
             "{} left the results",
             {kApp},
             "{} in {}, it was {}",
             {kKeyword, kCountry, kFrom}},
    Template{"rival_passed",
             "{} passed {}",
             {Value{Read::Text, "rival"}, kApp},
             "{} in {}, {} and {}",
             {kKeyword, kCountry, Value{Read::Number, "theirs"}, Value{Read::Number, "mine"}}},
    Template{"entered_chart",
             "{} entered {}",
             {kApp, {Read::Text, "chart"}},
             "Number {} in {}",
             {kTo, kCountry}},
    Template{"low_review",
             "A new {} star review for {}",
             {Value{Read::Number, "stars"}, kApp},
             "{}, {}",
             {Value{Read::Title, "title"}, kCountry}},
    Template{"rating_drop",
             "{}: the average went down",
             {kApp},
             "{} to {} in {}",
             {Value{Read::Json, "from"}, Value{Read::Json, "to"}, kCountry}},
    Template{"rival_changed",
             "{} changed its page",
             {Value{Read::Text, "rival"}},
             "{}",
             {Value{Read::What, "what"}}},
    Template{"developer_new_app",
             "{} put out a new app",
             {Value{Read::Text, "developer"}},
             "{}",
             {kApp}},
    Template{"developer_gone_app",
             "{} has an app less",
             {Value{Read::Text, "developer"}},
             "{} is no longer on the App Store",
             {kApp}},
    Template{"suggest_started",
             "Apple now suggests {}",
             {kKeyword},
             "After {} letters in {}",
             {kTo, kCountry}},
    Template{"suggest_sooner",
             "Apple suggests {} sooner",
             {kKeyword},
             "After {} letters instead of {} in {}",
             {kTo, kFrom, kCountry}},
    Template{"suggest_gone",
             "Apple no longer suggests {}",
             {kKeyword},
             "In {}; it came after {} letters",
             {kCountry, kFrom}},
};

struct WhatText {
  std::string_view what;
  std::string_view text;
};
constexpr std::array kWhatTexts = {
    WhatText{"name", "A new name"},
    WhatText{"icon", "A new icon"},
    WhatText{"version", "A new version"},
    WhatText{"subtitle", "A new subtitle"},
    WhatText{"screenshots", "New screenshots"},
};
// Also used when "what" is missing or empty, so a field without a row above reads as a changed
// description.
constexpr std::string_view kOtherWhat = "A new description";

// The pointer goes into the event and is good only while that lives unchanged. A key holding JSON
// null still gives a pointer, so callers test the kind of the value as well.
const json* member(const json& event, std::string_view key) {
  auto it = event.find(key);
  return it == event.end() ? nullptr : &*it;
}

std::string text_of(const json& event, std::string_view key) {
  const json* v = member(event, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// JSON null and fractions count as no integer, which is how a rank stored as null becomes "outside
// the results".
const json* integer_of(const json& event, std::string_view key) {
  const json* v = member(event, key);
  return v && v->is_number_integer() ? v : nullptr;
}

std::string number_of(const json& event, std::string_view key) {
  const json* v = integer_of(event, key);
  return v ? v->dump() : std::string("outside the results");
}

std::string country_name(const json& event) {
  const std::string code = text_of(event, "country");
  if (const core::Country* c = core::country(code)) return c->name;
  return code;
}

// A smaller place is a better one; an integer "from" without an integer "to" counts as up.
std::string_view up_or_down(const json& event) {
  const json* from = integer_of(event, "from");
  const json* to = integer_of(event, "to");
  if (!from) return "down";
  if (!to) return "up";
  // The library keeps signed and unsigned integers apart, and one event may hold both kinds. Two
  // unsigned values are compared as such, so that large ones do not turn negative; any other pair
  // is compared as signed. From 20 to 14 is "up", as 14 is less than 20.
  const bool up = from->is_number_unsigned() && to->is_number_unsigned()
                      ? to->get<std::uint64_t>() < from->get<std::uint64_t>()
                      : to->get<std::int64_t>() < from->get<std::int64_t>();
  return up ? "up" : "down";
}

std::string value_of(const json& event, const Value& value, const std::string& country) {
  switch (value.read) {
    case Read::None:
      return {};
    case Read::Text:
      return text_of(event, value.key);
    case Read::Number:
      return number_of(event, value.key);
    case Read::Country:
      return country;
    // Averages are fractions, which Number would turn into "outside the results"; dumping the
    // value prints 4.5 as it is.
    case Read::Json: {
      const json* v = member(event, value.key);
      return v ? v->dump() : std::string("null");
    }
    case Read::UpDown:
      return std::string(up_or_down(event));
    case Read::Title: {
      std::string title = text_of(event, value.key);
      return title.empty() ? std::string("No title") : title;
    }
    case Read::What: {
      const std::string what = text_of(event, value.key);
      auto it = std::ranges::find(kWhatTexts, what, &WhatText::what);
      return std::string(it == kWhatTexts.end() ? kOtherWhat : it->text);
    }
  }
  return {};
}

// Puts the values into the "{}" places in order.
std::string fill(std::string_view pattern, std::span<const Value> values, const json& event,
                 const std::string& country, AlertTextForm form) {
  std::string out;
  std::size_t next = 0;
  for (;;) {
    // Only the rest of the pattern is searched, not the text already put out, so a store name that
    // itself holds "{}" is not filled in again.
    const std::size_t at = pattern.find("{}");
    if (at == std::string_view::npos) break;
    out += pattern.substr(0, at);
    pattern.remove_prefix(at + 2);
    const std::string v = next < values.size() ? value_of(event, values[next++], country) : "";
    // The template's own words are not escaped, so a pattern with & < > in it would reach the
    // notice as markup.
    out += form == AlertTextForm::Markup ? escape_markup(v) : v;
  }
  out += pattern;
  return out;
}

}  // namespace

// The country name is worked out once and shared by both texts. A "suggest_gone" event for "habit"
// in "de" with "from" 4 gives "Apple no longer suggests habit" and "In Germany; it came after 4
// letters".
AlertText alert_text(const nlohmann::json& event, AlertTextForm form) {
  if (!event.is_object()) return {};
  const std::string country = country_name(event);
  const std::string type = text_of(event, "type");
  auto it = std::ranges::find(kTemplates, type, &Template::type);
  if (it == kTemplates.end()) return {};
  return {fill(it->title, it->title_values, event, country, form),
          fill(it->body, it->body_values, event, country, form)};
}

// Each input character is looked at once, so the ampersand of an entity just added is not escaped
// again. Bytes of multi-byte UTF-8 characters go through unchanged.
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace quorvix::engine

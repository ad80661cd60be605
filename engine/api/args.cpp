/*
 * Reads typed values out of a request's JSON arguments, or answers an error that says what was
 * found and what was expected. Most arg_ functions pair a decoder with read, read_or or read_opt:
 * value_of finds the value, the decoder turns it into a type or a sentence, and bad puts the key
 * in front of that sentence. A missing key and an explicit null count as the same thing
 * throughout. The three readers differ in what that means: a required value fails, read_or takes
 * the fallback and read_opt gives an empty optional.
 */
#include "engine/api/args.h"
#include "core/try.h"

#include <array>
#include <limits>

#include <fmt/format.h>

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

// value_of returns a reference, so the null it gives for a missing key has to outlive the call.
const json kNull = nullptr;

// The value under the key, or null; only an object holds arguments.
const json& value_of(const json& args, std::string_view key) {
  // Arguments that are a list or a text behave as if no key were present, so optional values take
  // their defaults and required ones report a null.
  if (!args.is_object()) return kNull;
  auto it = args.find(key);
  return it == args.end() ? kNull : *it;
}

// The wording follows how nlohmann stores a number and not its value: 3.0 and 1e3 are floats and
// are named as such, while both integer kinds read as "an integer".
std::string_view found_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a text";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    case json::value_t::number_float:
      return "a number with a fraction or an exponent";
    case json::value_t::array:
      return "a list";
    case json::value_t::object:
      return "an object";
    default:
      return "a value of no JSON kind";
  }
}

ApiError bad(std::string_view key, std::string_view sentence) {
  return ApiError::of(ApiErrorKind::ValidationFailed, fmt::format("{}: {}", key, sentence));
}

ApiError mismatch(std::string_view key, const json& value, std::string_view expected) {
  return bad(key, fmt::format("{} found where {} was expected", found_kind(value), expected));
}

// The decoders below answer the decoder's sentence on failure; the key is added by `read`.
using Sentence = std::string;

std::expected<std::int64_t, Sentence> decode_i64(const json& value) {
  // is_number_integer is also true for unsigned values, hence the second test. The nlohmann parser
  // stores 7 as unsigned and -7 as signed, so ordinary positive numbers take the branch below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // Compared as unsigned before the cast: 9223372036854775807 passes, and one more is refused
    // where the cast would make it negative.
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(n);
    }
    return std::unexpected(fmt::format("{} is out of the range of a 64-bit integer", n));
  }
  return std::unexpected(
      fmt::format("{} found where a 64-bit integer was expected", found_kind(value)));
}

std::expected<std::string, Sentence> decode_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(fmt::format("{} found where a text was expected", found_kind(value)));
}

// All or nothing: the first bad item ends the decoding, and its index counts from zero, so [1,"x"]
// read as integers fails with "item 1: a text found where a 64-bit integer was expected". An empty
// list is valid, and duplicates stay.
template <class T, class F>
std::expected<std::vector<T>, Sentence> decode_list(const json& value, F decode_item) {
  if (!value.is_array()) {
    return std::unexpected(fmt::format("{} found where a list was expected", found_kind(value)));
  }
  std::vector<T> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = decode_item(value[i]);
    if (!item) return std::unexpected(fmt::format("item {}: {}", i, item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

// An enumeration's usual JSON forms: its name, or {name: null}.
template <class E, std::size_t N>
std::expected<E, Sentence> decode_name(const json& value,
                                       const std::array<std::pair<std::string_view, E>, N>& names) {
  const json* name = &value;
  if (value.is_object()) {
    // The size is tested first because an empty object has no first entry to look at. {"ios":
    // null} passes, {"ios": 1} does not.
    if (value.size() != 1 || !value.begin().value().is_null()) {
      return std::unexpected(
          std::string("an object found where a name or an object of one name was expected"));
    }
  }
  std::string text;
  if (value.is_object()) {
    text = value.begin().key();
  } else if (name->is_string()) {
    text = name->get<std::string>();
  } else {
    return std::unexpected(fmt::format("{} found where a name was expected", found_kind(value)));
  }
  // Collects the names passed over, so that after a failed search it holds the full list for the
  // message. The match is exact, so "iOS" is unknown.
  std::string known;
  for (const auto& [n, e] : names) {
    if (n == text) return e;
    known += fmt::format("{}\"{}\"", known.empty() ? "" : ", ", n);
  }
  return std::unexpected(fmt::format("unknown name \"{}\", expected one of {}", text, known));
}

constexpr std::array<std::pair<std::string_view, core::Platform>, 3> kPlatformNames = {{
    {"iphone", core::Platform::Iphone},
    {"ipad", core::Platform::Ipad},
    {"mac", core::Platform::Mac},
}};
constexpr std::array<std::pair<std::string_view, core::StoreKind>, 2> kStoreNames = {{
    {"ios", core::StoreKind::Ios},
    {"play", core::StoreKind::Play},
}};

// Reads the key with the decoder; a decoder failure names the key.
template <class F>
auto read(const json& args, std::string_view key, F decode)
    -> ApiResult<typename std::invoke_result_t<F, const json&>::value_type> {
  // A missing key reaches the decoder as null, and the decoder's refusal of null is what makes the
  // argument required.
  auto decoded = decode(value_of(args, key));
  if (!decoded) return std::unexpected(bad(key, decoded.error()));
  return std::move(*decoded);
}

// As read, with `fallback` for a missing or null key.
template <class F, class T>
auto read_or(const json& args, std::string_view key, F decode, T fallback)
    -> ApiResult<typename std::invoke_result_t<F, const json&>::value_type> {
  const json& value = value_of(args, key);
  // The fallback stands in for absence, not for a wrong kind: with a fallback of 50, {"limit":"5"}
  // is still an error. The fallback itself does not pass through the decoder.
  if (value.is_null()) return fallback;
  return read(args, key, decode);
}

template <class F>
auto read_opt(const json& args, std::string_view key, F decode)
    -> ApiResult<std::optional<typename std::invoke_result_t<F, const json&>::value_type>> {
  using T = typename std::invoke_result_t<F, const json&>::value_type;
  if (value_of(args, key).is_null()) return std::optional<T>{};
  QUORVIX_TRY_LET(value, read(args, key, decode));
  return std::optional<T>(std::move(value));
}

}  // namespace

ApiResult<std::int64_t> arg_i64(const json& args, std::string_view key) {
  return read(args, key, decode_i64);
}

ApiResult<std::string> arg_text(const json& args, std::string_view key) {
  auto text = read(args, key, decode_text);
  // The limit counts bytes, so a UTF-8 letter of two bytes counts twice. Testing text first lets a
  // decoder error fall through to the return with its own message.
  if (text && text->size() > kMaxTextBytes)
    return std::unexpected(invalid_request("That text is too long."));
  return text;
}

// Strict about the kind: 0, 1 and "true" are refused.
ApiResult<bool> arg_bool(const json& args, std::string_view key) {
  const json& value = value_of(args, key);
  if (value.is_boolean()) return value.get<bool>();
  return std::unexpected(mismatch(key, value, "a boolean"));
}

ApiResult<std::optional<bool>> arg_opt_bool(const json& args, std::string_view key) {
  const json& value = value_of(args, key);
  // Keeps three answers apart: not given, true and false.
  if (value.is_null()) return std::nullopt;
  QUORVIX_TRY_LET(b, arg_bool(args, key));
  return b;
}

ApiResult<std::optional<std::int64_t>> arg_opt_i64(const json& args, std::string_view key) {
  return read_opt(args, key, decode_i64);
}

ApiResult<std::int64_t> arg_or(const json& args, std::string_view key, std::int64_t fallback) {
  return read_or(args, key, decode_i64, fallback);
}

ApiResult<std::vector<std::int64_t>> arg_i64_list(const json& args, std::string_view key) {
  return read(args, key, [](const json& v) { return decode_list<std::int64_t>(v, decode_i64); });
}

ApiResult<std::optional<std::vector<std::int64_t>>> arg_opt_i64_list(const json& args,
                                                                     std::string_view key) {
  return read_opt(args, key,
                  [](const json& v) { return decode_list<std::int64_t>(v, decode_i64); });
}

ApiResult<std::vector<std::string>> arg_text_list(const json& args, std::string_view key) {
  return read(args, key, [](const json& v) { return decode_list<std::string>(v, decode_text); });
}

ApiResult<std::optional<std::string>> arg_opt_text(const json& args, std::string_view key) {
  return read_opt(args, key, decode_text);
}

ApiResult<std::string> arg_text_or(const json& args, std::string_view key,
                                   std::string_view fallback) {
  return read_or(args, key, decode_text, std::string(fallback));
}

ApiResult<core::StoreKind> arg_store(const json& args) {
  return read(args, "store", [](const json& v) { return decode_name(v, kStoreNames); });
}

// A missing platform means iphone, but an unknown name is still an error; arg_store has no such
// default.
ApiResult<core::Platform> arg_platform(const json& args) {
  return read_or(
      args, "platform", [](const json& v) { return decode_name(v, kPlatformNames); },
      core::Platform::Iphone);
}

ApiResult<std::string> arg_by(const json& args, const Caller& caller) {
  // For an AI caller the name comes from the caller and a "by" argument is ignored, so this test
  // must stay ahead of reading the arguments. The dereference relies on is_ai() being true only
  // when ai_client holds a value.
  if (caller.is_ai()) return *caller.ai_client;
  return read_or(args, "by", decode_text, std::string("you"));
}

// An empty list that was sent is returned as empty; the fallback applies just to a missing or null
// "apps".
ApiResult<std::vector<std::int64_t>> arg_apps(const json& args,
                                              std::vector<std::int64_t> fallback) {
  return read_or(
      args, "apps", [](const json& v) { return decode_list<std::int64_t>(v, decode_i64); },
      std::move(fallback));
}

ApiResult<std::vector<std::string>> arg_countries(const json& args,
                                                  std::vector<std::string> fallback) {
  return read_or(
      args, "countries", [](const json& v) { return decode_list<std::string>(v, decode_text); },
      std::move(fallback));
}

namespace {
// The map type is a parameter so that the ordered and unordered readers share the same checks. One
// value that is not a text fails the whole object: {"title":5} gives "fields: title: an integer
// found where a text was expected".
template <class Map>
std::expected<Map, Sentence> decode_fields(const json& value) {
  if (!value.is_object()) {
    return std::unexpected(
        fmt::format("{} found where an object of texts was expected", found_kind(value)));
  }
  Map out;
  for (const auto& [name, text] : value.items()) {
    if (!text.is_string()) {
      return std::unexpected(
          fmt::format("{}: {} found where a text was expected", name, found_kind(text)));
    }
    out.emplace(name, text.template get<std::string>());
  }
  return out;
}
}  // namespace

ApiResult<std::map<std::string, std::string>> arg_fields(const json& args) {
  return read(args, "fields", decode_fields<std::map<std::string, std::string>>);
}

ApiResult<std::unordered_map<std::string, std::string>> arg_fields_unordered(const json& args) {
  return read(args, "fields", decode_fields<std::unordered_map<std::string, std::string>>);
}

// Lends the wording of these errors to code outside, and the view stays valid because it points at
// string literals.
std::string_view json_kind(const json& value) { return found_kind(value); }

}  // namespace quorvix::engine::api

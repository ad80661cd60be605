/*
 * Decodes the review filter by walking the table kMembers instead of the request's keys. A row's
 * Shape picks the decoding, and its member pointer, where it has one, names the field to fill.
 * Decoding stops at the first value that does not fit; its plain sentence becomes an API error
 * only in arg_review_filter.
 */
#include "engine/api/review_filter.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using Sentence = std::string;

// A JSON integer of at least 0; a number with a fraction or an exponent (5.0 too) is no
// integer, so a count is never rounded.
std::expected<std::int64_t, Sentence> count_of(const json& value, std::string_view key) {
  // Must come before the signed test, because is_number_integer holds for unsigned values too:
  // 9223372036854775808 would turn negative there and be reported as a number the caller never
  // sent.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(n);
    }
    return std::unexpected(
        fmt::format("{} is out of the range of a 64-bit integer in \"{}\"", n, key));
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // A json made in code from a signed integer can be stored as signed and still be 0 or more, so
    // the sign is tested and not assumed.
    if (n >= 0) return n;
    return std::unexpected(
        fmt::format("{} found where a non-negative integer was expected in \"{}\"", n, key));
  }
  // Whole numbers too large for 64 unsigned bits end here too, since the parser keeps them as
  // floating point.
  return std::unexpected(fmt::format("{} found where a non-negative integer was expected in \"{}\"",
                                     json_kind(value), key));
}

std::expected<std::optional<std::string>, Sentence> text_or_null(const json& value,
                                                                 std::string_view key) {
  if (value.is_null()) return std::optional<std::string>{};
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(
      fmt::format("{} found where a text or null was expected in \"{}\"", json_kind(value), key));
}

enum class Shape { Text, Count, CountOrNull, Counts };

// A Text row must set text and a Count row must set count, because decode_member follows that
// pointer unchecked. The other two shapes have fixed targets: CountOrNull writes newest and Counts
// writes stars, so a second row of either shape would write to the same field.
struct Member {
  std::string_view key;
  Shape shape;
  std::optional<std::string> db::ReviewFilter::*text = nullptr;
  std::int64_t db::ReviewFilter::*count = nullptr;
};

// The order of the rows decides which error is reported: with "limit" at -1 and "stars" a text,
// the caller hears about "stars".
const std::array kMembers = {
    Member{"country", Shape::Text, &db::ReviewFilter::country},
    Member{"stars", Shape::Counts},
    Member{"version", Shape::Text, &db::ReviewFilter::version},
    Member{"topic", Shape::Text, &db::ReviewFilter::topic},
    Member{"lang", Shape::Text, &db::ReviewFilter::lang},
    Member{"text", Shape::Text, &db::ReviewFilter::text},
    Member{"sort", Shape::Text, &db::ReviewFilter::sort},
    Member{"offset", Shape::Count, nullptr, &db::ReviewFilter::offset},
    Member{"limit", Shape::Count, nullptr, &db::ReviewFilter::limit},
    Member{"newest", Shape::CountOrNull},
};

std::expected<void, Sentence> decode_member(const Member& member, const json& value,
                                            db::ReviewFilter& filter) {
  switch (member.shape) {
    case Shape::Text: {
      QUORVIX_TRY_LET(text, text_or_null(value, member.key));
      filter.*member.text = std::move(text);
      return {};
    }
    case Shape::Count: {
      QUORVIX_TRY_LET(n, count_of(value, member.key));
      filter.*member.count = n;
      return {};
    }
    case Shape::CountOrNull: {
      if (value.is_null()) return {};
      QUORVIX_TRY_LET(n, count_of(value, member.key));
      filter.newest = n;
      return {};
    }
    case Shape::Counts: {
      if (!value.is_array()) {
        return std::unexpected(fmt::format("{} found where a list was expected in \"{}\"",
                                           json_kind(value), member.key));
      }
      // Order and repeats are kept, so [5, 5, 1] adds three entries. One bad item fails the whole
      // filter.
      for (const json& item : value) {
        QUORVIX_TRY_LET(n, count_of(item, member.key));
        filter.stars.push_back(n);
      }
      return {};
    }
  }
  return {};
}

}  // namespace

ApiResult<db::ReviewFilter> arg_review_filter(const json& args) {
  // Static, so that value can point at it or into args without copying. Arguments without a
  // "filter" thus get the same refusal as an explicit null.
  static const json kNull = nullptr;
  const json* value = &kNull;
  if (args.is_object()) {
    if (auto it = args.find("filter"); it != args.end()) value = &*it;
  }
  if (!value->is_object()) {
    return std::unexpected(validation_error(
        fmt::format("{} found where a review filter was expected", json_kind(*value))));
  }
  db::ReviewFilter filter;
  for (const Member& member : kMembers) {
    auto it = value->find(member.key);
    // An absent key leaves the field at the default of db::ReviewFilter.
    if (it == value->end()) continue;
    if (auto decoded = decode_member(member, *it, filter); !decoded) {
      return std::unexpected(validation_error(std::move(decoded.error())));
    }
  }
  return filter;
}

}  // namespace quorvix::engine::api

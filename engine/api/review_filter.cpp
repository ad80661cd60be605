#include "engine/api/review_filter.h"
#include "core/json_text.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using Sentence = std::string;

// A JSON integer of at least 0; a number with a fraction or an exponent (5.0 too) is no
// integer, so a count is never rounded.
std::expected<std::int64_t, Sentence> count_of(const json& value, std::string_view key) {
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
    if (n >= 0) return n;
    return std::unexpected(
        fmt::format("{} found where a non-negative integer was expected in \"{}\"", n, key));
  }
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

struct Member {
  std::string_view key;
  Shape shape;
  std::optional<std::string> db::ReviewFilter::*text = nullptr;
  std::int64_t db::ReviewFilter::*count = nullptr;
};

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
      for (const json& item : value) {
        QUORVIX_TRY_LET(n, count_of(item, member.key));
        filter.stars.push_back(n);
      }
      return {};
    }
  }
  return {};
}

// The objects under these top-level keys refuse a key given twice, with the refusal's text.
struct Watched {
  std::string_view key;
  std::string (*refusal)(std::string_view repeated);
};
const std::array kWatched = {
    Watched{"filter",
            [](std::string_view repeated) {
              return fmt::format("the key \"{}\" is given twice in the review filter", repeated);
            }},
    Watched{"columns",
            [](std::string_view repeated) {
              return fmt::format("columns: duplicate field `{}`", repeated);
            }},
};

// Builds the arguments as the library's own tree builder does, and watches the open
// containers: an object under a watched top-level key refuses a key it has seen. (The
// parser's callback form is not used: it walks the parent object at the end of every object,
// so a text of many small objects would cost the square of their number.)
class WatchingBuilder {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<json>;

  explicit WatchingBuilder(json& out) : dom_(out, true) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) {
    const Watched* watched = nullptr;
    if (frames_.size() == 1) {
      auto it = std::ranges::find(kWatched, frames_.back().last_key, &Watched::key);
      if (it != kWatched.end()) watched = &*it;
    }
    frames_.push_back({watched, {}, {}});
    return dom_.start_object(n);
  }
  bool key(json::string_t& v) {
    Frame& frame = frames_.back();
    frame.last_key = v;
    if (frame.watched && !frame.keys.insert(frame.last_key).second && !repeated_) {
      repeated_ = frame.watched->refusal(frame.last_key);
    }
    return dom_.key(v);
  }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    frames_.push_back({});
    return dom_.start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
    return dom_.parse_error(at, token, e);
  }

  // The refusal of the first watched key given twice, if any.
  const std::optional<std::string>& repeated() const { return repeated_; }

 private:
  struct Frame {
    const Watched* watched = nullptr;
    std::set<std::string, std::less<>> keys;
    std::string last_key;
  };
  Dom dom_;
  std::vector<Frame> frames_;
  std::optional<std::string> repeated_;
};

}  // namespace

// Where the first bracket that opens a level deeper than kMaxArgsDepth stands, outside
// strings. A linear scan that builds nothing, so that no deep text reaches a reader or a
// copy that recurses.
std::optional<core::TextPlace> nesting_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxArgsDepth) return core::text_place(text, i + 1);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

ApiResult<db::ReviewFilter> arg_review_filter(const json& args) {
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
    if (it == value->end()) continue;
    if (auto decoded = decode_member(member, *it, filter); !decoded) {
      return std::unexpected(validation_error(std::move(decoded.error())));
    }
  }
  return filter;
}

ApiResult<json> read_request_args(std::string_view text) {
  if (auto place = nesting_too_deep(text)) {
    return std::unexpected(
        validation_error("recursion limit exceeded", place->line, place->column));
  }
  json args;
  WatchingBuilder watch(args);
  try {
    json::sax_parse(text.begin(), text.end(), &watch);
  } catch (const json::exception& e) {
    return std::unexpected(validation_error(e.what()));
  }
  // The parser takes a NUL byte for the end of its input.
  if (auto nul = core::nul_place(text)) {
    return std::unexpected(validation_error(core::trailing_characters(*nul)));
  }
  if (const auto& refusal = watch.repeated()) return std::unexpected(validation_error(*refusal));
  return args;
}

ApiResult<json> dispatch_text(Engine& engine, const Caller& caller, std::string_view method,
                              std::string_view args_text, const DispatchContext& context) {
  QUORVIX_TRY_LET(args, read_request_args(args_text));
  return dispatch(engine, caller, method, std::move(args), context);
}

}  // namespace quorvix::engine::api

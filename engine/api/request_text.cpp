#include "engine/api/request_text.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/try.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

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

#include "stores/app_store_reviews.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/unicode.h"
#include "stores/app_store_json.h"
#include "stores/app_store_page.h"
#include "stores/app_store_search.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

constexpr std::string_view kReviewOpening = R"({"$kind":"Review",)";
constexpr std::string_view kPlainContent = R"(<content type="text">)";

// Decimal digits with one optional leading "+", fitting the type.
template <class T>
std::optional<T> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint8_t> read_stars(std::string_view text) {
  auto stars = read_number<uint8_t>(text);
  if (!stars || *stars < 1 || *stars > 5) return std::nullopt;
  return stars;
}

std::optional<std::string_view> label_of(JsonNode entry, std::string_view key) {
  return json_string(json_member(json_member(entry, key), "label"));
}

// The text of the first tag whose name starts with `name`, from `from` on; empty when the tag
// or its end is missing.
std::string tag_text(std::string_view piece, std::string_view name, size_t from = 0) {
  std::string open = fmt::format("<{}", name);
  size_t start = piece.find(open, from);
  if (start == std::string_view::npos) return {};
  size_t body = piece.find('>', start);
  if (body == std::string_view::npos) return {};
  ++body;
  std::string close = fmt::format("</{}>", name);
  size_t end = piece.find(close, body);
  if (end == std::string_view::npos) return {};
  return decode_entities(piece.substr(body, end - body));
}

std::optional<StoreReview> parse_xml_entry(std::string_view piece) {
  auto stars = read_stars(core::trim_white_space(tag_text(piece, "im:rating")));
  if (!stars) return std::nullopt;
  StoreReview review;
  review.stars = *stars;
  if (size_t content = piece.find(kPlainContent); content != std::string_view::npos) {
    review.body = tag_text(piece, "content", content);
  }
  review.key = tag_text(piece, "id");
  if (review.key.empty()) return std::nullopt;
  review.title = tag_text(piece, "title");
  if (std::string version = tag_text(piece, "im:version"); !version.empty()) {
    review.version = std::move(version);
  }
  review.at = tag_text(piece, "updated");
  review.votes =
      read_number<uint32_t>(core::trim_white_space(tag_text(piece, "im:voteSum"))).value_or(0);
  return review;
}

// Where the JSON value that opens at `start` ends, by its brackets and strings; npos when it
// has not ended before `limit`. The value is parsed properly afterwards.
size_t value_end(std::string_view text, size_t start, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = start; i < limit; ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

std::optional<StoreReview> parse_page_review(std::string_view text) {
  auto doc = JsonAnswer::parse(text);
  if (!doc) return std::nullopt;
  JsonNode value = doc->root();
  auto id = json_string(json_member(value, "id"));
  auto stars = json_count(json_member(value, "rating"));
  if (!id || !stars || *stars < 1 || *stars > 5) return std::nullopt;
  StoreReview review;
  review.key = std::string(*id);
  review.stars = static_cast<uint8_t>(*stars);
  review.title = std::string(json_string(json_member(value, "title")).value_or(""));
  review.body = std::string(json_string(json_member(value, "contents")).value_or(""));
  review.at = std::string(json_string(json_member(value, "date")).value_or(""));
  return review;
}

// The review objects that open inside one JSON value, read in one pass over it with the value
// itself. Each opening inside the value starts a value of its own that the same grammar reads
// alike, so nested reviews come out of the one pass; an opening that the value does not take
// in as a value makes the value fail within its first three characters.
class ReviewScan {
 public:
  using Found = std::vector<std::pair<size_t, StoreReview>>;  // where each opening stood

  ReviewScan(core::JsonInput& input, Found& found) : input_(input), found_(found) {}

  bool null() {
    input_.out_of_range();  // a number beyond a double reads as null, as in the answer reader
    return take({});
  }
  bool boolean(bool) { return take({}); }
  bool number_integer(int64_t n) {
    return take(n >= 0 ? Scalar{std::nullopt, static_cast<uint64_t>(n)} : Scalar{});
  }
  bool number_unsigned(uint64_t n) { return take(Scalar{std::nullopt, n}); }
  bool number_float(double, const std::string&) { return take({}); }
  bool string(std::string& s) { return take(Scalar{std::move(s), std::nullopt}); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(size_t) {
    take({});
    ++depth_;
    if (input_.text().substr(input_.read() - 1).starts_with(kReviewOpening)) {
      open_.push_back(Open{.at = input_.read() - 1, .depth = depth_});
    }
    return true;
  }
  bool start_array(size_t) {
    take({});
    ++depth_;
    return true;
  }
  bool key(std::string& k) {
    if (!open_.empty() && open_.back().depth == depth_) {
      auto found = std::find(kMembers.begin(), kMembers.end(), k);
      open_.back().member =
          found == kMembers.end() ? -1 : static_cast<int>(found - kMembers.begin());
    }
    return true;
  }
  bool end_object() {
    if (!open_.empty() && open_.back().depth == depth_) close();
    --depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum Member { kId, kRating, kTitle, kContents, kDate };
  static constexpr std::array<std::string_view, 5> kMembers = {"id", "rating", "title", "contents",
                                                               "date"};
  // A member's value as the readers take it: a string, or an unsigned integer.
  struct Scalar {
    std::optional<std::string> text;
    std::optional<uint64_t> count;
  };
  struct Open {
    size_t at = 0;
    size_t depth = 0;                              // of the review object itself
    int member = -1;                               // the member whose value comes next
    std::array<std::optional<Scalar>, 5> taken{};  // the first value of each, as the answer reader
  };

  // Every value passes here, containers before they open.
  bool take(Scalar value) {
    reach(depth_ + 1);
    if (open_.empty() || open_.back().depth != depth_) return true;
    Open& open = open_.back();
    if (open.member >= 0 && !open.taken[static_cast<size_t>(open.member)]) {
      open.taken[static_cast<size_t>(open.member)] = std::move(value);
    }
    open.member = -1;
    return true;
  }

  // The answer reader refuses a value that holds a value more than simdjson's limit of levels
  // down (the value itself is the first); the reviews that opened that far out are left out.
  void reach(size_t depth) {
    while (too_deep_ < open_.size() &&
           depth - open_[too_deep_].depth + 1 > simdjson::DEFAULT_MAX_DEPTH) {
      ++too_deep_;
    }
  }

  void close() {
    Open open = std::move(open_.back());
    open_.pop_back();
    const bool too_deep = too_deep_ > open_.size();
    too_deep_ = std::min(too_deep_, open_.size());
    if (too_deep) return;
    auto text = [&](Member m) {
      return open.taken[m] ? std::move(open.taken[m]->text) : std::nullopt;
    };
    const uint64_t stars = open.taken[kRating] ? open.taken[kRating]->count.value_or(0) : 0;
    auto id = text(kId);
    if (!id || stars < 1 || stars > 5) return;
    StoreReview review;
    review.key = std::move(*id);
    review.stars = static_cast<uint8_t>(stars);
    review.title = text(kTitle).value_or("");
    review.body = text(kContents).value_or("");
    review.at = text(kDate).value_or("");
    found_.emplace_back(open.at, std::move(review));
  }

  core::JsonInput& input_;
  Found& found_;
  size_t depth_ = 0;
  std::vector<Open> open_;  // the review objects not yet closed, outermost first
  size_t too_deep_ = 0;     // how many of them, from the outermost, are nested too deep
};

// One JSON feed entry, or none when it has no id or no rating from 1 to 5.
std::optional<StoreReview> parse_feed_entry(JsonNode entry) {
  if (!json_member(entry, "im:rating")) return std::nullopt;
  auto key = label_of(entry, "id");
  auto rating = label_of(entry, "im:rating");
  auto stars = rating ? read_stars(*rating) : std::nullopt;
  if (!key || !stars) return std::nullopt;
  StoreReview review;
  review.key = std::string(*key);
  review.stars = *stars;
  review.title = std::string(label_of(entry, "title").value_or(""));
  review.body = std::string(label_of(entry, "content").value_or(""));
  review.at = std::string(label_of(entry, "updated").value_or(""));
  if (auto version = label_of(entry, "im:version"); version && !version->empty()) {
    review.version = std::string(*version);
  }
  if (auto votes = label_of(entry, "im:voteSum")) {
    review.votes = read_number<uint32_t>(*votes).value_or(0);
  }
  return review;
}

}  // namespace

StoreResult<std::vector<StoreReview>> parse_feed_reviews(std::string_view text) {
  QUORVIX_TRY_LET(doc, JsonAnswer::parse(text));
  auto feed = json_member(doc.root(), "feed");
  if (!feed) return std::unexpected(StoreError::unreadable("no feed"));
  std::vector<StoreReview> reviews;
  auto entries = json_member(feed, "entry");
  if (!entries || entries->is_null()) return reviews;
  auto list = json_array(entries);
  if (!list) {
    if (auto review = parse_feed_entry(*entries)) reviews.push_back(std::move(*review));
    return reviews;
  }
  for (JsonNode entry : *list) {
    if (auto review = parse_feed_entry(entry)) reviews.push_back(std::move(*review));
  }
  return reviews;
}

std::vector<StoreReview> parse_feed_reviews_xml(std::string_view text) {
  constexpr std::string_view kOpen = "<entry>";
  std::vector<StoreReview> reviews;
  size_t pos = text.find(kOpen);
  while (pos != std::string_view::npos) {
    size_t start = pos + kOpen.size();
    size_t next = text.find(kOpen, start);
    std::string_view piece =
        text.substr(start, next == std::string_view::npos ? next : next - start);
    piece = piece.substr(0, piece.find("</entry>"));
    if (auto review = parse_xml_entry(piece)) reviews.push_back(std::move(*review));
    pos = next;
  }
  return reviews;
}

StoreResult<std::vector<StoreReview>> feed_reviews(const Fetcher& fetcher, std::string_view id,
                                                   std::string_view country, uint32_t page,
                                                   std::stop_token stop) {
  if (!is_store_id(id)) return std::unexpected(StoreError::not_found());
  QUORVIX_TRY_LET(code, store_country_code(country));
  std::string address = "https://" + std::string(kAppleSearchHost) + "/" + std::string(code) +
                        "/rss/customerreviews/page=" + std::to_string(page) +
                        "/id=" + form_encode(id) + "/sortby=mostrecent/";
  QUORVIX_TRY_LET(answer, store_get(fetcher, address + "json", Source::AppleFeeds, {}, stop));
  auto reviews = parse_feed_reviews(answer);
  if (!reviews || !reviews->empty()) return reviews;
  QUORVIX_TRY_LET(xml,
                  store_get(fetcher, address + "xml", Source::AppleFeeds, {}, std::move(stop)));
  return parse_feed_reviews_xml(xml);
}

StoreResult<std::vector<StoreReview>> page_reviews(const Fetcher& fetcher, std::string_view id,
                                                   std::string_view country, std::stop_token stop) {
  if (!is_store_id(id)) return std::unexpected(StoreError::not_found());
  QUORVIX_TRY_LET(code, store_country_code(country));
  QUORVIX_TRY_LET(answer, store_get(fetcher, app_page_address(id, code), Source::ApplePage, {},
                                    std::move(stop)));
  return parse_page_reviews(answer);
}

std::vector<StoreReview> parse_page_reviews(std::string_view page) {
  // A review that closes before the next opening is read on its own with the fast reader.
  // Otherwise the value is read in one pass with every review inside it (ReviewScan), and
  // after a fault the search goes on from just before where it failed: every byte is read a
  // bounded number of times, however many openings never close.
  ReviewScan::Found found;
  size_t pos = page.find(kReviewOpening);
  while (pos != std::string_view::npos) {
    const size_t next = page.find(kReviewOpening, pos + 1);
    const size_t end = value_end(page, pos, next == std::string_view::npos ? page.size() : next);
    size_t from = 0;
    if (end != std::string_view::npos) {
      if (auto review = parse_page_review(page.substr(pos, end - pos))) {
        found.emplace_back(pos, std::move(*review));
      }
      from = end;
    } else if (next == std::string_view::npos) {
      break;  // it never closes, and no other opening follows
    } else {
      core::JsonInput input(page, pos);
      ReviewScan scan(input, found);
      bool whole = false;
      try {
        whole = nlohmann::json::sax_parse(input.begin(), input.end(), &scan,
                                          nlohmann::json::input_format_t::json, /*strict=*/false);
      } catch (const std::exception&) {
        whole = false;
      }
      const size_t read = input.read();
      from = whole ? read : std::max(pos + 1, read - std::min(read, kReviewOpening.size()));
    }
    pos = next != std::string_view::npos && next >= from ? next : page.find(kReviewOpening, from);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StoreReview> reviews;
  std::unordered_set<std::string> seen;
  for (auto& [at, review] : found) {
    if (seen.insert(review.key).second) reviews.push_back(std::move(review));
  }
  return reviews;
}

}  // namespace quorvix::stores

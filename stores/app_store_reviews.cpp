#include "stores/app_store_reviews.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "stores/app_store_page.h"
#include "stores/app_store_search.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

using nlohmann::json;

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

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

const json* member(const json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const std::string* string_at(const json* node) {
  return node != nullptr && node->is_string() ? &node->get_ref<const std::string&>() : nullptr;
}

const std::string* label_of(const json& entry, std::string_view key) {
  return string_at(member(member(&entry, key), "label"));
}

std::string label_or_empty(const json& entry, std::string_view key) {
  const std::string* text = label_of(entry, key);
  return text == nullptr ? std::string() : *text;
}

// The text of the first tag whose name starts with `name`, from `from` on; empty when the tag
// or its end is missing.
std::string tag_text(std::string_view piece, std::string_view name, size_t from = 0) {
  std::string open = "<" + std::string(name);
  size_t start = piece.find(open, from);
  if (start == std::string_view::npos) return {};
  size_t body = piece.find('>', start);
  if (body == std::string_view::npos) return {};
  ++body;
  std::string close = "</" + std::string(name) + ">";
  size_t end = piece.find(close, body);
  if (end == std::string_view::npos) return {};
  return decode_entities(piece.substr(body, end - body));
}

std::optional<StoreReview> parse_xml_entry(std::string_view piece) {
  auto stars = read_stars(trim_ascii(tag_text(piece, "im:rating")));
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
  review.votes = read_number<uint32_t>(trim_ascii(tag_text(piece, "im:voteSum"))).value_or(0);
  return review;
}

// Where the JSON value that opens at `start` ends, by its brackets and strings; npos when the
// text ends first. The value is parsed properly afterwards.
size_t value_end(std::string_view text, size_t start) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = start; i < text.size(); ++i) {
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
  json value = json::parse(text, nullptr, false);
  const std::string* id = string_at(member(&value, "id"));
  const json* rating = member(&value, "rating");
  if (id == nullptr || rating == nullptr || !rating->is_number_unsigned()) return std::nullopt;
  uint64_t stars = rating->get<uint64_t>();
  if (stars < 1 || stars > 5) return std::nullopt;
  StoreReview review;
  review.key = *id;
  review.stars = static_cast<uint8_t>(stars);
  if (const std::string* title = string_at(member(&value, "title"))) review.title = *title;
  if (const std::string* body = string_at(member(&value, "contents"))) review.body = *body;
  if (const std::string* at = string_at(member(&value, "date"))) review.at = *at;
  return review;
}

}  // namespace

std::optional<StoreReview> parse_feed_entry(const json& entry) {
  if (member(&entry, "im:rating") == nullptr) return std::nullopt;
  const std::string* key = label_of(entry, "id");
  if (key == nullptr) return std::nullopt;
  const std::string* rating = label_of(entry, "im:rating");
  auto stars = rating == nullptr ? std::nullopt : read_stars(*rating);
  if (!stars) return std::nullopt;
  StoreReview review;
  review.key = *key;
  review.stars = *stars;
  review.title = label_or_empty(entry, "title");
  review.body = label_or_empty(entry, "content");
  review.at = label_or_empty(entry, "updated");
  if (const std::string* version = label_of(entry, "im:version"); version && !version->empty()) {
    review.version = *version;
  }
  if (const std::string* votes = label_of(entry, "im:voteSum")) {
    review.votes = read_number<uint32_t>(*votes).value_or(0);
  }
  return review;
}

StoreResult<std::vector<StoreReview>> parse_feed_reviews(std::string_view text) {
  auto doc = parse_json_answer(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const json* feed = member(&*doc, "feed");
  if (feed == nullptr) return std::unexpected(StoreError::unreadable("no feed"));
  std::vector<StoreReview> reviews;
  const json* entries = member(feed, "entry");
  if (entries == nullptr || entries->is_null()) return reviews;
  if (!entries->is_array()) {
    if (auto review = parse_feed_entry(*entries)) reviews.push_back(std::move(*review));
    return reviews;
  }
  for (const json& entry : *entries) {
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
  auto code = store_country_code(country);
  if (!code) return std::unexpected(code.error());
  std::string address = "https://" + std::string(kAppleSearchHost) + "/" + std::string(*code) +
                        "/rss/customerreviews/page=" + std::to_string(page) +
                        "/id=" + form_encode(id) + "/sortby=mostrecent/";
  auto answer = store_get(fetcher, address + "json", Source::AppleFeeds, {}, stop);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto reviews = parse_feed_reviews(*answer);
  if (!reviews || !reviews->empty()) return reviews;
  auto xml = store_get(fetcher, address + "xml", Source::AppleFeeds, {}, std::move(stop));
  if (!xml) return std::unexpected(std::move(xml.error()));
  return parse_feed_reviews_xml(*xml);
}

StoreResult<std::vector<StoreReview>> page_reviews(const Fetcher& fetcher, std::string_view id,
                                                   std::string_view country, std::stop_token stop) {
  if (!is_store_id(id)) return std::unexpected(StoreError::not_found());
  auto code = store_country_code(country);
  if (!code) return std::unexpected(code.error());
  auto answer =
      store_get(fetcher, app_page_address(id, *code), Source::ApplePage, {}, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_page_reviews(*answer);
}

std::vector<StoreReview> parse_page_reviews(std::string_view page) {
  std::vector<StoreReview> reviews;
  std::unordered_set<std::string> seen;
  for (size_t pos = page.find(kReviewOpening); pos != std::string_view::npos;
       pos = page.find(kReviewOpening, pos + 1)) {
    size_t end = value_end(page, pos);
    if (end == std::string_view::npos) continue;
    auto review = parse_page_review(page.substr(pos, end - pos));
    if (!review || !seen.insert(review->key).second) continue;
    reviews.push_back(std::move(*review));
  }
  return reviews;
}

}  // namespace quorvix::stores

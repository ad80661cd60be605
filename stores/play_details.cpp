/*
 * Turns a Google Play details page into an app record and its reviews. The page text is searched
 * for data callbacks, whose blocks are parsed as JSON; one block is picked as the details block,
 * and the fields are read from it through JSON pointers, most of them taken from the layout rules.
 * Small readers between the two turn a missing or oddly shaped node into an absent or empty value,
 * so only a missing details block or name fails the reading. Reviews are looked for in all blocks,
 * not just the details block.
 */
#include "stores/play_details.h"
#include "core/try.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/countries.h"
#include "core/json_text.h"
#include "core/unicode.h"
#include "stores/hosts.h"
#include "stores/json_pointer.h"
#include "stores/text.h"

namespace quorvix::stores {

using nlohmann::json;

namespace {

bool package_piece_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A data callback as the page writes it: AF_initDataCallback({key: 'ds:<digits>', hash:
// '<anything but a quote>', data:<block>, sideChannel: {}}); where the block ends at the first
// closing text. Plain text search: a backtracking regular expression would give up on the
// multi-megabyte blocks that store pages carry.
constexpr std::string_view kCallOpen = "AF_initDataCallback({key: 'ds:";
constexpr std::string_view kHashOpen = "', hash: '";
constexpr std::string_view kDataOpen = "', data:";
constexpr std::string_view kCallClose = ", sideChannel: {}});";

// Where the block of a callback that starts at `at` (just past kCallOpen) begins, or npos.
size_t block_start(std::string_view page, size_t at) {
  // At least one digit must follow the opening text. The comparisons after it are bounds-safe at
  // the end of the page, since substr shortens its result there and a shorter piece cannot match.
  size_t digits = at;
  while (digits < page.size() && page[digits] >= '0' && page[digits] <= '9') ++digits;
  if (digits == at || page.substr(digits, kHashOpen.size()) != kHashOpen)
    return std::string_view::npos;
  size_t hash_end = page.find('\'', digits + kHashOpen.size());
  if (hash_end == std::string_view::npos) return std::string_view::npos;
  // kDataOpen begins with the quote that ends the hash, so the comparison starts at that quote and
  // not after it.
  if (page.substr(hash_end, kDataOpen.size()) != kDataOpen) return std::string_view::npos;
  return hash_end + kDataOpen.size();
}

// Works in one pass from left to right and does not search the inserted text again. `from` must
// not be empty: an empty match would leave `pos` where it is and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  text = std::move(out);
}

// Removes every match of "<[^>]+>": a "<", at least one character, up to the next ">".
std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    size_t close = text.find('>', open + 1);
    // A "<" that is never closed is ordinary text: "1 < 2" leaves the loop here and is copied
    // whole by the last append.
    if (close == std::string_view::npos) break;
    if (close == open + 1) {  // "<>" is no tag; the "<" stays
      out.append(text.substr(pos, close - pos));
      // Goes on at the ">" itself, which the next append copies: "a<>b" first gives "a<", then
      // ">b", and so comes out unchanged.
      pos = close;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

bool play_package_ok(std::string_view text) {
  if (text.size() >= 200 || text.find('.') == std::string_view::npos) return false;
  // Counts the characters since the last dot. "a..b" fails at its second dot, where the count is
  // 0, and "a." fails at the final test.
  size_t piece = 0;
  for (char c : text) {
    if (c == '.') {
      if (piece == 0) return false;
      piece = 0;
    } else if (package_piece_char(c)) {
      ++piece;
    } else {
      return false;
    }
  }
  return piece > 0;
}

std::vector<json> data_blocks(std::string_view page) {
  std::vector<json> blocks;
  size_t pos = 0;
  while ((pos = page.find(kCallOpen, pos)) != std::string_view::npos) {
    size_t start = block_start(page, pos + kCallOpen.size());
    if (start == std::string_view::npos) {
      ++pos;  // not a callback after all; look further on
      continue;
    }
    size_t end = page.find(kCallClose, start);
    if (end == std::string_view::npos) break;  // no later callback can close either
    std::string_view data = page.substr(start, end - start);
    if (auto block = core::parse_json(data)) blocks.push_back(std::move(*block));
    // Going on behind the closing text keeps an opening text inside this block's own data from
    // being taken for another callback. This holds for a block that did not parse, too.
    pos = end + kCallClose.size();
  }
  return blocks;
}

// The order matters. Breaks must become line feeds before strip_tags would remove them, and
// character references are decoded last, so that "&lt;b&gt;" ends as the visible text "<b>"
// instead of being dropped as a tag.
std::string html_to_text(std::string_view html) {
  std::string text(html);
  replace_all(text, "<br>", "\n");
  replace_all(text, "<br/>", "\n");
  replace_all(text, "</p>", "\n");
  return std::string(core::trim_white_space(decode_entities(strip_tags(text))));
}

namespace {

// The field paths of the rules start at this node, while kPackageCheck starts at the block.
constexpr std::string_view kDetailsRoot = "/1/2";
constexpr std::string_view kPackageCheck = "/1/2/77/0";

// A string node trimmed of white space at both ends; none when the node is missing, is not a
// string, or is empty once trimmed.
std::optional<std::string> text_at(const json& node, std::string_view pointer) {
  const json* found = resolve_pointer(node, pointer);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  std::string text(core::trim_white_space(found->get_ref<const std::string&>()));
  if (text.empty()) return std::nullopt;
  return text;
}

// Markup without text, such as "<p></p>", gives an empty string here and not none, because text_at
// tests for emptiness before the tags are removed.
std::optional<std::string> html_text_at(const json& node, std::string_view pointer) {
  auto text = text_at(node, pointer);
  if (text) *text = html_to_text(*text);
  return text;
}

// An integer node as signed seconds; floats and unsigned values beyond the signed range give none.
std::optional<int64_t> seconds_of(const json* node) {
  if (node == nullptr) return std::nullopt;
  // The unsigned case must come first: the library also counts unsigned numbers as integers, and
  // reading one above the signed maximum as int64_t would turn it negative.
  if (node->is_number_unsigned()) {
    auto value = node->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  if (node->is_number_integer()) return node->get<int64_t>();
  return std::nullopt;
}

// A non-negative integer node, whether it is stored as signed or unsigned; a missing node, a float
// or a negative number gives none.
std::optional<uint64_t> count_of(const json* node) {
  if (node == nullptr || !node->is_number_integer()) return std::nullopt;
  if (node->is_number_unsigned()) return node->get<uint64_t>();
  auto value = node->get<int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<uint64_t>(value);
}

// Expects six entries, of which the first is not read. Entry 5 fills stars[0] and entry 1 fills
// stars[4], so the result starts with five stars. An entry of another shape counts as 0 and does
// not discard the rest.
std::optional<std::array<uint64_t, 5>> stars_of(const json* node) {
  if (node == nullptr || !node->is_array() || node->size() != 6) return std::nullopt;
  std::array<uint64_t, 5> stars{};
  for (size_t i = 0; i < 5; ++i) {
    const json& entry = (*node)[5 - i];  // the store lists one star first
    if (entry.is_array() && entry.size() >= 2) stars[i] = count_of(&entry[1]).value_or(0);
  }
  return stars;
}

std::vector<core::Category> categories_of(const json* node) {
  // The size tests guard the element reads, as indexing a constant array past its end is
  // undefined. The result holds one category at most.
  if (node == nullptr || !node->is_array() || node->empty() || !(*node)[0].is_string() ||
      node->size() < 3 || !(*node)[2].is_string()) {
    return {};
  }
  return {
      core::Category{.id = (*node)[2].get<std::string>(), .name = (*node)[0].get<std::string>()}};
}

// A shot without an address string at "/3/2" is passed over, and the others keep their order.
std::vector<std::string> screenshots_of(const json* node) {
  std::vector<std::string> shots;
  if (node == nullptr || !node->is_array()) return shots;
  for (const json& shot : *node) {
    const json* address = resolve_pointer(shot, "/3/2");
    if (address != nullptr && address->is_string()) {
      shots.push_back(address->get<std::string>() + "=w600-h1300");
    }
  }
  return shots;
}

// Depth first, in array order: a [text, [...], ...] pair is a tag and ends its branch. The walk
// keeps its own stack, so a deeply nested answer cannot exhaust the thread's.
std::vector<std::string> tags_of(const json* node) {
  std::vector<std::string> tags;
  if (node == nullptr) return tags;
  std::unordered_set<std::string> seen;
  std::vector<const json*> stack{node};
  while (!stack.empty()) {
    const json* at = stack.back();
    stack.pop_back();
    if (!at->is_array()) continue;
    if (at->size() >= 2 && (*at)[0].is_string() && (*at)[1].is_array()) {
      const auto& tag = (*at)[0].get_ref<const std::string&>();
      // A repeated tag keeps its first place, since the set only decides whether the text is new.
      if (seen.insert(tag).second) tags.push_back(tag);
      continue;
    }
    // Children are pushed last to first, so the first one is popped next. For [["A",[]],["B",[]]]
    // the stack holds B below A, and the tags come out as A, B.
    for (auto it = at->rbegin(); it != at->rend(); ++it) stack.push_back(&*it);
  }
  return tags;
}

// Guards review_of, which reads elements 0, 2 and 4 without tests of its own. Keep the two in
// step: an element that review_of reads unchecked must be checked here.
bool is_review(const json& r) {
  if (!r.is_array() || r.size() < 5) return false;
  if (!r[0].is_string() || !r[4].is_string()) return false;
  if (!r[1].is_array() || r[1].empty() || !r[1][0].is_string()) return false;
  auto stars = count_of(&r[2]);
  return stars && *stars >= 1 && *stars <= 5;
}

StoreReview review_of(const json& r) {
  StoreReview review;
  review.key = r[0].get<std::string>();
  // Fits the narrow type because is_review has limited the stars to 1 to 5.
  review.stars = static_cast<uint8_t>(r[2].get<uint64_t>());
  review.body = r[4].get<std::string>();
  // A missing time node reaches seconds_of as a null pointer and leaves the field alone; a time
  // outside the writable years makes it empty.
  if (auto at = seconds_of(resolve_pointer(r, "/5/0"))) review.at = rfc3339_utc(*at).value_or("");
  if (r.size() > 10 && r[10].is_string()) review.version = r[10].get<std::string>();
  if (r.size() > 6 && r[6].is_number_unsigned()) {
    review.votes = static_cast<uint32_t>(r[6].get<uint64_t>());
  }
  return review;
}

// The reviews of the largest review block (the later one on a tie), in list order.
std::vector<StoreReview> reviews_of(const std::vector<json>& blocks) {
  const json* list = nullptr;
  for (const json& block : blocks) {
    if (!block.is_array() || block.empty()) continue;
    const json& first = block[0];
    if (!first.is_array() || first.empty() || !is_review(first[0])) continue;
    if (list == nullptr || first.size() >= list->size()) list = &first;
  }
  std::vector<StoreReview> reviews;
  if (list == nullptr) return reviews;
  for (const json& r : *list) {
    if (is_review(r)) reviews.push_back(review_of(r));
  }
  return reviews;
}

}  // namespace

std::optional<std::string> rfc3339_utc(int64_t seconds) {
  using namespace std::chrono;
  // Years 0000 to 9999: what RFC 3339 can write.
  constexpr int64_t kFirst = -62167219200;  // 0000-01-01T00:00:00Z
  constexpr int64_t kLast = 253402300799;   // 9999-12-31T23:59:59Z
  if (seconds < kFirst || seconds > kLast) return std::nullopt;
  sys_seconds moment{std::chrono::seconds{seconds}};
  // Rounds down, not towards zero, so that times before 1970 work: -1 gives the day 1969-12-31 and
  // a remainder of 23:59:59.
  auto day = floor<days>(moment);
  year_month_day date{day};
  hh_mm_ss time{moment - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::optional<PlayLocale> play_locale(std::string_view country) {
  const core::Country* entry = core::country(country);
  if (entry == nullptr) return std::nullopt;
  std::string_view lang = entry->lang;
  // Without a "-" the search gives npos and the whole text stays; "pt-BR" becomes "pt".
  lang = lang.substr(0, lang.find('-'));
  std::string gl = entry->code;
  for (char& c : gl) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return PlayLocale{.hl = std::string(lang), .gl = std::move(gl)};
}

std::string play_app_url(std::string_view package) {
  return fmt::format("https://{}/store/apps/details?id={}", kPlayHost, form_encode(package));
}

std::string play_details_address(std::string_view package, const PlayLocale& locale) {
  return fmt::format("https://{}/store/apps/details?id={}&hl={}&gl={}", kPlayHost,
                     form_encode(package), form_encode(locale.hl), form_encode(locale.gl));
}

StoreResult<PlayPage> play_page(const Fetcher& fetcher, std::string_view package,
                                std::string_view country, std::stop_token stop) {
  // Both checks come before store_get, so a bad package or country costs no request.
  if (!play_package_ok(package)) return std::unexpected(StoreError::not_found());
  auto locale = play_locale(country);
  if (!locale) return std::unexpected(StoreError::not_found());
  QUORVIX_TRY_LET(
      page, store_get(fetcher, play_details_address(package, *locale), Source::Play, {}, stop));
  return read_play_page(page, package, fetcher.rules());
}

// Needs no network, so a stored page can be read as well. All pointers taken below lead into
// `blocks`, which must outlive them; the result holds its own copies.
StoreResult<PlayPage> read_play_page(std::string_view page, std::string_view package,
                                     const Rules& rules) {
  std::vector<json> blocks = data_blocks(page);
  const json* details = nullptr;
  for (const json& block : blocks) {
    const json* key = resolve_pointer(block, rules.play_root_key_test);
    if (key == nullptr || !key->is_string()) continue;
    const json* named = resolve_pointer(block, kPackageCheck);
    // Only a different package name rules a block out. One with no string at that place is still
    // accepted, and the first block that passes wins.
    if (named != nullptr && named->is_string() && named->get_ref<const std::string&>() != package) {
      continue;
    }
    details = &block;
    break;
  }
  const json* root = details == nullptr ? nullptr : resolve_pointer(*details, kDetailsRoot);
  if (root == nullptr) return std::unexpected(StoreError::unreadable("no details block"));

  const PlayPaths& at = rules.play;
  PlayPage result;
  core::AppInfo& info = result.info;
  info.store = core::StoreKind::Play;
  info.key = std::string(package);
  info.url = play_app_url(package);
  // The one field the record cannot do without. For the others, a path that leads nowhere, or is
  // malformed, just leaves the value absent or empty.
  auto name = text_at(*root, at.title);
  if (!name) return std::unexpected(StoreError::unreadable("no name"));
  info.name = std::move(*name);
  info.installs = text_at(*root, at.installs);
  // Takes whole numbers as well as floats, so a rating written as 4 is read as 4.0.
  if (const json* rating = resolve_pointer(*root, at.rating);
      rating != nullptr && rating->is_number()) {
    info.rating = rating->get<double>();
  }
  info.stars = stars_of(resolve_pointer(*root, at.stars));
  info.ratings = count_of(resolve_pointer(*root, at.ratings));
  info.developer = text_at(*root, at.developer).value_or("");
  info.developer_id = text_at(*root, at.developer_id);
  info.description = html_text_at(*root, at.description);
  info.subtitle = html_text_at(*root, at.short_description);
  info.screenshots = screenshots_of(resolve_pointer(*root, at.shots));
  info.categories = categories_of(resolve_pointer(*root, at.category));
  if (auto icon = text_at(*root, at.icon)) info.icon = *icon + "=w256";
  info.tags = tags_of(resolve_pointer(*root, at.tags));
  info.version = text_at(*root, at.version);
  info.whats_new = html_text_at(*root, at.whats_new);
  if (auto seconds = seconds_of(resolve_pointer(*root, at.updated)))
    info.updated = rfc3339_utc(*seconds);
  // Gets every block, because the reviews may stand in another one than the details.
  result.reviews = reviews_of(blocks);
  return result;
}

}  // namespace quorvix::stores

#include "core/title_words.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/norm.h"
#include "core/repeats.h"
#include "core/unicode.h"

namespace quorvix::core {

namespace {

constexpr std::array<std::string_view, 50> kStopWords = {
    "a",    "an",  "and",  "the", "of",  "for", "to",  "in",   "on",   "with",
    "your", "you", "my",   "by",  "or",  "is",  "it",  "at",   "from", "app",
    "apps", "und", "der",  "die", "das", "für", "mit", "de",   "la",   "le",
    "les",  "et",  "pour", "y",   "el",  "en",  "con", "para", "ve",   "ile",
    "için", "bir", "e",    "o",   "di",  "il",  "per", "do",   "da",   "com"};

constexpr std::array<char32_t, 12> kTitleSeparators = {':', '-', '|', ',',    '&',    '.',
                                                       '!', '+', '/', 0x00B7, 0x2013, 0x2014};

constexpr std::array<char32_t, 8> kListSeparators = {',',  ';',    '\n',   '\r',
                                                     '\t', 0xFF0C, 0x3001, 0x060C};

bool is_stop_word(std::string_view w) {
  return std::find(kStopWords.begin(), kStopWords.end(), w) != kStopWords.end();
}

template <std::size_t N>
bool is_one_of(const std::array<char32_t, N>& set, char32_t c) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

// Calls f with each piece of the text between separators, empty ones included.
template <std::size_t N, class F>
void for_each_piece(std::string_view text, const std::array<char32_t, N>& separators, F f) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (is_one_of(separators, next_code_point(text, pos))) {
      f(text.substr(start, at - start));
      start = pos;
    }
  }
  f(text.substr(start));
}

void add_segment(std::string_view segment, std::vector<std::string>& out) {
  const std::vector<std::string> words = norm_words(segment);
  for (std::size_t j = 0; j < words.size(); ++j) {
    const bool stop = is_stop_word(words[j]);
    if (j + 1 < words.size() && !stop && !is_stop_word(words[j + 1])) {
      out.push_back(words[j] + ' ' + words[j + 1]);
    }
    if (!stop && code_point_count(words[j]) >= 3) out.push_back(words[j]);
  }
  if (words.size() == 3 && std::none_of(words.begin(), words.end(), is_stop_word)) {
    out.push_back(words[0] + ' ' + words[1] + ' ' + words[2]);
  }
}

// The piece split at white space and joined with single spaces.
std::string tidy(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < piece.size();) {
    const std::size_t at = pos;
    if (is_white_space(next_code_point(piece, pos))) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.append(piece.substr(at, pos - at));
  }
  return out;
}

}  // namespace

std::vector<std::string> title_words(std::string_view title, std::string_view subtitle) {
  std::vector<std::string> all;
  for (std::string_view text : {title, subtitle}) {
    for_each_piece(text, kTitleSeparators,
                   [&](std::string_view segment) { add_segment(segment, all); });
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (std::string& entry : all) {
    if (seen.insert(entry).second) out.push_back(std::move(entry));
  }
  return out;
}

std::vector<std::string> split_keywords(std::string_view text) {
  std::vector<std::string> pieces;
  std::vector<std::string> norms;
  for_each_piece(text, kListSeparators, [&](std::string_view piece) {
    std::string tidied = tidy(piece);
    if (tidied.empty() || code_point_count(tidied) > 100) return;
    std::string norm = keyword_norm(tidied);
    // A piece of zero-width characters alone names no keyword.
    if (norm.empty()) return;
    pieces.push_back(std::move(tidied));
    norms.push_back(std::move(norm));
  });
  const std::vector<std::size_t> earlier =
      earlier_equal(norms.size(), [&](std::size_t i) -> std::string_view { return norms[i]; });
  std::vector<std::string> out;
  out.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (earlier[i] == kNoEarlier) out.push_back(std::move(pieces[i]));
  }
  return out;
}

}  // namespace quorvix::core

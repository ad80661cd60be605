#include "core/norm.h"

#include <unicode/bytestream.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/unicode.h"

namespace quorvix::core {

namespace {

const icu::Normalizer2& nfkc() {
  static const icu::Normalizer2* const instance = [] {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(error);
    if (U_FAILURE(error) || n == nullptr) {
      std::fprintf(stderr, "NFKC data is available: %s\n", u_errorName(error));
      std::abort();
    }
    return n;
  }();
  return *instance;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Appends the folded form of each character to the output: white space runs
// become one space (none at the start), letters their lower case.
class Folder {
 public:
  explicit Folder(std::string& out) : out_(out) {}

  void ascii(unsigned char b) {
    if (is_ascii_space(b)) {
      space();
    } else {
      out_.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
      at_space_ = false;
    }
  }

  // bytes: the character's own UTF-8 form, copied when it stays as it is.
  void put(char32_t c, std::string_view bytes) {
    if (c < 0x80) return ascii(static_cast<unsigned char>(c));
    if (is_keyword_space(c)) return space();
    at_space_ = false;
    if (c == 0x130) return out_.push_back('i');
    const auto cp = static_cast<UChar32>(c);
    // The simple mapping leaves a character alone exactly when the full one does.
    if (u_tolower(cp) != cp) return lower_full(cp);
    // An ill-formed sequence also decodes as U+FFFD and is written as such.
    if (c == kReplacement) return append_utf8(out_, c);
    out_.append(bytes);
  }

 private:
  void space() {
    if (!at_space_) out_.push_back(' ');
    at_space_ = true;
  }

  // The full lower-case mapping of the character alone (no context, root
  // locale), which may be up to three characters.
  void lower_full(UChar32 cp) {
    std::array<UChar, 2> src{};
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src.data(), src_len, cp);
    std::array<UChar, 8> dst{};
    UErrorCode error = U_ZERO_ERROR;
    const int32_t n = u_strToLower(dst.data(), dst.size(), src.data(), src_len, "", &error);
    if (U_FAILURE(error)) return append_utf8(out_, static_cast<char32_t>(cp));
    for (int32_t i = 0; i < n;) {
      UChar32 lower;
      U16_NEXT(dst.data(), i, n, lower);
      append_utf8(out_, static_cast<char32_t>(lower));
    }
  }

  std::string& out_;
  bool at_space_ = true;
};

// Receives the NFKC stream from ICU and folds it character by character. ICU
// hands over whole characters; a sequence cut at a chunk's end is still kept
// and completed from the next chunk.
class FoldingSink : public icu::ByteSink {
 public:
  explicit FoldingSink(Folder& folder) : folder_(folder) {}

  void Append(const char* bytes, int32_t n) override {
    const std::string_view chunk(bytes, static_cast<std::size_t>(n));
    if (carry_.empty()) return consume(chunk);
    std::string joined = std::move(carry_);
    carry_.clear();
    joined.append(chunk);
    consume(joined);
  }

  void finish() {
    decode(carry_);
    carry_.clear();
  }

 private:
  // Bytes at the end that begin a well-formed sequence not yet complete.
  static std::size_t open_tail(std::string_view d) {
    for (std::size_t k = 1; k <= 3 && k <= d.size(); ++k) {
      const auto b = static_cast<unsigned char>(d[d.size() - k]);
      if ((b & 0xC0) == 0x80) continue;
      const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
      if (len <= k) return 0;
      std::size_t pos = d.size() - k;
      // A well-formed prefix decodes up to the end instead of stopping early.
      next_code_point(d, pos);
      return pos == d.size() ? k : 0;
    }
    return 0;
  }

  void consume(std::string_view data) {
    const std::size_t tail = open_tail(data);
    decode(data.substr(0, data.size() - tail));
    carry_.assign(data.substr(data.size() - tail));
  }

  void decode(std::string_view data) {
    for (std::size_t pos = 0; pos < data.size();) {
      const auto b = static_cast<unsigned char>(data[pos]);
      if (b < 0x80) {
        folder_.ascii(b);
        ++pos;
      } else {
        const std::size_t at = pos;
        const char32_t c = next_code_point(data, pos);
        folder_.put(c, data.substr(at, pos - at));
      }
    }
  }

  Folder& folder_;
  std::string carry_;
};

bool written_without_spaces(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool is_plural_of(std::string_view plural, std::string_view word) {
  return plural.size() == word.size() + 1 && plural.back() == 's' && plural.starts_with(word);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  const std::string valid = lossy_utf8(text);
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(valid);
  wide.toLower(icu::Locale::getRoot());
  std::string out;
  wide.toUTF8String(out);
  return out;
}

std::string keyword_norm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Folder folder(out);
  if (is_ascii(text)) {
    // ASCII is already in NFKC.
    for (char b : text) folder.ascii(static_cast<unsigned char>(b));
  } else {
    FoldingSink sink(folder);
    UErrorCode error = U_ZERO_ERROR;
    nfkc().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                         nullptr, error);
    sink.finish();
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> norm_words(std::string_view text) {
  const std::string n = keyword_norm(text);
  std::vector<std::string> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < n.size();) {
    const std::size_t at = pos;
    const bool word = is_word_char(next_code_point(n, pos));
    if (word && !in_word) start = at;
    if (!word && in_word) words.emplace_back(n, start, at - start);
    in_word = word;
  }
  if (in_word) words.emplace_back(n, start);
  return words;
}

std::string norm_compact(std::string_view text) {
  std::string n = keyword_norm(text);
  // After folding, U+0020 is the only white space left.
  std::erase(n, ' ');
  return n;
}

bool words_in_name(std::string_view keyword, std::string_view name) {
  const std::vector<std::string> kw = norm_words(keyword);
  if (kw.empty()) return false;
  const std::vector<std::string> nw = norm_words(name);
  const bool all_found = std::all_of(kw.begin(), kw.end(), [&](const std::string& w) {
    return std::any_of(nw.begin(), nw.end(), [&](const std::string& v) {
      return v == w || is_plural_of(v, w) || is_plural_of(w, v);
    });
  });
  if (all_found) return true;
  bool unspaced = false;
  for (std::size_t pos = 0; pos < keyword.size() && !unspaced;) {
    unspaced = written_without_spaces(next_code_point(keyword, pos));
  }
  if (!unspaced) return false;
  return norm_compact(name).find(norm_compact(keyword)) != std::string::npos;
}

namespace {
constexpr std::array<std::string_view, 3> kPlatformTexts = {"iphone", "ipad", "mac"};
}  // namespace

std::optional<Platform> platform_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kPlatformTexts.size(); ++i) {
    if (kPlatformTexts[i] == text) return static_cast<Platform>(i);
  }
  return std::nullopt;
}

std::string_view platform_text(Platform platform) {
  return kPlatformTexts[static_cast<std::size_t>(platform)];
}

}  // namespace quorvix::core

/*
 * Wraps PCRE2 so that failures come back as text instead of codes. compile turns a pattern into a
 * shared, immutable Code; find runs it with match data of its own for each call, so concurrent
 * searches share nothing that is written; matches reduces find's answer to a bool.
 */
#include "core/regex.h"

// Must stand before the include, since pcre2.h maps its generic names to the 8-bit functions by
// it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>

namespace quorvix::core {

struct Regex::Code {
  // Takes ownership of the compiled pattern; copying is deleted because a second owner would free
  // it twice.
  explicit Code(pcre2_code* c) : code(c) {}
  ~Code() { pcre2_code_free(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  pcre2_code* code;
};

namespace {

std::string message_of(int error) {
  std::array<PCRE2_UCHAR, 256> message{};
  const int n = pcre2_get_error_message(error, message.data(), message.size());
  return std::string(reinterpret_cast<const char*>(message.data()),
                     n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, RegexOptions options) {
  uint32_t flags = 0;
  if (options.unicode) flags |= PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  // Without this flag, $ also matches before a newline that ends the text.
  if (options.dollar_end_only) flags |= PCRE2_DOLLAR_ENDONLY;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   flags, &error, &offset, nullptr);
  if (code == nullptr) {
    return std::unexpected(message_of(error) + " at " + std::to_string(offset) + " in " +
                           std::string(pattern));
  }
  // Without JIT support the interpreter gives the same matches.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return Regex(std::make_shared<const Code>(code));
}

std::expected<std::optional<RegexMatch>, std::string> Regex::find(std::string_view text,
                                                                  std::size_t start) const {
  if (start > text.size()) return std::optional<RegexMatch>{};
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
  if (!data) return std::unexpected(std::string("out of memory"));
  // The whole text is passed with an offset, not a substring, so lookbehind and \b see what
  // precedes start, and the offsets found count from the text's beginning.
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                             start, 0, data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexMatch>{};
  if (rc < 0) return std::unexpected(message_of(rc));
  const PCRE2_SIZE* span = pcre2_get_ovector_pointer(data.get());
  RegexMatch match{span[0], span[1], std::nullopt};
  // rc is one more than the highest group set. For (a)|b on "b" it is 1; for (a)|(b) on "b" it is
  // 3 with the first group unset, hence both tests.
  if (pcre2_get_ovector_count(data.get()) > 1 && rc > 1 && span[2] != PCRE2_UNSET) {
    match.group = text.substr(span[2], span[3] - span[2]);
  }
  return match;
}

bool Regex::matches(std::string_view text) const {
  auto found = find(text);
  return found && found->has_value();
}

}  // namespace quorvix::core

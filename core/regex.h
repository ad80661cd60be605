#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix::core {

struct RegexOptions {
  // UTF-8 with Unicode properties for \w, \b and \d; ill-formed input simply does not match.
  bool unicode = false;
  bool caseless = false;
  bool dollar_end_only = false;
};

struct RegexMatch {
  std::size_t begin = 0;  // of the whole match
  std::size_t end = 0;
  std::optional<std::string_view> group;  // the first group's text, when it took part
};

// A regular expression compiled once (with JIT where the machine has it) and then shared
// read-only by any thread; copies share the compiled form.
class Regex {
 public:
  // The error text names PCRE2's message and the offset in the pattern.
  static std::expected<Regex, std::string> compile(std::string_view pattern,
                                                   RegexOptions options = {});

  // The first match at or after `start`, none when there is none, or the matcher's error
  // (for instance its match limit).
  std::expected<std::optional<RegexMatch>, std::string> find(std::string_view text,
                                                             std::size_t start = 0) const;

  // Whether it matches anywhere; an error of the matcher counts as no match.
  bool matches(std::string_view text) const;

 private:
  struct Code;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::shared_ptr<const Code> code_;
};

}  // namespace quorvix::core

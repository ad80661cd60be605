#include "stores/app_store_hints.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/countries.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Built once and then only read; match data is per call.
const pcre2_code* term_expression() {
  static const std::unique_ptr<pcre2_code, CodeFree> code = [] {
    static constexpr std::string_view kPattern = R"(<key>term</key>\s*<string>(.*?)</string>)";
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()),
                                         kPattern.size(), 0, &error, &offset, nullptr);
    if (compiled != nullptr) pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
    return std::unique_ptr<pcre2_code, CodeFree>(compiled);
  }();
  return code.get();
}

}  // namespace

StoreResult<std::vector<std::string>> hints(const Fetcher& fetcher, std::string_view text,
                                            std::string_view country, std::stop_token stop) {
  const core::Country* found = core::country(country);
  if (found == nullptr) return std::unexpected(StoreError::not_found());
  std::string address =
      "https://" + std::string(kAppleHintsHost) +
      "/WebObjects/MZSearchHints.woa/wa/hints?clientApplication=Software&term=" + form_encode(text);
  Headers storefront = {{"X-Apple-Store-Front", fmt::format("{}-1,29", found->storefront)}};
  auto answer = store_get(fetcher, address, Source::AppleHints, storefront, std::move(stop));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_hints(*answer);
}

StoreResult<std::vector<std::string>> parse_hints(std::string_view text) {
  if (text.find("<plist") == std::string_view::npos) {
    return std::unexpected(StoreError::unreadable("not a suggestion list"));
  }
  const pcre2_code* code = term_expression();
  std::unique_ptr<pcre2_match_data, MatchFree> match(
      pcre2_match_data_create_from_pattern(code, nullptr));
  std::vector<std::string> terms;
  auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  PCRE2_SIZE start = 0;
  while (start <= text.size() &&
         pcre2_match(code, subject, text.size(), start, 0, match.get(), nullptr) > 0) {
    const PCRE2_SIZE* span = pcre2_get_ovector_pointer(match.get());
    terms.push_back(decode_entities(text.substr(span[2], span[3] - span[2])));
    start = span[1];  // the pattern never matches empty, so this moves on
  }
  return terms;
}

}  // namespace quorvix::stores

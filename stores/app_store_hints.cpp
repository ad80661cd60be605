/*
 * Asks the store for search suggestions and pulls the suggested terms out of the XML answer with
 * one regular expression, without building a document tree. hints resolves the country to its
 * storefront number, which travels in a request header, and passes the answer to parse_hints.
 */
#include "stores/app_store_hints.h"
#include "core/try.h"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/countries.h"
#include "core/regex.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

// Built once and then only read.
const core::Regex& term_expression() {
  // The lazy group stops at the first closing tag, so two neighbouring terms stay two matches.
  // value() throws on first use if the pattern does not compile.
  static const core::Regex regex =
      core::Regex::compile(R"(<key>term</key>\s*<string>(.*?)</string>)").value();
  return regex;
}

}  // namespace

StoreResult<std::vector<std::string>> hints(const Fetcher& fetcher, std::string_view text,
                                            std::string_view country, std::stop_token stop) {
  const core::Country* found = core::country(country);
  // An unknown country ends here, before a request is made.
  if (found == nullptr) return std::unexpected(StoreError::not_found());
  std::string address =
      "https://" + std::string(kAppleHintsHost) +
      "/WebObjects/MZSearchHints.woa/wa/hints?clientApplication=Software&term=" + form_encode(text);
  Headers storefront = {{"X-Apple-Store-Front", fmt::format("{}-1,29", found->storefront)}};
  QUORVIX_TRY_LET(answer,
                  store_get(fetcher, address, Source::AppleHints, storefront, std::move(stop)));
  return parse_hints(answer);
}

StoreResult<std::vector<std::string>> parse_hints(std::string_view text) {
  // Tells a list without suggestions, which gives an empty result, from an answer of another kind,
  // which is an error.
  if (text.find("<plist") == std::string_view::npos) {
    return std::unexpected(StoreError::unreadable("not a suggestion list"));
  }
  const core::Regex& term = term_expression();
  std::vector<std::string> terms;
  std::size_t start = 0;
  for (;;) {
    auto found = term.find(text, start);
    if (!found || !*found) break;
    terms.push_back(decode_entities((*found)->group.value_or("")));
    start = (*found)->end;  // the pattern never matches empty, so this moves on
  }
  return terms;
}

}  // namespace quorvix::stores

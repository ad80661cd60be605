#pragma once

// DeepL's answers that both the key check and the translation turn into the same errors.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_store_server.h"

namespace quorvix::engine::research {

struct DeeplCase {
  quorvix::testing::Response answer;
  std::string_view message;
  std::optional<std::string> detail;  // none: not looked at
};

inline std::vector<DeeplCase> deepl_status_cases() {
  using quorvix::testing::Response;
  constexpr std::string_view kLater = "DeepL could not answer. Try again later.";
  return {
      {Response::text("", 401), "DeepL does not know this key.", std::nullopt},
      {Response::text("", 403), "DeepL does not know this key.", std::nullopt},
      {Response::text("", 456), "Your DeepL account has no characters left this month.",
       std::nullopt},
      {Response::text("", 429), kLater, "429"},
      {Response::text("", 500), kLater, "500"},
      {Response::text("{}", 204), kLater, "204"},
      // A redirect is not followed, so the key goes to no other address.
      {Response::redirect("https://api-free.deepl.com/v2/usage", 302), kLater, "302"},
      {Response::text("<html>", 200), "DeepL could not be reached.", std::nullopt},
      {Response::text("", 200), "DeepL could not be reached.", std::nullopt},
  };
}

}  // namespace quorvix::engine::research

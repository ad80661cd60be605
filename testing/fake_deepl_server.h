#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_store_server.h"

namespace quorvix::testing {

inline constexpr std::string_view kDeeplPaidHost = "api.deepl.com";
inline constexpr std::string_view kDeeplFreeHost = "api-free.deepl.com";

// The texts of one "/v2/translate" request, and the answer to give.
using TranslateHandler =
    std::function<Response(const std::vector<std::string>& texts, const SeenRequest& seen)>;

// DeepL's paid and free-plan hosts on 127.0.0.1 over HTTPS, reached like the fake store:
// the host map and the CA. "/v2/usage" answers a small usage record; "/v2/translate"
// answers each text as "en " and the text, unless the test gives a handler or a status.
class FakeDeeplServer {
 public:
  FakeDeeplServer();

  void on_translate(TranslateHandler handler);
  void on_usage(Response response);

  std::vector<std::string> connect_to_entries() const { return server_.connect_to_entries(); }
  const std::string& ca_pem() const { return server_.ca_pem(); }

  std::vector<SeenRequest> requests() const { return server_.requests(); }
  // The texts of every "/v2/translate" request, in the order of arrival.
  std::vector<std::vector<std::string>> batches() const;

 private:
  mutable std::mutex mutex_;
  TranslateHandler translate_;
  FakeStoreServer server_;
};

// {"translations":[{"detected_source_language":"DE","text":...}, ...]} for the texts.
Response translations_response(const std::vector<std::string>& texts);

// The "text" array of a translate request's body; empty when it does not read.
std::vector<std::string> translate_texts(const SeenRequest& seen);

}  // namespace quorvix::testing

/*
 * Plays the translation service on top of a FakeStoreServer, which does the TLS, routing and
 * recording. A translate request's body is read into a list of texts, the current handler turns
 * them into a response, and that goes back to the client. batches() later reads the same bodies
 * again from the recorded requests. The handler can be swapped while the server runs, so a mutex
 * guards it.
 */
#include "testing/fake_deepl_server.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace quorvix::testing {

namespace {

using nlohmann::json;

Response json_answer(std::string body, int status = 200) {
  Response r = Response::text(std::move(body), status);
  r.content_type = "application/json";
  return r;
}

}  // namespace

Response translations_response(const std::vector<std::string>& texts) {
  json list = json::array();
  for (const std::string& text : texts) {
    list.push_back({{"detected_source_language", "DE"}, {"text", text}});
  }
  return json_answer(json{{"translations", std::move(list)}}.dump());
}

std::vector<std::string> translate_texts(const SeenRequest& seen) {
  // Parsing without exceptions turns bad JSON into a discarded value, which is not an object, so
  // it ends in the empty list below. Array entries that are not strings are skipped.
  json body = json::parse(seen.body, nullptr, false);
  std::vector<std::string> out;
  if (!body.is_object() || !body.contains("text") || !body["text"].is_array()) return out;
  for (const json& text : body["text"]) {
    if (text.is_string()) out.push_back(text.get<std::string>());
  }
  return out;
}

FakeDeeplServer::FakeDeeplServer()
    : translate_([](const std::vector<std::string>& texts, const SeenRequest&) {
        std::vector<std::string> english;
        for (const std::string& text : texts) english.push_back("en " + text);
        return translations_response(english);
      }),
      server_({std::string(kDeeplPaidHost), std::string(kDeeplFreeHost)}) {
  server_.on("POST", "/v2/translate", [this](const SeenRequest& seen) {
    TranslateHandler handler;
    {
      // Copied under the lock but called outside it, so a handler may run long or call
      // on_translate itself without a deadlock.
      std::lock_guard lock(mutex_);
      handler = translate_;
    }
    return handler(translate_texts(seen), seen);
  });
  on_usage(json_answer(R"({"character_count":180,"character_limit":500000})"));
}

void FakeDeeplServer::on_translate(TranslateHandler handler) {
  std::lock_guard lock(mutex_);
  translate_ = std::move(handler);
}

void FakeDeeplServer::on_usage(Response response) {
  server_.on("GET", "/v2/usage", std::move(response));
}

std::vector<std::vector<std::string>> FakeDeeplServer::batches() const {
  std::vector<std::vector<std::string>> out;
  for (const SeenRequest& seen : server_.requests()) {
    if (seen.method == "POST" && seen.path == "/v2/translate") out.push_back(translate_texts(seen));
  }
  return out;
}

}  // namespace quorvix::testing

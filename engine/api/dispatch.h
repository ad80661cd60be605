#pragma once

// The one entry for the page and the AI tools: a method name and its arguments in, one
// JSON answer or an ApiError out.

#include <span>
#include <stop_token>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/api/args.h"
#include "engine/api/written_answer.h"
#include "engine/caller.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/planning/job_builders.h"
#include "engine/requests_in_flight.h"
#include "engine/runner/status.h"

namespace quorvix::engine::api {

// One request as a method sees it. `stop` is set when the caller stops waiting; methods
// that wait on outside work hand it to the store and server clients.
struct Request {
  Engine& engine;
  const Caller& caller;
  const nlohmann::json& args;
  std::stop_token stop;
  const RunnerReadings& readings;  // what the source workers recorded
  KeptText* kept = nullptr;        // where a written answer's text goes, when the caller takes it
};

// What the side that calls dispatch hands over besides the request itself.
struct DispatchContext {
  std::stop_token cancel;   // set when the caller drops the request
  RunnerReadings readings;  // of the running source workers; empty: nothing recorded
  // A transport that sends a written answer's text as it is gives a place for it: the text
  // is then shared with whatever keeps it, not copied, and the answer is only its mark.
  KeptText* kept = nullptr;
};

using Handler = ApiResult<nlohmann::json> (*)(Request& request);

struct Method {
  std::string_view name;
  Handler handler;
  bool waits = false;      // waits on outside work, so it runs off the caller's thread
  bool page_only = false;  // FORBIDDEN to an AI client
  bool slow = false;       // long work of its own: a whole-file copy, an export or an import
  // Reads the database one read at a time and nothing else that may wait (never the writer,
  // the keyring or outside work), and answers well within a millisecond: a server may answer
  // it on the thread that read the request, with a reader free at once (Db::HeldReader).
  // Everything else runs where waiting holds no other request.
  bool quick = false;
  // For a method that is quick only at times: quick while this answers true, asked where the
  // reader is held ("status" while its counts of the queue are kept).
  bool (*quick_while)(Engine& engine) = nullptr;
};

// Whether the method may be answered now on the thread that read its request. Ask while that
// thread holds a reader taken at once (Db::HeldReader).
bool quick_now(const Method& method, Engine& engine);

// Every method, in one table; the MCP tool catalogue reads the same names.
std::span<const Method> methods();

// The method named exactly so (byte for byte), or none.
const Method* find_method(std::string_view name);

// Null args count as {}; any other value that is not an object holds no keys.
ApiResult<nlohmann::json> dispatch(Engine& engine, const Caller& caller, std::string_view method,
                                   nlohmann::json args, const DispatchContext& context = {});

// Runs one method as dispatch does, once it is found.
ApiResult<nlohmann::json> run_method(const Method& method, Engine& engine, const Caller& caller,
                                     const nlohmann::json& args,
                                     const DispatchContext& context = {});

// The JSON text of an answer (or of an error or event object) as a transport sends it:
// compact, and bytes that are not valid UTF-8 written as U+FFFD, so that a stored text that
// is not valid never fails the answer that holds it.
std::string answer_text(const nlohmann::json& answer);

// The log line of a request that failed inside the JSON library or named no method.
void log_failure(std::string_view method, const ApiError& error);

// The refusal of a page-only method to an AI client.
ApiError ai_forbidden();

// Runs `read` as run_method runs the method named so, for callers in this process that take
// a method's records rather than its JSON answer: counted in flight, refused to an AI client
// where the method is page-only, a failure of the JSON library as a request error.
template <class Read>
auto run_as_method(std::string_view name, Engine& engine, const Caller& caller, Read&& read)
    -> decltype(read()) {
  RequestsInFlight::Scope counted(engine.requests);
  const Method* method = find_method(name);
  if (method != nullptr && method->page_only && caller.is_ai()) {
    return std::unexpected(ai_forbidden());
  }
  try {
    return read();
  } catch (const nlohmann::json::exception& e) {
    ApiError error = validation_error(e.what());
    log_failure(name, error);
    return std::unexpected(std::move(error));
  }
}

// A text for a log line: control bytes and the backslash written as \xNN.
std::string escaped_name(std::string_view name);

// The text of a failed request for a log line: quoted passages, long numbers, user folders
// and e-mail addresses scrubbed as in a crash report, then escaped.
std::string log_text(std::string_view text);

}  // namespace quorvix::engine::api

// The headless host over the fake store of the tests (testing/test_store.h) with keywords
// already checked, for the tests of the tools over a real engine: it finds an App Store app,
// adds it with a Google Play page and three keywords in "us", runs the app's check through
// the job runner, reads the top charts of its category, then serves MCP as the host does and
// writes the address, the product's id and the ranks the store served as one JSON line.
// "--ai-remove" turns the remove tools on as well. Afterwards each line on its standard input
// is one request of the page, {"method", "args"}, answered by one line {"answer"} or
// {"error"}. Runs until SIGTERM or SIGINT.

#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"
#include "engine/caller.h"
#include "engine/data_folder.h"
#include "engine/launch/launch.h"
#include "engine/planning/check_run.h"
#include "engine/settings/settings_update.h"
#include "mcp/host/file_secrets.h"
#include "mcp/server.h"
#include "stores/text.h"
#include "testing/test_store.h"

namespace {

using namespace quorvix;
using nlohmann::json;

const std::vector<std::string> kKeywords = {"sleep sounds", "white noise", "rain"};
// The developer that the store's full records name for every test app.
constexpr std::uint64_t kDeveloper = 1500000001;
// The Google Play app whose page the stores' own tests read.
constexpr std::string_view kPlayPackage = "com.greenleaf.habits";
// The category of the test apps, whose top charts the store serves.
constexpr std::string_view kCategory = "6007";

// The search answer of the fake store with the developer's id on every app, so that an app
// found in a search can have its developer followed at once.
std::string search_with_developer(std::string_view term) {
  json answer = json::parse(testing::search_answer(term));
  for (json& result : answer["results"]) result["artistId"] = kDeveloper;
  return answer.dump();
}

// The place of the first test app in the answer for the term.
std::int64_t served_rank(std::string_view term) {
  const json answer = json::parse(testing::search_answer(term));
  std::int64_t place = 0;
  for (const json& result : answer["results"]) {
    ++place;
    if (result["trackId"] == testing::kFirstSearchApp) return place;
  }
  return 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the fake store serves besides its own answers: the page of one Google Play app and a
// weekly popularity list for "us".
void serve_more(testing::TestStore& store) {
  testing::Response play_page = testing::Response::text(
      read_file(std::string(QUORVIX_SOURCE_DIR) + "/stores/tests/fixtures/play/details.html"));
  play_page.content_type = "text/html; charset=utf-8";
  store.server.on("GET", "/store/apps/details", play_page);
  store.server.on("GET", "/search", [](const testing::SeenRequest& request) {
    return testing::Response::text(
        search_with_developer(testing::query_param(request.target, "term")));
  });
  json popular = {{"week", "2026-W51"}, {"source", "apple-ads"}, {"keywords", json::array()}};
  std::int64_t value = 70;
  for (const std::string& keyword : kKeywords) {
    popular["keywords"].push_back({keyword, value});
    value -= 10;
  }
  store.server.on("GET", "/v1/popularity/us", testing::Response::text(popular.dump()));
}

std::expected<json, std::string> page_call(engine::Engine& engine, std::string_view method,
                                           json args) {
  auto answer = engine::api::dispatch(engine, engine::Caller::page(), method, std::move(args));
  if (!answer) return std::unexpected(fmt::format("{}: {}", method, answer.error().message));
  return engine::api::answer_value(std::move(*answer));
}

// Each step of the set-up waits at most this long, well inside the tests' own time-out, so a
// step that never ends fails with its name rather than as a silent time-out of the test.
constexpr auto kStepWait = std::chrono::seconds(60);

// Waits for engine events until `done` holds, at most one step's wait.
bool wait_for(engine::EventReceiver& events, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kStepWait;
  while (!done()) {
    if (!events.recv_until(deadline, {})) return false;
  }
  return true;
}

// The page's requests, one JSON line each on standard input, answered on standard output.
void answer_requests(engine::Engine& engine) {
  std::string line;
  while (std::getline(std::cin, line)) {
    const json request = json::parse(line, nullptr, false);
    json out;
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) {
      out = {{"error", "a request is {\"method\", \"args\"}"}};
    } else {
      auto answer =
          page_call(engine, request["method"].get<std::string>(), request.value("args", json()));
      out = answer ? json{{"answer", *answer}} : json{{"error", answer.error()}};
    }
    std::fputs(fmt::format("{}\n", out.dump()).c_str(), stdout);
    std::fflush(stdout);
  }
}

int serve(const std::filesystem::path& folder, std::optional<int> port, bool allow_remove) {
  spdlog::set_default_logger(spdlog::stderr_logger_mt("checked-host"));
  if (!engine::create_data_folder(folder)) return 1;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  testing::TestStore store;
  serve_more(store);
  engine::LaunchParts parts = store.launch_parts();
  parts.engine.secrets = std::make_shared<mcp::FileSecretStore>(folder / "host-secrets.json");
  auto launched = engine::launch_engine(folder, std::move(parts));
  if (!launched) {
    std::fputs(fmt::format("{}\n", engine::fmt_api_error(launched.error())).c_str(), stderr);
    return 1;
  }
  engine::Engine& engine = **launched;
  auto events = engine.events.subscribe();

  auto seeded = [&]() -> std::expected<json, std::string> {
    json settings = {{"aiRemove", allow_remove}};
    if (port) settings["aiPort"] = *port;
    if (!engine::update_settings(engine, engine::Caller::page(), std::move(settings))) {
      return std::unexpected(std::string("the settings cannot be stored"));
    }
    auto found = page_call(engine, "find", {{"text", "lantern"}, {"country", "us"}});
    if (!found) return std::unexpected(found.error());
    json first;
    for (const json& hit : *found) {
      if (hit["app"]["key"] == std::to_string(testing::kFirstSearchApp)) first = hit["app"];
    }
    if (first.is_null()) return std::unexpected(std::string("the store did not answer"));
    core::AppInfo play_info;
    play_info.store = core::StoreKind::Play;
    play_info.key = std::string(kPlayPackage);
    play_info.name = "Habit Garden";
    play_info.developer = "Greenleaf";
    auto play = db::save_apps(*engine.db, std::span(&play_info, 1), engine.clock());
    if (!play) return std::unexpected(db::debug_text(play.error()));
    auto product = page_call(engine, "product.add",
                             {{"ios", first["id"]},
                              {"play", play->front().id},
                              {"name", "Lantern"},
                              {"countries", {"us"}}});
    if (!product) return std::unexpected(product.error());
    std::string text;
    for (const std::string& keyword : kKeywords) text += (text.empty() ? "" : ", ") + keyword;
    auto added = page_call(engine, "keywords.add",
                           {{"product", (*product)["id"]}, {"text", text}, {"countries", {"us"}}});
    if (!added) return std::unexpected(added.error());
    auto checked = page_call(engine, "check.product", {{"product", (*product)["id"]}});
    if (!checked) return std::unexpected(checked.error());
    const auto deadline = std::chrono::steady_clock::now() + kStepWait;
    for (;;) {
      auto event = events.recv_until(deadline, {});
      if (!event) return std::unexpected(std::string("the check did not finish"));
      if (event->value("type", "") == "finished") break;
    }
    // The top charts of the apps' category, read once so that the chart tools have places.
    json charts_args = {{"country", "us"}, {"category", kCategory}};
    if (!wait_for(events, [&] {
          auto charts = page_call(engine, "charts", charts_args);
          return charts && !(*charts)["free"].is_null();
        })) {
      return std::unexpected(std::string("the charts were not read"));
    }
    // Google Play ranks on over the own connection, as the user allows them in Settings;
    // after the seeded check, which so waits for no Google Play search.
    if (!engine::update_settings(
            engine, engine::Caller::page(),
            {{"playRanks", "own"},
             {"playConsent", {{"kind", "own"}, {"version", 1}, {"at", "2026-01-01T00:00:00Z"}}}})) {
      return std::unexpected(std::string("the settings cannot be stored"));
    }
    json ranks = json::object();
    for (const std::string& keyword : kKeywords) ranks[keyword] = served_rank(keyword);
    return json{{"product", (*product)["id"]}, {"ranks", std::move(ranks)}};
  }();
  if (!seeded) {
    std::fputs(fmt::format("{}\n", seeded.error()).c_str(), stderr);
    engine::stop_engine(engine);
    return 1;
  }
  mcp::start_mcp_server(engine);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!engine.mcp_address.copy() && std::chrono::steady_clock::now() < deadline) {
    events.recv_until(deadline, {});
  }
  auto address = engine.mcp_address.copy();
  if (!address) {
    std::fputs("the MCP server did not start\n", stderr);
    engine::stop_engine(engine);
    return 1;
  }
  (*seeded)["address"] = *address;
  std::fputs(fmt::format("{}\n", seeded->dump()).c_str(), stdout);
  std::fflush(stdout);
  // Ends with the process: the tests send no request after asking the host to stop.
  std::thread(answer_requests, std::ref(engine)).detach();
  int signal = 0;
  sigwait(&stop_signals, &signal);
  engine::stop_engine(engine);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> port;
  bool allow_remove = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--ai-remove") allow_remove = true;
    if (std::string_view(argv[i]) != "--ai-port" || i + 1 == argc) continue;
    std::string_view value = argv[++i];
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size()) return 2;
    port = n;
  }
  const char* home = std::getenv("HOME");
  auto folder = engine::data_folder_for(
      std::nullopt, home ? std::optional<std::string_view>(home) : std::nullopt);
  if (!folder) return 1;
  return serve(*folder, port, allow_remove);
}

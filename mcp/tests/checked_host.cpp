// The headless host with a fake App Store on 127.0.0.1 and keywords already checked, for the
// tests of the tools over a real engine: it finds an app, adds it with three keywords in
// "us", runs the app's check through the job runner, then serves MCP as the host does and
// writes the address, the product's id and the ranks the store served as one JSON line.
// "--ai-remove" turns the remove tools on as well. Runs until SIGTERM or SIGINT.

#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "engine/api/dispatch.h"
#include "engine/caller.h"
#include "engine/data_folder.h"
#include "engine/launch/launch.h"
#include "engine/settings/settings_update.h"
#include "mcp/host/file_secrets.h"
#include "mcp/server.h"
#include "stores/hosts.h"
#include "stores/text.h"
#include "testing/fake_store_server.h"

namespace {

using namespace quorvix;
using nlohmann::json;

constexpr std::uint64_t kFirstApp = 1800000001;
constexpr unsigned kApps = 6;
constexpr std::uint64_t kDeveloper = 1700000001;
const std::vector<std::string> kKeywords = {"sleep sounds", "white noise", "rain"};

std::string query_param(std::string_view target, std::string_view name) {
  const std::string key = std::string(name) + "=";
  auto start = target.find('?');
  while (start != std::string_view::npos) {
    ++start;
    auto end = target.find('&', start);
    std::string_view part = target.substr(start, end - start);
    if (part.starts_with(key)) return stores::form_decode(part.substr(key.size()));
    start = end;
  }
  return {};
}

// The same six apps for every term, turned by the term's length, so that each keyword
// puts the first app on a place of its own.
std::string search_answer(std::string_view term) {
  json results = json::array();
  for (unsigned i = 0; i < kApps; ++i) {
    const std::uint64_t id = kFirstApp + (i + term.size()) % kApps;
    results.push_back({{"kind", "software"},
                       {"trackId", id},
                       {"trackName", "App " + std::to_string(id)},
                       {"artistName", "Lantern Works"},
                       {"artistId", kDeveloper},
                       {"bundleId", "app.test." + std::to_string(id)}});
  }
  return json{{"resultCount", kApps}, {"results", std::move(results)}}.dump();
}

// Three hints that start with the typed letters (only letters and spaces are typed here).
std::string hints_answer(std::string_view term) {
  const std::string t(term);
  std::string body = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>hints</key><array>";
  for (const std::string& hint : {t, t + " app", t + " sounds"}) {
    body += "<dict><key>term</key><string>" + hint + "</string></dict>";
  }
  return body + "</array></dict></plist>";
}

// The place of the first app in the answer for the term.
std::int64_t served_rank(std::string_view term) {
  for (unsigned i = 0; i < kApps; ++i) {
    if ((i + term.size()) % kApps == 0) return i + 1;
  }
  return 0;
}

std::expected<json, std::string> page_call(engine::Engine& engine, std::string_view method,
                                           json args) {
  auto answer = engine::api::dispatch(engine, engine::Caller::page(), method, std::move(args));
  if (!answer) return std::unexpected(fmt::format("{}: {}", method, answer.error().message));
  return std::move(*answer);
}

int serve(const std::filesystem::path& folder, std::optional<int> port, bool allow_remove) {
  spdlog::set_default_logger(spdlog::stderr_logger_mt("checked-host"));
  if (!engine::create_data_folder(folder)) return 1;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  testing::FakeStoreServer store(
      {std::string(stores::kAppleSearchHost), std::string(stores::kAppleHintsHost),
       std::string(stores::kAppleWebHost), std::string(stores::kPlayHost), "api.quorvix.app"});
  store.on("GET", "/search", [](const testing::SeenRequest& request) {
    return testing::Response::text(search_answer(query_param(request.target, "term")));
  });
  store.on("GET", "/WebObjects/MZSearchHints.woa/wa/hints",
           [](const testing::SeenRequest& request) {
             return testing::Response::text(hints_answer(query_param(request.target, "term")));
           });
  engine::LaunchParts parts;
  parts.engine.secrets = std::make_shared<mcp::FileSecretStore>(folder / "host-secrets.json");
  parts.engine.server.connect_to = store.connect_to_entries();
  parts.engine.server.ca_pem = store.ca_pem();
  parts.fetcher.http.connect_to = store.connect_to_entries();
  parts.fetcher.http.ca_pem = store.ca_pem();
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
      if (hit["app"]["key"] == std::to_string(kFirstApp)) first = hit["app"];
    }
    if (first.is_null()) return std::unexpected(std::string("the store did not answer"));
    auto product = page_call(engine, "product.add",
                             {{"ios", first["id"]}, {"name", "Lantern"}, {"countries", {"us"}}});
    if (!product) return std::unexpected(product.error());
    std::string text;
    for (const std::string& keyword : kKeywords) text += (text.empty() ? "" : ", ") + keyword;
    auto added = page_call(engine, "keywords.add",
                           {{"product", (*product)["id"]}, {"text", text}, {"countries", {"us"}}});
    if (!added) return std::unexpected(added.error());
    auto checked = page_call(engine, "check.product", {{"product", (*product)["id"]}});
    if (!checked) return std::unexpected(checked.error());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      auto event = events.recv_until(deadline, {});
      if (!event) return std::unexpected(std::string("the check did not finish"));
      if (event->value("type", "") == "finished") break;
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
  if (auto address = engine.mcp_address.copy()) {
    (*seeded)["address"] = *address;
    std::fputs(fmt::format("{}\n", seeded->dump()).c_str(), stdout);
    std::fflush(stdout);
  }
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

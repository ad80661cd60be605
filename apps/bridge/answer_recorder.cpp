/*
 * Sends a fixed list of requests to two engines in turn and writes every answer as a JSON file.
 * `record_answers` sets up the run's folder, the test store and the fixed clock, then lets
 * `record_empty` ask an engine with no data and `record_filled` one with made history. Both go
 * through the same `Recorder`, which shares one output folder and one set of file names between
 * them. The requests form a chain: ids from earlier answers are sent in later requests, and many
 * requests change or delete state, so their order matters. A failure at any depth is thrown as
 * `Failure` and comes back as the returned text.
 */
#include "apps/bridge/answer_recorder.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/bridge/history_maker.h"
#include "core/app_info.h"
#include "db/library/drafts.h"
#include "db/library/pages.h"
#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"
#include "engine/caller.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/open_engine.h"
#include "engine/runner/chart_job.h"
#include "engine/settings/secrets.h"
#include "stores/fetcher.h"
#include "testing/temp_folder.h"
#include "testing/test_store.h"

namespace quorvix::bridge {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 2026-03-02 09:00:00 UTC: the engine's only time, so that every date in an answer is fixed.
constexpr std::int64_t kNow = 1'772'442'000;

// A failed step of the recording; it ends the recording.
struct Failure {
  // Returned unchanged by `record_answers`, so it has to name the request or step that failed.
  std::string text;
};

// What differs between runs or machines however the engine is set up: the folders made for
// the run and the program's own file, and the secrets made at random. This is the one place
// where a recorded answer is changed after the engine wrote it.
struct Normaliser {
  // Applied in this order, so a later pair sees the text as the earlier ones left it. The text to
  // find must not be empty: it would be found at every place and the loop in `apply` would not
  // end.
  std::vector<std::pair<std::string, std::string>> texts;  // text, and what stands for it
  // Keys whose text values are made at random.
  std::set<std::string, std::less<>> random_keys = {"token"};
  // Keys whose numbers measure files the engine wrote (a backup's bytes), which any change to
  // what the engine stores moves without changing the answer's shape.
  std::set<std::string, std::less<>> measured_keys = {"size"};

  // Changes the value in place and goes down through objects and arrays. Keys are left as they
  // are, and so are numbers, booleans and nulls, except for a number under a measured key.
  void apply(json& value) const {
    if (value.is_string()) {
      auto& text = value.get_ref<std::string&>();
      for (const auto& [from, to] : texts) {
        // The search goes on after the inserted text, so a replacement is not itself searched.
        // With "/tmp/a" standing for "<tmp>", "/tmp/a/x" becomes "<tmp>/x" and the search resumes
        // at 5.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
          text.replace(at, from.size(), to);
          at += to.size();
        }
      }
    } else if (value.is_object()) {
      for (auto& [key, inner] : value.items()) {
        // An empty text stays empty, so the file still shows whether a value was set. A value of
        // another type under such a key, an object for example, is handled like any other value.
        if (random_keys.contains(key) && inner.is_string() &&
            !inner.get_ref<std::string&>().empty())
          inner = "<random>";
        else if (measured_keys.contains(key) && inner.is_number())
          inner = 0;
        else
          apply(inner);
      }
    } else if (value.is_array()) {
      for (auto& inner : value) apply(inner);
    }
  }
};

// Sends requests to the engine in use and keeps the answers that are to be files. `use` must come
// before the first request, since the engine pointer starts out null and is dereferenced without a
// check.
class Recorder {
 public:
  Recorder(fs::path out, Normaliser normaliser)
      : out_(std::move(out)), normaliser_(std::move(normaliser)) {}

  // The engine is not owned: the caller keeps it alive while requests are sent, and names the next
  // one here before the first is replaced.
  void use(engine::Engine& engine) { engine_ = &engine; }
  engine::Engine& engine() { return *engine_; }

  // A request that only sets the state up.
  json call(std::string_view method, json args = json::object()) {
    // A `{}` given for the arguments makes a null value, not an empty object; the engine is sent
    // an object in both cases.
    if (args.is_null()) args = json::object();
    // Asked as the page, the same caller that the bridge uses for the page's own requests.
    auto answer = engine::api::dispatch(*engine_, engine::Caller::page(), method, std::move(args));
    if (!answer) {
      // An error answer ends the whole recording, so each file written holds an answer that
      // succeeded.
      throw Failure{fmt::format("{}: {} {}", method, engine::fmt_api_error(answer.error()),
                                answer.error().detail.value_or(""))};
    }
    return engine::api::answer_value(std::move(*answer));
  }

  // A request whose answer is written as <method>[.<case>].json.
  json record(std::string_view method, json args = json::object(),
              std::string_view case_name = {}) {
    // Done here as well as in `call`, because the file keeps these arguments and would otherwise
    // show null for `{}`.
    if (args.is_null()) args = json::object();
    const std::string name =
        case_name.empty() ? std::string(method) : fmt::format("{}.{}", method, case_name);
    // The name is claimed before the request is sent, so a second use fails before it can change
    // the engine's state or overwrite the first file.
    if (!names_.insert(name).second) throw Failure{fmt::format("{} is recorded twice", name)};
    json answer = call(method, args);
    // `call` got its own copy of the arguments, so they are still whole here. They are normalised
    // together with the answer, which covers a path that was sent as an argument.
    json file = {{"method", method}, {"args", args}, {"answer", answer}};
    normaliser_.apply(file);
    std::ofstream stream(out_ / (name + ".json"), std::ios::binary | std::ios::trunc);
    // Bytes that are not valid UTF-8 are written as the replacement character instead of throwing.
    // Object keys come out sorted, as `json` stores them, so their order does not vary between
    // runs.
    stream << file.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
    if (!stream) throw Failure{fmt::format("{}.json could not be written", name)};
    // The answer goes back as the engine gave it, not normalised: callers send its ids and paths
    // in later requests, and a path that reads "<tmp>" would name nothing.
    return answer;
  }

 private:
  fs::path out_;
  Normaliser normaliser_;
  engine::Engine* engine_ = nullptr;
  // Kept over both engines, so a method asked in both runs needs a case name in at least one of
  // them.
  std::set<std::string> names_;
};

// The maker's server as the test store stands for it, with answers in its own format: the
// engine hands the alert channels and the tickets on to the page unchanged.
void serve_maker(testing::FakeStoreServer& server) {
  // Sets the body and its type; everything else in the response keeps its default.
  auto answer = [](std::string body) {
    testing::Response response;
    response.body = std::move(body);
    response.content_type = "application/json";
    return response;
  };
  // The texts are fixed: adding or removing c-2 below does not change this list. `record_filled`
  // relies on the ids, as it tests c-1 and confirms and removes c-2.
  server.on("GET", "/v1/alerts/channels",
            answer(R"([{"confirmed":true,"id":"c-1","kind":"email","label":"me@example.com"}])"));
  server.on("POST", "/v1/alerts/channels", answer(R"({"channel":{"confirmed":false,"id":"c-2"}})"));
  server.on("POST", "/v1/alerts/channels/c-2/confirm", answer(R"({"ok":true})"));
  server.on("DELETE", "/v1/alerts/channels/c-2", answer("{}"));
  server.on("POST", "/v1/alerts/send", answer("{}"));
  // The times are fixed on the day before `kNow`. `record_filled` replies to t-1 and closes it, so
  // the id here, the paths below and those requests must stay the same.
  server.on(
      "GET", "/v1/tickets",
      answer(R"({"tickets":[{"id":"t-1","messages":[{"at":"2026-03-01T10:00:00Z",)"
             R"("body":"It stopped.","from":"you","id":"m-1"},{"at":"2026-03-01T12:00:00Z",)"
             R"("body":"Fixed in 2.3.","from":"support","id":"m-2"}],"status":"answered",)"
             R"("subject":"It stopped","unread":true,"updatedAt":"2026-03-01T12:00:00Z"}]})"));
  for (std::string_view path : {"/v1/tickets", "/v1/tickets/read", "/v1/tickets/t-1/messages",
                                "/v1/tickets/t-1/close", "/v1/crash-reports"}) {
    server.on("POST", std::string(path), answer("{}"));
  }
}

// An engine on the data folder that only answers requests: no worker, scheduler or server
// task runs, so nothing changes between the requests but what they change.
std::shared_ptr<engine::Engine> open_quiet(const fs::path& data, engine::EngineParts parts) {
  // Opening can fail, and the failure is thrown so that the callers always hold an engine.
  auto opened = engine::open_engine(data, std::move(parts));
  if (!opened) throw Failure{"engine: " + engine::fmt_api_error(opened.error())};
  return *opened;
}

// The answers of a data folder with nothing in it yet.
void record_empty(Recorder& r) {
  // The ticket is sent before the outbox is asked for, so that the outbox is recorded after a
  // ticket met a server that refuses connections. The request still has to succeed, since an error
  // answer would end the recording.
  const json ticket = {{"topic", "problem"}, {"subject", "It stopped"}, {"message", "It stopped."}};
  r.record("ticket.new", ticket, "offline");
  r.record("outbox", {}, "offline");
  // The case names keep these files apart from those of `record_filled`: "boot.empty.json" here,
  // "boot.json" there.
  r.record("boot", {}, "empty");
  r.record("library", {}, "empty");
  r.record("status", {}, "empty");
  r.record("overview", {{"product", nullptr}, {"days", 7}}, "empty");
  r.record("changes", {}, "empty");
  r.record("search", {{"text", "sleep"}, {"limit", 6}}, "empty");
  r.record("checks.failed", {}, "empty");
  r.record("developers", {}, "empty");
  r.record("backups", {}, "empty");
  r.record("crash", {}, "empty");
  r.record("channels", {}, "offline");
  r.record("charts", {{"country", "us"}, {"category", "6013"}}, "empty");
}

// The App Store pages of the product's app and its competitors over the last week, one
// version a few days old, and the charts of their category, stored as the workers store
// what they fetch; answers the row of a Google Play app that no product has yet.
json store_pages_and_charts(engine::Engine& engine, const json& product) {
  // The product's own app is at 0 and the competitors follow. That index sets each app's developer
  // id, rating and growth, so the apps differ in a way that is the same in every run.
  std::vector<json> apps = {product.at("ios")};
  for (const json& rival : product.at("rivals")) apps.push_back(rival.at("ios"));
  std::vector<engine::ChartEntryInfo> charted;
  for (std::size_t n = 0; n < apps.size(); ++n) {
    core::AppInfo info;
    info.key = apps[n].at("key");
    info.name = apps[n].at("name");
    info.developer = apps[n].at("developer");
    // One developer id per app: "900001" for the product's own app, "900002" for the first
    // competitor.
    info.developer_id = fmt::format("{}", 900'001 + n);
    info.subtitle = "Sleep better tonight";
    info.description = "Tracks your nights.\nWakes you gently.";
    info.price = "0";
    info.categories.push_back({"6013", "Health & Fitness"});
    info.screenshots = {
        fmt::format("https://is1-ssl.mzstatic.com/image/thumb/Test/v4/{}/s1.png", info.key)};
    // `d` counts days back from `kNow`. Going from 6 down to 0 stores the oldest page first and
    // leaves the newest day's values in `info` for the chart entry after the loop.
    for (int d = 6; d >= 0; --d) {
      // Ratings gained since the oldest page, zero at `d` = 6. The own app (`n` = 0) gains 12 a
      // day and ends with 72, or 1,072 ratings; the first competitor gains 17 a day and ends with
      // 102.
      const auto grown = static_cast<std::uint64_t>((6 - d) * (12 + 5 * static_cast<int>(n)));
      info.ratings = 1'000 + grown;
      info.rating = 4.5 - 0.1 * static_cast<double>(n);
      // The five counts add up to `info.ratings`: 40 + 20 + 60 + 180 + 700 is 1,000, and the
      // growth goes into the last one. A change to either line has to keep the sums equal.
      info.stars = std::array<std::uint64_t, 5>{40, 20, 60, 180, 700 + grown};
      // The version and its date change together between `d` = 3 and `d` = 2, which gives four
      // days of the old version and three of the new one.
      info.version = d > 2 ? "2.1" : "2.2";
      info.updated = d > 2 ? "2026-02-20T08:00:00Z" : "2026-02-28T08:00:00Z";
      for (std::string_view country : {"us", "gb"}) {
        // Ten minutes before the clock's time of day, so that even today's page lies in the past.
        // The first page with the new version is stored at 08:50 on 28 February, after the 08:00
        // update it reports.
        if (!db::save_page(*engine.db, country, info, nullptr, kNow - d * 86'400 - 600)) {
          throw Failure{"a page could not be stored"};
        }
      }
    }
    // The day loop has always run by now, so `ratings` holds a value: that of the newest day.
    charted.push_back({info, static_cast<std::int64_t>(*info.ratings)});
  }
  // Both charts are stored as of one hour before the clock, for the same country and category as
  // the pages above.
  for (std::string_view kind : {"free", "grossing"}) {
    if (!engine::save_chart(*engine.db, "us", kind, "6013", charted, kNow - 3'600)) {
      throw Failure{"a chart could not be stored"};
    }
    // Turns the list round so that the second chart has the opposite order: the product's own app
    // comes first in the free chart and last in the grossing one.
    std::ranges::reverse(charted);
  }
  core::AppInfo play;
  play.store = core::StoreKind::Play;
  play.key = "com.dreamwell.sounds";
  play.name = "Dreamwell: Sleep Sounds";
  play.developer = "Maker 1";
  std::vector<core::AppInfo> infos = {play};
  // One app goes in, so the first row that comes back is its row. `record_filled` later links its
  // id to a competitor.
  auto saved = db::save_apps(*engine.db, infos, kNow);
  if (!saved) throw Failure{"an app could not be stored"};
  return saved->front().id;
}

// The answers of a product with both stores, competitors, keywords in three countries with
// days of answers, reviews, and the user's choices set.
void record_filled(Recorder& r) {
  // The user's choices that change shapes: one alert rule changed, the Google Play consent
  // given, a tag, a note, a draft and an idea.
  const json boot = r.call("boot");
  // Comes from an unrecorded `boot`, which leaves the plain name "boot" free for the answer
  // recorded after the choices are made.
  json rules = boot.at("settings").at("alerts").at("rules");
  // Keys are sorted, so the first rule is the same in every run. This needs at least one rule to
  // be there.
  const std::string first_rule = rules.begin().key();
  rules[first_rule]["computer"] = false;
  r.record("settings.set", {{"alerts", {{"rules", rules}}}}, "rules");
  r.record("play.consent", {{"kind", "own"}});
  // Recorded after the two requests above so that it shows the settings they changed.
  r.record("boot");

  // The library is asked once without recording, just to learn which apps need pages. The recorded
  // answer comes afterwards, when pages and charts are stored.
  const json play_rival =
      store_pages_and_charts(r.engine(), r.call("library").at("products").at(0));
  const json library = r.record("library");
  // A reference into `library`, which stays alive and unchanged to the end of the function. A
  // missing key or an empty list makes `at` throw, which `record_answers` turns into its failure
  // text.
  const json& product = library.at("products").at(0);
  const json id = product.at("id");
  const json ios = product.at("ios").at("id");
  const json play = product.at("play").at("id");
  const json rival = product.at("rivals").at(0);
  const json rival_app = rival.at("ios").at("id");
  const json countries = product.at("countries");

  const json table =
      r.record("keywords", {{"product", id}, {"country", "us"}, {"platform", "iphone"}});
  // One row gives three different ids: `tracked` for tags, notes on the keyword, copying and
  // checks, `query` for its detail and history, and `keyword` for a dated note. They cannot stand
  // in for one another.
  const json& row = table.at("rows").at(0);
  const json tracked = row.at("id");
  const json query = row.at("queryId");
  const json keyword = row.at("keywordId");
  const std::string text = row.at("text");
  r.record("keywords", {{"product", id}}, "all");
  r.record("keywords", {{"product", id}, {"country", "us"}, {"platform", "ipad"}}, "ipad");

  r.record("status");
  r.record("status.sources");
  r.record("status.countries");
  r.record("search", {{"text", "sleep"}, {"limit", 6}});
  r.record("checks.coverage");
  r.record("checks.failed");

  // Keywords and their pages.
  const json tag = r.record("tag.add", {{"product", id}, {"name", "Core"}});
  const json tag_id = tag.at("id");
  r.record("tag.set", {{"tag", tag_id}, {"ids", {tracked}}, {"on", true}});
  r.record("tag.rename", {{"id", tag_id}, {"name", "Core words"}});
  r.record("tags", {{"product", id}});
  r.record("keyword.note", {{"id", tracked}, {"note", "Our best word"}});
  // Its id is kept for `note.edit` and `note.delete` near the end. The next request sends a null
  // keyword instead, as a case of its own.
  const json note = r.record(
      "note.add",
      {{"product", id}, {"keyword", keyword}, {"day", "2026-03-01"}, {"text", "New screenshots"}});
  r.record("note.add",
           {{"product", id}, {"keyword", nullptr}, {"day", "2026-02-27"}, {"text", "Price cut"}},
           "everywhere");
  r.record("keyword.detail", {{"query", query}, {"product", id}});
  r.record("keyword.history",
           {{"query", query}, {"product", id}, {"apps", {ios, rival_app}}, {"days", 30}});
  r.record("compare", {{"text", text}, {"countries", countries}, {"platform", "iphone"}});
  r.record("keywords.add", {{"product", id},
                            {"text", "sleep sounds,white noise"},
                            {"countries", {"us"}},
                            {"platform", "iphone"}});
  // The copies are what `keywords.delete` removes later, so the row that the other requests use is
  // not the one deleted.
  const json copied = r.record("keywords.copy", {{"ids", {tracked}}, {"countries", {"fr"}}});
  r.record("check.tracked", {{"ids", {tracked}}});
  r.record("check.product", {{"product", id}});
  r.record("check.queries", {{"ids", {query}}});
  r.record("check.all");
  // Placed after the check requests; no later request here sends `on` as false.
  r.record("pause", {{"on", true}});
  r.record("export.keywords", {{"product", id}, {"country", "us"}, {"platform", "iphone"}});
  r.record("export.history", {{"product", id}});
  const std::string file = "keyword,country\nsleep timer,us\nnap alarm,us\n";
  // Sent with null columns. The columns in its answer are what `import.run` sends back for the
  // same text.
  const json preview = r.record(
      "import.preview", {{"product", id}, {"text", file}, {"columns", nullptr}, {"country", "us"}});
  r.record("import.run", {{"product", id},
                          {"text", file},
                          {"columns", preview.at("columns")},
                          {"country", "us"},
                          {"platform", "iphone"}});

  // Competitors and comparisons.
  r.record("sides", {{"product", id}, {"country", "us"}, {"platform", "iphone"}});
  r.record("shared", {{"product", id},
                      {"mine", ios},
                      {"theirs", rival_app},
                      {"country", "us"},
                      {"platform", "iphone"}});
  r.record("spread", {{"product", id}, {"country", "us"}});
  r.record("play.ranks", {{"product", id}, {"country", "us"}});
  r.record("developers");
  r.record("find", {{"text", "sleep"}, {"country", "us"}, {"product", id}});

  // Research and suggestions, through the test store.
  const json found =
      r.record("research", {{"text", "sleep"}, {"country", "us"}, {"platform", "iphone"}});
  // An app that the test store knows, used for a store page below and for linking the idea once it
  // has become an app. The research must have found at least one app.
  const json found_app = found.at("detail").at("top").at(0).at("app").at("id");
  r.record("starters", {{"product", id}});
  r.record("hints", {{"text", "sle"}, {"country", "us"}});
  r.record("popular", {{"country", "us"}, {"limit", 2000}});
  r.record("popular", {{"country", "us"}, {"like", "sleep"}, {"limit", 500}}, "like");
  r.record("suggest.tail", {{"product", id}, {"country", "us"}, {"text", text}});
  r.record("suggest.lists", {{"starts", {text}}, {"countries", {"us"}}});
  r.record("suggest.brands", {{"product", id}, {"country", "us"}});
  r.record("suggest.trends", {{"product", id}, {"country", "us"}});
  r.record("discover", {{"product", id}, {"country", "us"}, {"platform", "iphone"}});

  // Store pages, what happened and the charts.
  // The product's own app is not in the test store: its page is none.
  r.record("page", {{"app", found_app}, {"country", "us"}});
  r.record("page", {{"app", ios}, {"country", "de"}}, "none");
  r.record("page", {{"app", play}, {"country", "us"}}, "play");
  r.record("page.changes", {{"app", ios}, {"limit", 60}});
  r.record("app.charts", {{"app", ios}, {"countries", countries}, {"country", "us"}, {"days", 30}});
  r.record("app.ratings", {{"app", ios}, {"countries", countries}, {"days", 30}});
  r.record("happenings", {{"product", id},
                          {"app", ios},
                          {"countries", countries},
                          {"category", nullptr},
                          {"days", 30}});
  r.record("overview", {{"product", nullptr}, {"days", 7}});
  r.record("overview", {{"product", id}, {"days", 30}}, "product");
  r.record("charts", {{"country", "us"}, {"category", "6013"}});
  r.record("charts.movers", {{"country", "us"}, {"category", "6013"}, {"days", 7}});
  r.record("export.chart", {{"country", "us"}, {"kind", "free"}, {"category", "6013"}});

  // The listing draft.
  r.record("draft", {{"product", id}, {"store", "ios"}, {"lang", "en-US"}}, "new");
  const json fields = {
      {"title", "Sleep Well"}, {"subtitle", "Night tracker"}, {"keywords", "sleep,nap"}};
  r.record("draft.save",
           {{"product", id}, {"store", "ios"}, {"lang", "en-US"}, {"fields", fields}});
  // The same fields as in the save above, so the two requests differ in `keep` alone.
  r.record(
      "draft.save",
      {{"product", id}, {"store", "ios"}, {"lang", "en-US"}, {"fields", fields}, {"keep", true}},
      "keep");
  // An AI client's suggestion, which the user may mark.
  const db::DraftFields suggested = {{"title", "Sleep Well: Night Sounds"}};
  // Stored straight in the database instead of through a request, with the fixed time given by
  // hand, since the engine's clock is not asked here.
  if (!db::suggest_draft_version(*r.engine().db, id.get<std::int64_t>(), core::StoreKind::Ios,
                                 "en-US", suggested, "Names the sounds", "Claude", kNow)) {
    throw Failure{"a suggested draft could not be stored"};
  }
  const json draft = r.record("draft", {{"product", id}, {"store", "ios"}, {"lang", "en-US"}});
  // Marks the first version that is not in the state "saved". The loop must stop there, because a
  // second `draft.mark` would be a repeated name and end the recording. When no version matches,
  // no such file is written.
  for (const json& version : draft.at("versions")) {
    if (version.at("state") != "saved") {
      r.record("draft.mark", {{"id", version.at("id")}, {"state", "used"}});
      break;
    }
  }
  r.record("copy.check", {{"store", "ios"}, {"fields", fields}, {"tracked", {text}}});

  // Reviews and their topics.
  const json filter = {
      {"country", nullptr}, {"stars", json::array()}, {"version", nullptr}, {"topic", nullptr},
      {"text", nullptr},    {"sort", "newest"},       {"offset", 0},        {"limit", 50}};
  r.record("app.reviews", {{"app", ios}, {"filter", filter}});
  r.record("app.reviewsWaiting", {{"app", ios}});
  r.record("topics.langs");
  // Added before `topics` so that the topic exists when that request is sent; it is deleted with
  // the other helpers near the end.
  const json topic = r.record("topic.add", {{"name", "Alarm"}, {"words", "alarm, wake"}});
  r.record(
      "topics",
      {{"apps", {ios, rival_app}},
       {"filter",
        {{"stars", json::array()}, {"lang", "en"}, {"newest", nullptr}, {"country", nullptr}}}});
  r.record("app.readReviews", {{"app", ios}, {"country", "us"}});

  // Ideas and the library's changes.
  const json idea = r.record("product.add", {{"kind", "idea"}, {"name", "Dream journal"}}, "idea");
  const json idea_id = idea.at("id");
  r.record("keywords.add",
           {{"product", idea_id},
            {"text", "dream journal"},
            {"countries", {"us"}},
            {"platform", "iphone"}},
           "idea");
  r.record("idea", {{"id", idea_id}, {"country", "us"}});
  r.record("idea", {{"id", id}, {"country", "us"}}, "app");
  // The country is added first so that the next request has one to remove.
  r.record("product.countries", {{"id", idea_id}, {"add", {"gb"}}});
  r.record("product.removeCountry", {{"id", idea_id}, {"country", "gb"}});
  r.record("product.rename",
           {{"id", idea_id}, {"name", "Dream diary"}, {"tagline", ""}, {"note", ""}});
  // The `idea` requests come before this one, while the product is still an idea; the link to a
  // store app comes after it.
  r.record("idea.toApp", {{"id", idea_id}});
  r.record("product.link", {{"id", idea_id}, {"app", found_app}});
  r.record("rival.link", {{"id", rival.at("id")}, {"app", play_rival}});
  r.record("rival.add", {{"product", id}, {"app", 4}});
  r.record("developer.watch", {{"product", id}, {"app", rival_app}});
  const json developers = r.record("developers", {}, "watched");
  // Needs the list recorded just above, which must hold at least the developer watched two
  // requests earlier.
  r.record("developer.unwatch", {{"id", developers.at(0).at("id")}});
  // The competitor is deleted after the last request that uses it. Its id can still be read, since
  // `rival` is a copy of the earlier answer.
  r.record("rival.delete", {{"id", rival.at("id")}});
  r.record("product.pause", {{"id", id}, {"on", true}});
  const json folder = r.record("folder.add", {{"name", "New folder"}});
  r.record("product.move", {{"id", id}, {"folder", folder.at("id")}, {"before", nullptr}});
  r.record("folder.rename", {{"id", folder.at("id")}, {"name", "Sleep"}});
  const json changes = r.record("changes");
  // Undoes whichever change the list holds first, so moving the requests above changes what is
  // undone.
  r.record("undo", {{"id", changes.at(0).at("id")}});
  r.record("note.edit", {{"id", note.at("id")}, {"day", "2026-03-01"}, {"text", "New icon"}});
  r.record("note.delete", {{"id", note.at("id")}});
  // The deletions stand together at the end because earlier requests still use these ids. Here the
  // ids come from the answer of `keywords.copy`.
  r.record("keywords.delete", {{"ids", copied.at("tracked")}});
  r.record("topic.delete", {{"id", topic.at("id")}});
  r.record("tag.delete", {{"id", tag_id}});
  r.record("folder.delete", {{"id", folder.at("id")}});
  r.record("product.delete", {{"id", idea_id}});

  // Alerts, support and crash reports through the maker's server.
  r.record("alerts.sample");
  r.record("channels");
  r.record("channel.add", {{"kind", "email"}, {"email", "me@example.com"}});
  // The id is the one that the server in `serve_maker` gives for the channel added above.
  r.record("channel.confirm", {{"id", "c-2"}, {"code", "123456"}});
  r.record("channel.test", {{"id", "c-1"}});
  r.record("channel.remove", {{"id", "c-2"}});
  r.record("outbox");
  r.record("tickets", {{"fresh", true}});
  r.record("tickets.read");
  const json ticket = {{"topic", "problem"}, {"subject", "It stopped"}, {"message", "It stopped."}};
  r.record("ticket.new", ticket);
  r.record("ticket.reply", {{"id", "t-1"}, {"message", "Thank you"}});
  r.record("ticket.close", {{"id", "t-1"}});
  // Noted first, so that `crash` is recorded with something to show, unlike the case "empty", and
  // `crash.answer` has something to answer.
  r.record("crash.note", {{"message", "x is undefined"}, {"stack", "at f (page.js:1:1)"}});
  r.record("crash");
  r.record("crash.answer", {{"send", true}});

  // Connections and data.
  r.record("settings.set", {{"country", "gb"}});
  r.record("deepl");
  r.record("ai");
  r.record("ai.newToken");
  r.record("ai.setup", {{"client", "claude-desktop"}});
  r.record("play.proxy", {{"address", ""}});
  r.record("deepl.set", {{"key", ""}});
  // Made before the list is asked for, so that the list has an entry whose path `backup.restore`
  // can send.
  r.record("backup.now");
  const json backups = r.record("backups");
  r.record("backup.restore", {{"path", backups.at("list").at(0).at("path")}});
  // Last, because the requests above need the data.
  r.record("data.delete");
}

}  // namespace

std::string record_answers(const fs::path& out) {
  // Failures thrown by the helpers, and the `json` exceptions raised when an answer lacks a key or
  // has another type, become the returned text. Exceptions of other types pass through to the
  // caller.
  try {
    testing::TempFolder tmp;
    std::error_code ec;
    // Written into the run's folder first, so that a failed run leaves `out` as it was.
    const fs::path fresh = tmp / "answers";
    // The result is not looked at here: if the folder is missing, the first `record` cannot write
    // its file and throws.
    fs::create_directories(fresh, ec);
    // Dates are the same in every zone, and files the AI set-up writes stay in the run's folder.
    ::setenv("TZ", "UTC", 1);
    ::setenv("HOME", (tmp / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp / "home" / ".config").c_str(), 1);
    // The AI client was opened once on this computer: its settings folder is there.
    fs::create_directories(tmp / "home" / ".config" / "Claude", ec);

    // Has to be filled before it is moved into the recorder. The two texts differ with the place
    // the program was built in and with the folder of this run.
    Normaliser normaliser;
    normaliser.texts.emplace_back(fs::canonical("/proc/self/exe", ec).string(), "<program>");
    normaliser.texts.emplace_back(tmp.path().string(), "<tmp>");
    Recorder recorder(fresh, std::move(normaliser));

    // Declared before the engines and so destroyed after them; they send their requests to it
    // while they run.
    testing::TestStore store;
    engine::LaunchParts launch = store.launch_parts();
    // Set before the parts are copied or handed on, so both engines and `make_history` get the
    // same fixed time.
    launch.engine.clock = [] { return kNow; };
    serve_maker(store.server);
    auto fetcher = stores::Fetcher::create(launch.fetcher);
    if (!fetcher) return "the fetcher could not be made";
    launch.engine.fetcher = std::move(*fetcher);

    {
      // Here the maker's server is out of reach.
      engine::EngineParts offline = launch.engine;
      // Sends connections meant for the maker's server to a local port that refuses them. The
      // change is made in a copy, so `launch.engine` still reaches the answers set up by
      // `serve_maker`.
      offline.server.connect_to = {
          fmt::format("api.quorvix.app:443:127.0.0.1:{}", testing::refused_port())};
      auto empty = open_quiet(tmp / "empty", offline);
      recorder.use(*empty);
      record_empty(recorder);
      // The recorder still points to this engine after the block ends, so no request may be sent
      // until `use` names the next one.
      engine::stop_engine(*empty);
    }
    const fs::path data = tmp / "filled";
    // Fills the folder before an engine for the requests is opened on it; an empty text means
    // success. `record_filled` needs at least one product with both stores, a competitor and a
    // tracked keyword.
    std::string made = make_history(data, launch.engine, {.keywords = 4, .days = 8, .reviews = 24});
    if (!made.empty()) return "the data could not be made: " + made;
    auto filled = open_quiet(data, launch.engine);
    recorder.use(*filled);
    record_filled(recorder);
    engine::stop_engine(*filled);

    fs::create_directories(out, ec);
    // Removes old answers so that a request no longer recorded leaves no stale file. Files with
    // other extensions stay.
    for (const auto& entry : fs::directory_iterator(out, ec)) {
      if (entry.path().extension() == ".json") fs::remove(entry.path(), ec);
    }
    for (const auto& entry : fs::directory_iterator(fresh, ec)) {
      // Without an overwrite option `copy_file` fails when the target exists, so the removal above
      // has to come first.
      fs::copy_file(entry.path(), out / entry.path().filename(), ec);
      // Stops at the first failure, because the next successful copy would clear `ec` and hide it
      // from the check below.
      if (ec) break;
    }
    if (ec) return fmt::format("{} could not be written: {}", out.string(), ec.message());
    return {};
  } catch (const Failure& failure) {
    return failure.text;
  } catch (const json::exception& e) {
    return fmt::format("an answer did not hold what was expected: {}", e.what());
  }
}

}  // namespace quorvix::bridge

/*
 * Runs the keyword calls of the API, from adding and copying to the table, the history and the
 * notes, against one product tracked in "us". Tests add keywords through the API and then write
 * search results straight into the database, because the table, the history and the choice of what
 * to queue all depend on which day has a result. Days are counted back from the fixture's kNow.
 * Beside the answers, the tests read the undo entries and the events, which show whether a call
 * changed something and told the page.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/app_info.h"
#include "db/day.h"
#include "db/library/apps.h"
#include "db/library/keywords.h"
#include "db/library/library.h"
#include "db/library/products.h"
#include "db/observations/search_results.h"
#include "db/undo.h"
#include "engine/api/tests/api_fixture.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class KeywordMethods : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // The product's own app stands in no answer below.
    const std::int64_t own = store_apps({50}).at(0);
    // The product's own app has key 50, which no recorded result uses, so its rank is never a
    // number in these tests.
    auto id = db::add_product(db(), db::NewProduct{"app", "Habits", "", "", own, {}, {"us"}}, kNow);
    ASSERT_TRUE(id);
    product_ = *id;
  }

  // The number is the store key as well as the name, so tests can speak of an app by one integer.
  static core::AppInfo app_info(int key) {
    core::AppInfo info;
    info.key = fmt::format("{}", key);
    info.name = fmt::format("App {}", key);
    info.developer = "Dev";
    return info;
  }

  // Stores the App Store apps with these keys; answers their row ids in order.
  std::vector<std::int64_t> store_apps(std::vector<int> keys) {
    std::vector<core::AppInfo> infos;
    for (int key : keys) infos.push_back(app_info(key));
    auto saved = db::save_apps(db(), infos, kNow);
    EXPECT_TRUE(saved);
    std::vector<std::int64_t> ids;
    // A failed save has already been reported above; the empty list then only keeps the loop from
    // reading a missing value.
    for (const db::App& app : saved.value_or(std::vector<db::App>{})) ids.push_back(app.id);
    return ids;
  }

  // The order of the keys is the order of the results, and the time given decides which day they
  // belong to.
  void record(std::int64_t query, std::vector<int> keys, std::int64_t at) {
    db::SearchAnswer answer;
    for (int key : keys) answer.results.push_back(app_info(key));
    answer.at = at;
    ASSERT_TRUE(db::record_search_result(db(), query, answer, std::nullopt, at));
  }

  void exec(const std::string& sql) {
    ASSERT_TRUE(db().write([&](db::Writer& w) { return w->execute(sql); })) << sql;
  }

  // Newest first: after adding two keywords and then one, the list starts with "Added 1 keyword".
  json undo_labels() {
    json out = json::array();
    for (const db::UndoEntry& e : db::undo_entries(db()).value_or(std::vector<db::UndoEntry>{}))
      out.push_back(e.label);
    return out;
  }

  json add(json args) {
    args["product"] = product_;
    // Only a missing list is filled in. An empty one is passed on as it is, which the test without
    // countries relies on.
    if (!args.contains("countries")) args["countries"] = {"us"};
    return ok("keywords.add", std::move(args));
  }

  std::int64_t product_ = 0;
  // Pins the time zone for code that goes by local time. kNow is 15:06 in UTC, which is already
  // the next day nine hours further east, so the machine's own zone could move "today".
  testing::ScopedTz tz_{"UTC"};
};

TEST_F(KeywordMethods, AddTracksEachKeywordOnceAndQueuesWhatHasNoResultToday) {
  // Commas, semicolons and line ends separate keywords, while case and repeated spaces do not make
  // a new one: three pieces, two keywords.
  json first = add({{"text", "Habit tracker, habit  TRACKER;\twater\n"}});
  EXPECT_EQ(first["tracked"].size(), 2u);
  EXPECT_EQ(first["already"], json::array());
  EXPECT_EQ(first["queries"].size(), 2u);
  // "progress" comes with the queued searches and "library" after it. When nothing needs a search,
  // as at the end of this test, only "library" is sent.
  EXPECT_EQ(event_types(), (std::vector<std::string>{"progress", "library"}));
  EXPECT_EQ(undo_labels(), json({"Added 2 keywords"}));

  // "water" got a result today, so it needs no job; "habit tracker" still does.
  record(first["queries"][1], {1, 2}, kNow);
  clear_events();
  json again = add({{"text", "habit tracker, water, sleep"}});
  EXPECT_EQ(again["already"], json({"habit tracker", "water"}));
  EXPECT_EQ(again["tracked"].size(), 1u);
  // The queries are those without a result today, not just the new ones: "habit tracker", tracked
  // before but never checked, and "sleep".
  EXPECT_EQ(again["queries"].size(), 2u);
  EXPECT_EQ(again["queries"][0], first["queries"][0]);
  EXPECT_EQ(undo_labels(), json({"Added 1 keyword", "Added 2 keywords"}));

  // Everything already tracked and checked today: no undo entry and no job.
  record(again["queries"][0], {1}, kNow);
  record(again["queries"][1], {1}, kNow);
  clear_events();
  json none = add({{"text", "habit tracker, water, sleep"}});
  // The field is there but null, so the page has nothing to offer for undoing.
  EXPECT_TRUE(none["undo"].is_null());
  EXPECT_EQ(none["queries"], json::array());
  EXPECT_EQ(event_types(), (std::vector<std::string>{"library"}));
}

TEST_F(KeywordMethods, AddRefusalsLeaveNothingBehind) {
  struct Case {
    json args;
    std::string message;
  } cases[] = {
      {{{"text", " ,;\n\t\u3001 "}}, "Type at least one keyword."},
      {{{"text", std::string(101, 'a')}}, "Type at least one keyword."},
      {{{"text", "habit"}, {"countries", {"de"}}, {"platform", "android"}}, ""},
      {{{"text", "habit"}, {"countries", {"de"}}, {"by", 5}}, ""},
      {{{"text", "habit"}, {"countries", {"de", "zz"}}}, "There is no store for \u201czz\u201d."},
  };
  // Cases name "de", which the product lacks, so that a refusal coming too late would show as a
  // country added. "de" before "zz" shows that one bad country refuses the whole list.
  for (Case& c : cases) {
    c.args["product"] = product_;
    if (!c.args.contains("countries")) c.args["countries"] = {"us"};
    auto answer = call("keywords.add", c.args);
    ASSERT_FALSE(answer) << c.args;
    EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED") << c.args;
    if (!c.message.empty()) {
      EXPECT_EQ(answer.error().message, c.message) << c.args;
    }
  }
  auto product = db::product(db(), product_);
  ASSERT_TRUE(product);
  EXPECT_EQ(product->countries, (std::vector<std::string>{"us"}));
  EXPECT_EQ(product->keywords, 0);
  EXPECT_EQ(undo_labels(), json::array());
  EXPECT_TRUE(event_types().empty());
}

TEST_F(KeywordMethods, AddWithNoCountriesTracksNothingAndStillAnnounces) {
  json added = add({{"text", "habit"}, {"countries", json::array()}});
  // No country means nothing to track, which is a success and not a refusal, yet it leaves no undo
  // entry.
  EXPECT_EQ(added.dump(), R"({"already":[],"queries":[],"tracked":[],"undo":null})");
  EXPECT_EQ(event_types(), (std::vector<std::string>{"library"}));
}

TEST_F(KeywordMethods, CopyAndDelete) {
  json added = add({{"text", "habit, water"}});
  json copied = ok("keywords.copy", {{"ids", added["tracked"]}, {"countries", {"de"}}});
  EXPECT_EQ(copied["tracked"].size(), 2u);
  // Copying to a country the product did not have adds it to the product's list, after those
  // already there.
  EXPECT_EQ(db::product(db(), product_)->countries, (std::vector<std::string>{"us", "de"}));

  // An AI client is recorded by its own name whatever "by" says.
  auto deleted =
      call("keywords.delete", {{"ids", copied["tracked"]}, {"by", "you"}}, Caller::ai("Assistant"));
  ASSERT_TRUE(deleted);
  auto entries = db::undo_entries(db());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->front().label, "Deleted 2 keywords");
  EXPECT_EQ(entries->front().by, "Assistant");

  // Ids whose rows are gone delete nothing and leave no entry behind.
  clear_events();
  EXPECT_EQ(ok("keywords.delete", {{"ids", copied["tracked"]}}).dump(), R"({"undo":null})");
  // Since the rows were gone, the list of undo entries must keep its length and no event may go
  // out.
  EXPECT_EQ(db::undo_entries(db())->size(), entries->size());
  EXPECT_TRUE(event_types().empty());

  for (std::string_view method : {"keywords.delete", "keywords.copy"}) {
    // An empty selection is refused, unlike ids that no longer exist, which succeed with nothing
    // done. One set of arguments serves both methods.
    auto empty = call(method, {{"ids", json::array()}, {"countries", {"us"}}});
    ASSERT_FALSE(empty) << method;
    EXPECT_EQ(empty.error().message, "Nothing is selected.") << method;
  }
}

TEST_F(KeywordMethods, TableStatesAndAppKeysInByteOrder) {
  // Seven more apps first (the product's own is the first), so that the answer's apps
  // have ids 9 and up.
  store_apps({91, 92, 93, 94, 95, 96, 97});
  // The queries come back in the order of the text, so q[0] to q[4] are "a" to "e", each given
  // another history below.
  json added = add({{"text", "a, b, c, d, e"}});
  const json q = added["queries"];
  const std::int64_t today = db::day_of(kNow);
  // One hour into the day, well away from its edges.
  auto at_day = [&](std::int64_t day) { return day * 86400 + 3600; };
  record(q[0], {1, 2, 3, 4, 5, 6, 7}, at_day(today));
  record(q[1], {1, 2}, at_day(today - 1));
  // "b" has a result from yesterday and a failure today: the state becomes failed, but the total
  // of 2 from the older result is still shown. "c" has only a failure, so its total is null.
  exec(fmt::format("INSERT INTO failures VALUES ({},{},'The store did not answer.')",
                   q[1].get<std::int64_t>(), at_day(today)));
  exec(fmt::format("INSERT INTO failures VALUES ({},{},'There was no connection.')",
                   q[2].get<std::int64_t>(), at_day(today)));

  // A failure older than the latest result no longer counts.
  exec(fmt::format("INSERT INTO failures VALUES ({},{},'There was no connection.')",
                   q[4].get<std::int64_t>(), at_day(today - 1)));
  record(q[4], {1}, at_day(today));

  json table = ok("keywords", {{"product", product_}, {"country", "us"}});
  ASSERT_EQ(table["rows"].size(), 5u);
  const json& rows = table["rows"];
  EXPECT_EQ(rows[0]["rank"]["state"], "not_in_results");
  // The result holds seven apps, the table shows the first five.
  EXPECT_EQ(rows[0]["top"].size(), 5u);
  EXPECT_EQ(rows[1]["rank"].dump(), R"({"last":null,"state":"failed"})");
  EXPECT_EQ(rows[1]["failure"], "The store did not answer.");
  EXPECT_EQ(rows[1]["total"], 2);
  EXPECT_EQ(rows[2]["rank"].dump(), R"({"last":null,"state":"failed"})");
  EXPECT_TRUE(rows[2]["total"].is_null());
  // "d" has neither result nor failure, and its state carries no "last" field at all.
  EXPECT_EQ(rows[3]["rank"].dump(), R"({"state":"never_checked"})");
  // The trend has 30 entries even though "a" has a result on one day only.
  EXPECT_EQ(rows[0]["trend"].size(), 30u);
  EXPECT_EQ(rows[4]["rank"].dump(), R"({"state":"not_in_results","total":1})");
  EXPECT_TRUE(rows[4]["failure"].is_null());

  // Every top id is a key of "apps", and "10" is written before "9".
  std::vector<std::string> keys;
  // Object keys are texts sorted by bytes, so "10" precedes "9" because '1' is less than '9'. That
  // is why the ids must pass from one digit to two.
  for (const auto& [key, app] : table["apps"].items()) keys.push_back(key);
  for (const json& id : rows[0]["top"])
    EXPECT_TRUE(table["apps"].contains(fmt::format("{}", id.get<std::int64_t>())));
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), "10");
  EXPECT_EQ(keys.back(), "9");

  EXPECT_TRUE(ok("keywords", {{"product", product_}, {"country", "de"}})["rows"].empty());
  EXPECT_EQ(ok("keyword.results", {{"query", q[0]}}), json({1, 2, 3, 4, 5, 6, 7}));
  // A query that was never checked answers with an empty list, not with an error.
  EXPECT_EQ(ok("keyword.results", {{"query", q[3]}}), json::array());
}

TEST_F(KeywordMethods, HandsTheKeptTextToATransportThatTakesIt) {
  add({{"text", "a, b, c"}});
  const json args = {{"product", product_}, {"country", "us"}};
  // Without a place for the kept text the answer carries the text itself, which serves as the
  // reference for the two calls below.
  const std::string copied = answer_text(*dispatch(engine(), Caller::page(), "keywords", args));
  KeptText first, second;
  for (KeptText* kept : {&first, &second}) {
    DispatchContext context;
    context.kept = kept;
    auto answer = dispatch(engine(), Caller::page(), "keywords", args, context);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*kept);
    // The answer is the mark alone: the text travels in the place the transport gave.
    ASSERT_NE(written_text(*answer), nullptr);
    EXPECT_EQ(written_text(*answer)->size(), 0u);
  }
  EXPECT_EQ(*first, copied);
  // Nothing changed in between, so both share the one kept text: no copy of its own.
  EXPECT_EQ(first.get(), second.get());
}

TEST_F(KeywordMethods, HistoryPeriodsAndSeriesCap) {
  json added = add({{"text", "habit"}});
  const std::int64_t query = added["queries"][0];
  const std::int64_t today = db::day_of(kNow);
  auto day = [](std::int64_t d) { return db::day_text(d); };
  std::vector<std::int64_t> apps = store_apps({1, 2, 3, 4, 5, 6, 7, 8});

  json never = ok("keyword.history", {{"query", query}, {"days", 0}});
  // Zero days asks for the whole history. With no result yet there is no first day to start from,
  // so 30 days ending today are shown.
  EXPECT_EQ(never["from"], day(today - 29));
  EXPECT_TRUE(never["series"].empty());
  EXPECT_TRUE(never["best"].is_null());
  EXPECT_TRUE(never["firstDay"].is_null());

  // This result of two days ago is the only one. It also serves the questions about a single day
  // further down.
  record(query, {1, 2}, kNow - 2 * 86400);
  struct Case {
    std::int64_t days;
    std::int64_t from;
  } cases[] = {{1, today}, {30, today - 29}, {0, today - 6}, {-5, today - 6}};
  // Both ends count, so 30 days start at today - 29 and 1 day is today alone. For 0 the first
  // result would give three days, but at least seven are shown, hence today - 6. A negative number
  // is treated like 0.
  for (Case c : cases) {
    json history = ok("keyword.history", {{"query", query}, {"days", c.days}, {"apps", apps}});
    EXPECT_EQ(history["from"], day(c.from)) << c.days;
    EXPECT_EQ(history["to"], day(today)) << c.days;
    // Eight apps are asked for and six come back. Each series has one point for each day, with or
    // without a result.
    EXPECT_EQ(history["series"].size(), 6u) << c.days;
    EXPECT_EQ(history["series"][0]["points"].size(), static_cast<std::size_t>(today - c.from + 1));
  }
  EXPECT_EQ(ok("keyword.history", {{"query", query}})["from"], day(today - 29));
  // One day above the limit of 3650 is refused, although numbers below zero are let through.
  auto too_long = call("keyword.history", {{"query", query}, {"days", 3651}});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().code(), "VALIDATION_FAILED");

  json on_day = ok("keyword.day", {{"query", query}, {"day", day(today - 2)}});
  EXPECT_EQ(on_day["total"], 2);
  EXPECT_EQ(on_day["apps"].size(), 2u);
  json empty_day = ok("keyword.day", {{"query", query}, {"day", day(today)}});
  EXPECT_TRUE(empty_day["apps"].empty());
  // A day without a result has a null total rather than 0, so it does not look like a search that
  // found nothing.
  EXPECT_TRUE(empty_day["total"].is_null());
  // The first has the right form but names no real day, the second lacks the leading zeros, the
  // third is no date at all.
  for (std::string_view text : {"2025-02-30", "2025-2-3", "yesterday"}) {
    auto bad = call("keyword.day", {{"query", query}, {"day", text}});
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error().message, "That is not a date.") << text;
  }

  json detail = ok("keyword.detail", {{"query", query}, {"product", product_}});
  EXPECT_EQ(detail["trackedId"], added["tracked"][0]);
  EXPECT_EQ(detail["total"], 2);
}

TEST_F(KeywordMethods, DetailNamesTheKeywordThatItsNotesAreWrittenOn) {
  // Two keywords in two countries: neither the tracked rows nor the queries count like the
  // keywords do.
  add({{"text", "alpha, beta"}, {"countries", {"us", "gb"}}});
  // Finds the query through the table, as the page would. A miss is reported with ADD_FAILURE,
  // because ASSERT cannot be used in a lambda that returns a value.
  auto query_of = [&](std::string_view text, std::string_view country) {
    json rows = ok("keywords", {{"product", product_}, {"country", country}})["rows"];
    for (const json& row : rows)
      if (row["text"] == text) return row["queryId"].get<std::int64_t>();
    ADD_FAILURE() << text << " in " << country;
    return std::int64_t{0};
  };
  const std::int64_t alpha_gb = query_of("alpha", "gb");
  json detail = ok("keyword.detail", {{"query", alpha_gb}, {"product", product_}});
  ASSERT_TRUE(detail["keywordId"].is_number_integer()) << detail;

  const std::string day = db::day_text(db::day_of(kNow));
  // The note goes on the id that the detail named. Were that the id of a query or of a tracked
  // row, the note could land on another keyword or on none.
  ok("note.add", {{"product", product_},
                  {"keyword", detail["keywordId"]},
                  {"day", day},
                  {"text", "alpha in the subtitle"}});
  auto notes = [&](std::int64_t query) {
    json texts = json::array();
    // One day of history is enough, because the note is dated today.
    json history = ok("keyword.history", {{"query", query}, {"product", product_}, {"days", 1}});
    for (const json& m : history["markers"])
      if (m["kind"] == "note") texts.push_back(m["text"]);
    return texts;
  };
  const json written = {"alpha in the subtitle"};
  EXPECT_EQ(notes(alpha_gb), written);
  // The note belongs to the keyword and not to a country, so it shows in "us" although the id was
  // read in "gb"; "beta" shows it in neither.
  EXPECT_EQ(notes(query_of("alpha", "us")), written);
  EXPECT_EQ(notes(query_of("beta", "gb")), json::array());
  EXPECT_EQ(notes(query_of("beta", "us")), json::array());
}

TEST_F(KeywordMethods, NoteFromThePageWritesNoUndo) {
  json added = add({{"text", "habit"}});
  const std::size_t before = db::undo_entries(db())->size();
  EXPECT_EQ(ok("keyword.note", {{"id", added["tracked"][0]}, {"note", ""}}),
            json({{"undo", nullptr}}));
  EXPECT_EQ(db::undo_entries(db())->size(), before);
  // The same call made by an AI client does leave an entry, under the client's name, and answers
  // with its id so that the change can be taken back.
  auto theirs = call("keyword.note", {{"id", added["tracked"][0]}, {"note", "watch"}},
                     Caller::ai("Assistant"));
  ASSERT_TRUE(theirs);
  EXPECT_EQ(db::undo_entries(db())->front().label, "Changed a keyword note");
  EXPECT_EQ(db::undo_entries(db())->front().by, "Assistant");
  EXPECT_EQ((*theirs), json({{"undo", db::undo_entries(db())->front().id}}));
}

}  // namespace
}  // namespace quorvix::engine::api

/*
 * Runs the tools that change a library through FakeContext::run and compares what comes back,
 * which requests were sent, which notices were given and what was written directly. Two tables
 * carry most of the weight: argument sets that must be refused without changing anything, and
 * argument sets that must send one exact request. The fixtures library() and keywords_answer()
 * feed both, so the ids, names and countries expected in a row come from there. Answers, found
 * apps and developer ids have to be set before run, because the tool reads them while it runs; the
 * records are compared afterwards.
 */
#include <gtest/gtest.h>

#include "mcp/tests/tools/fake_context.h"
#include "mcp/tools/app_change_tools.h"
#include "mcp/tools/draft_tools.h"
#include "mcp/tools/keyword_change_tools.h"

namespace quorvix::mcp::testing {
namespace {

using nlohmann::json;

// The default developer matters: follow_developer quotes "Calm Inc" in its messages, and the parts
// with two developers of one name rely on it. Key and name are the same for each app, so only id,
// store and developer tell them apart.
json app(int id, const char* store, const char* developer = "Calm Inc") {
  return {{"id", id}, {"store", store}, {"key", "k"}, {"name", "N"}, {"developer", developer}};
}

// Sleep Well (1) with Calm (5, App Store) and Droid (6, Google Play only); Soon (3) on
// Google Play with one country.
json library() {
  // Products, competitors and store pages have separate ids: product 1 has page 10, competitor 5
  // has page 11, competitor 6 has page 12. Tools are given product and competitor ids, while
  // requests such as developer.watch carry the page id, so competitor 5 goes out as app 11. The
  // order of the countries counts too: "fr" comes first and is where keywords go when no country
  // is given.
  return {{"products",
           {{{"id", 1},
             {"name", "Sleep Well"},
             {"tagline", "sleep better"},
             {"note", "mine"},
             {"ios", app(10, "ios")},
             {"play", nullptr},
             {"countries", {"fr", "us", "de"}},
             {"rivals",
              {{{"id", 5}, {"name", "Calm"}, {"ios", app(11, "ios")}, {"play", nullptr}},
               {{"id", 6}, {"name", "Droid"}, {"ios", nullptr}, {"play", app(12, "play")}}}}},
            {{"id", 3},
             {"name", "Soon"},
             {"ios", nullptr},
             {"play", app(13, "play")},
             {"countries", {"us"}}}}}};
}

// "sleep" in three countries, "calm" in one.
json keywords_answer() {
  // Each row is one keyword in one country with its own id, while keywordId is shared by the
  // countries of a keyword. Copying, deleting and a plain keyword note send row ids; a note with a
  // day sends the keywordId, 8 for "calm". The capital in the "fr" row checks that matching
  // ignores case: "SLEEP" has to find 100, 101 and 102.
  return {{"rows",
           {{{"id", 100}, {"text", "Sleep"}, {"keywordId", 7}, {"country", "fr"}},
            {{"id", 101}, {"text", "sleep"}, {"keywordId", 7}, {"country", "us"}},
            {{"id", 102}, {"text", "sleep"}, {"keywordId", 7}, {"country", "de"}},
            {{"id", 103}, {"text", "calm"}, {"keywordId", 8}, {"country", "us"}}}}};
}

TEST(ChangeTools, ListedFailures) {
  // Several rows pin how arguments are read. "USA, deu" holds no two letter code, so the list ends
  // up empty and is refused; `paused` must be a real boolean, so "true" and 1 both fail; of
  // "sleep, rain, wind" only the two untracked words are named. Page 10 is refused because product
  // 1 already has it, 404 because it is in neither the library nor fake.apps.
  struct Case {
    ChangeSteps steps;
    json args;
    std::string text;
  } cases[] = {
      {add_app, {{"found", 10}}, "This app is already in the list."},
      {add_app, {{"found", 404}}, "Unknown id. Use search_apps first."},
      {add_app,
       {{"found", 10}, {"competitor_of", 9}},
       "There is no app with the id 9. Use list_apps."},
      {link_store,
       {{"app", 1}, {"found", 40}, {"competitor", 9}},
       "\"Sleep Well\" has no competitor with the id 9."},
      {follow_developer,
       {{"app", 1}, {"competitor", 9}},
       "\"Sleep Well\" has no competitor with the id 9. Use list_apps."},
      {follow_developer,
       {{"app", 1}, {"competitor", 6}},
       "\"Droid\" is not on the App Store in Quorvix. Link it with link_store first."},
      {follow_developer,
       {{"app", 1}, {"competitor", 5}, {"follow", false}},
       "\"Calm Inc\" is not followed."},
      {pause_app, {{"app", 1}, {"paused", "true"}}, "`paused` is true or false."},
      {pause_app, {{"app", 1}, {"paused", 1}}, "`paused` is true or false."},
      {add_countries,
       {{"app", 1}, {"countries", "USA, deu"}},
       "Give at least one two letter country code."},
      {read_reviews,
       {{"app", 3}, {"country", "us"}},
       "Soon is on Google Play here; its reviews are read with its page."},
      {add_review_topic, {{"name", "Dark"}, {"words", ", "}}, "Give at least one word."},
      {add_keywords, {{"app", 1}, {"keywords", json::array()}}, "Give 1 to 100 keywords."},
      {copy_keywords,
       {{"app", 1}, {"keywords", "sleep"}, {"countries", "USA"}},
       "Give at least one two letter country code."},
      {copy_keywords,
       {{"app", 1}, {"keywords", "sleep, rain, wind"}, {"countries", "gb"}},
       "Not tracked: rain, wind"},
      {copy_keywords,
       {{"app", 1}, {"keywords", ""}, {"countries", "gb"}},
       "Give at least one keyword."},
      {manage_tags, {{"app", 1}, {"tag", "x"}, {"keywords", "rain"}}, "Not tracked: rain"},
      {set_note, {{"app", 1}, {"text", "hi"}}, "Give a `keyword`, a `day`, or both."},
      {set_note, {{"app", 1}, {"text", "hi"}, {"keyword", "rain"}}, "Not tracked: rain"},
      {remove_country, {{"app", 3}, {"country", "us"}}, "An app keeps at least one country."},
      {remove_competitor,
       {{"app", 3}, {"competitor", 5}},
       "\"Soon\" has no competitor with the id 5. Use list_apps."},
      {remove_keywords,
       {{"app", 1}, {"keywords", "sleep"}, {"countries", "gb"}},
       "Nothing to remove."},
      {remove_keywords, {{"app", 1}, {"keywords", json::array()}}, "Nothing to remove."},
      {remove_keywords, {{"app", 1}, {"keywords", "rain"}}, "Not tracked: rain"},
      {save_draft,
       {{"app", 1}, {"store", "android"}, {"fields", {{"name", "x"}}}},
       "store is ios or play"},
  };
  for (const Case& c : cases) {
    FakeContext fake;
    // Page 10 can be found but is already in the library. Page 40 can be found and is not there,
    // so in the link_store row only the competitor is wrong.
    fake.apps[10] = app(10, "ios");
    fake.apps[40] = app(40, "play");
    fake.requests.answers["keywords"] = keywords_answer();
    // Somebody else is followed, so the list is not empty and stopping "Calm Inc" still has to
    // fail.
    fake.requests.answers["developers"] = json::array({{{"id", "77"}, {"name", "Other"}}});
    EXPECT_EQ(failure(fake.run(c.steps, c.args, library())), c.text) << c.args.dump();
    EXPECT_TRUE(fake.notices.empty()) << c.args.dump();
    EXPECT_TRUE(fake.writes.empty()) << c.args.dump();
    // The three methods a tool may use to look things up. Another method here would mean that a
    // change was requested although the arguments had to be refused.
    for (const auto& seen : fake.requests.seen) {
      EXPECT_TRUE(seen.method == "library" || seen.method == "keywords" ||
                  seen.method == "developers")
          << c.args.dump() << " " << seen.method;
    }
  }
}

// Each change: the exact request, the notice and its undo id.
TEST(ChangeTools, RequestsAndNotices) {
  // In the add_app rows competitor_of 1 adds page 11 to product 1 as a rival, but 2.5 and "7" are
  // not whole numbers and count as not given, so a product is added instead. The store of the
  // found app picks the key: page 40 is sent as "play", 41 as "ios". Long texts are cut before
  // sending: a name of 70 characters to 60, a note of 400 to 300.
  struct Case {
    ChangeSteps steps;
    json args;
    const char* method;
    // Compared as a whole, so a missing or extra key fails the row. Key order does not matter, but
    // the order inside arrays does: "US", "deu", "fr" must go out as us, fr.
    json sent;
    json answer;
    std::string notice;  // "" for none
    // Empty when the answer has no whole number under "undo", as with "x", and for
    // remove_review_topic even though its answer holds 5. It is not compared in rows without a
    // notice.
    std::optional<std::int64_t> undo;
  } cases[] = {
      {add_app,
       {{"found", 11}, {"competitor_of", 1}, {"countries", "de"}},
       "rival.add",
       {{"app", 11}, {"by", "Claude"}, {"product", 1}},
       {{"id", 8}, {"undo", 31}},
       "added a competitor to Sleep Well",
       31},
      {add_app,
       {{"found", 40}, {"competitor_of", 2.5}, {"countries", json::array({"US", " "})}},
       "product.add",
       {{"by", "Claude"}, {"countries", {"us"}}, {"play", 40}},
       {{"id", 4}, {"name", "Rain"}, {"undo", 70}},
       "added Rain",
       70},
      {add_app,
       {{"found", 41}, {"competitor_of", "7"}},
       "product.add",
       {{"by", "Claude"}, {"ios", 41}},
       {{"id", 4}, {"undo", 71}},
       "added an app",
       71},
      {link_store,
       {{"app", 1}, {"found", 40}, {"competitor", 5}},
       "rival.link",
       {{"app", 40}, {"id", 5}},
       nullptr,
       "linked a store page to Calm",
       std::nullopt},
      {link_store,
       {{"app", 1}, {"found", 40}},
       "product.link",
       {{"app", 40}, {"id", 1}},
       nullptr,
       "linked a store page to Sleep Well",
       std::nullopt},
      {add_countries,
       {{"app", 1}, {"countries", json::array({"US", "deu", "fr"})}},
       "product.countries",
       {{"add", {"us", "fr"}}, {"id", 1}},
       nullptr,
       "added us, fr to Sleep Well",
       std::nullopt},
      {rename_app,
       {{"app", 1}, {"name", std::string(70, 'n')}},
       "product.rename",
       {{"id", 1}, {"name", std::string(60, 'n')}, {"note", "mine"}, {"tagline", "sleep better"}},
       nullptr,
       "renamed Sleep Well to " + std::string(60, 'n'),
       std::nullopt},
      {pause_app,
       {{"app", 1}, {"paused", false}},
       "product.pause",
       {{"id", 1}, {"on", false}},
       nullptr,
       "resumed Sleep Well",
       std::nullopt},
      {follow_developer,
       {{"app", 1}, {"competitor", 5}},
       "developer.watch",
       {{"app", 11}, {"product", 1}},
       {{"name", "Calm Inc"}},
       "",
       std::nullopt},
      {read_reviews,
       {{"app", 1}, {"competitor", 5}, {"country", " GB "}},
       "app.readReviews",
       {{"app", 11}, {"country", "gb"}},
       nullptr,
       "",
       std::nullopt},
      {add_review_topic,
       {{"name", "Dark"}, {"words", json::array({"dark mode", "night"})}},
       "topic.add",
       {{"name", "Dark"}, {"words", "dark mode,night"}},
       {{"id", 3}},
       "added the review topic Dark",
       std::nullopt},
      {add_keywords,
       {{"app", 1}, {"keywords", "a, b"}, {"country", "DE"}},
       "keywords.add",
       {{"by", "Claude"},
        {"countries", {"de"}},
        {"platform", "iphone"},
        {"product", 1},
        {"text", "a\nb"}},
       {{"tracked", {200}}, {"undo", 32}},
       "added 1 keyword to Sleep Well",
       32},
      {add_keywords,
       {{"app", 3}, {"keywords", "a,b,c"}, {"countries", "US, Gb"}},
       "keywords.add",
       {{"by", "Claude"},
        {"countries", {"us", "gb"}},
        {"platform", "iphone"},
        {"product", 3},
        {"text", "a\nb\nc"}},
       {{"tracked", {1, 2, 3}}, {"undo", "x"}},
       "added 3 keywords to Soon",
       std::nullopt},
      {add_keywords,
       {{"app", 1}, {"keywords", "a"}, {"tag", "t"}},
       "keywords.add",
       {{"by", "Claude"},
        {"countries", {"fr"}},
        {"platform", "iphone"},
        {"product", 1},
        {"text", "a"}},
       {{"tracked", json::array()}, {"already", {"a"}}},
       "",
       std::nullopt},
      {copy_keywords,
       {{"app", 1}, {"keywords", "SLEEP"}, {"countries", json::array({"USA", "GB"})}},
       "keywords.copy",
       {{"by", "Claude"}, {"countries", {"gb"}}, {"ids", {100, 101, 102}}},
       {{"tracked", {9}}},
       "tracked SLEEP in gb",
       std::nullopt},
      {set_note,
       {{"app", 1}, {"text", std::string(400, 'x')}, {"keyword", "calm"}},
       "keyword.note",
       {{"by", "Claude"}, {"id", 103}, {"note", std::string(300, 'x')}},
       nullptr,
       "wrote a note for Sleep Well",
       std::nullopt},
      {set_note,
       {{"app", 1}, {"text", "t"}, {"day", "2026-12-01"}},
       "note.add",
       {{"by", "Claude"},
        {"day", "2026-12-01"},
        {"keyword", nullptr},
        {"product", 1},
        {"text", "t"}},
       {{"id", 12}, {"undo", 33}},
       "wrote a note for Sleep Well",
       33},
      {set_note,
       {{"app", 1}, {"text", "t"}, {"day", "2026-12-01"}, {"keyword", "calm"}},
       "note.add",
       {{"by", "Claude"}, {"day", "2026-12-01"}, {"keyword", 8}, {"product", 1}, {"text", "t"}},
       {{"id", 12}},
       "wrote a note for Sleep Well",
       std::nullopt},
      {refresh_rankings,
       {{"app", 1}},
       "check.product",
       {{"product", 1}},
       nullptr,
       "",
       std::nullopt},
      {check_everything,
       json::object(),
       "check.all",
       nullptr,
       {{"progress", {{"total", 40}}}, {"left", 240}},
       "started a full check",
       std::nullopt},
      {remove_country,
       {{"app", 1}, {"country", " US "}},
       "product.removeCountry",
       {{"country", "us"}, {"id", 1}},
       {{"undo", 34}},
       "stopped checking us for Sleep Well",
       34},
      {remove_competitor,
       {{"app", 1}, {"competitor", 6}},
       "rival.delete",
       {{"id", 6}},
       {{"undo", 35}},
       "removed the competitor Droid from Sleep Well",
       35},
      {remove_review_topic,
       {{"topic", 404}},
       "topic.delete",
       {{"id", 404}},
       {{"undo", 5}},
       "removed a review topic",
       std::nullopt},
      {remove_keywords,
       {{"app", 1}, {"keywords", "sleep, calm"}, {"countries", "US"}},
       "keywords.delete",
       {{"by", "Claude"}, {"ids", {101, 103}}},
       {{"undo", 36}},
       "removed sleep, calm from Sleep Well",
       36},
  };
  for (const Case& c : cases) {
    FakeContext fake;
    fake.apps[11] = app(11, "ios");
    fake.apps[40] = app(40, "play");
    fake.apps[41] = app(41, "ios");
    fake.requests.answers["keywords"] = keywords_answer();
    fake.requests.answers[c.method] = c.answer;
    auto result = fake.run(c.steps, c.args, library());
    // Ends the whole test at the first row that fails, because the checks below make sense only
    // after a success. The streamed error() is evaluated on failure alone, so a good result is
    // never asked for it.
    ASSERT_TRUE(result) << c.args.dump() << " " << result.error();
    // args_of gives "not called" for a method that was never requested, so a missing request fails
    // here too.
    EXPECT_EQ(fake.requests.args_of(c.method), c.sent) << c.args.dump();
    // Moves on before notices[0] is read, since a silent tool has none.
    if (c.notice.empty()) {
      EXPECT_TRUE(fake.notices.empty()) << c.args.dump();
      continue;
    }
    ASSERT_EQ(fake.notices.size(), 1U) << c.args.dump();
    EXPECT_EQ(fake.notices[0].what, c.notice);
    EXPECT_EQ(fake.notices[0].undo, c.undo) << c.args.dump();
  }
}

// Covers what the tables leave out: the result a tool returns, its direct writes, and calls where
// a later step fails. Each part has its own fake, so index 0 in writes or notices is that part's
// first entry.
TEST(ChangeTools, Results) {
  FakeContext fake;
  fake.requests.answers["keywords"] = keywords_answer();
  fake.requests.answers["keywords.delete"] = json{{"undo", 36}};
  // Without countries the keyword goes in all three, so removed counts rows, 3, and not keywords.
  // json objects keep their keys sorted, which is why the expected text is in alphabetical order.
  EXPECT_EQ(
      fake.run(remove_keywords, {{"app", 1}, {"keywords", "sleep"}}, library()).value().dump(),
      R"({"note":"The user can take this back in Quorvix.","removed":3})");
  EXPECT_EQ(fake.requests.args_of("keywords"), (json{{"product", 1}}));

  FakeContext adding;
  // The "x" among the tracked ids is no whole number. It is left out of the rows to tag, 200 and
  // 201, while added still says 3.
  adding.requests.answers["keywords.add"] = json{{"tracked", {200, "x", 201}}, {"already", 2}};
  json added =
      adding.run(add_keywords, {{"app", 1}, {"keywords", "a,b,c"}, {"tag", " Brand "}}, library())
          .value();
  EXPECT_EQ(
      added.dump(),
      R"({"added":3,"already_tracked":2,"countries":["fr"],"note":"Ranks come in at about ten a minute."})");
  // The tag is trimmed but keeps its capital. The write needs the ids from the keywords.add
  // answer, so it can only come after that request.
  EXPECT_EQ(adding.writes[0].dump(),
            R"({"on":true,"op":"toggle_tag","product":1,"rows":[200,201],"tag":"Brand"})");

  // A tag that cannot be written leaves the keywords added and says nothing.
  FakeContext bad_tag;
  // Makes the tag write fail after keywords.add has answered; the text of the write comes back as
  // the tool's own failure.
  bad_tag.write_answer = std::unexpected(std::string("A tag has 1 to 40 characters."));
  bad_tag.requests.answers["keywords.add"] = json{{"tracked", {200}}};
  EXPECT_EQ(
      failure(bad_tag.run(add_keywords, {{"app", 1}, {"keywords", "a"}, {"tag", "t"}}, library())),
      "A tag has 1 to 40 characters.");
  EXPECT_TRUE(bad_tag.notices.empty());

  FakeContext tags;
  tags.requests.answers["keywords"] = keywords_answer();
  tags.write_answer = 44;
  ASSERT_TRUE(tags.run(manage_tags,
                       {{"app", 1}, {"tag", "night"}, {"keywords", "calm"}, {"remove", "true"}},
                       library()));
  // `remove` was given as the text "true", which is not a boolean, so the tag is put on rather
  // than taken off.
  EXPECT_EQ(tags.writes[0]["on"], true);
  EXPECT_EQ(tags.writes[0]["rows"], json::array({103}));
  EXPECT_EQ(tags.notices[0].what, "changed the tag night");
  EXPECT_EQ(tags.notices[0].undo, 44);

  // An added app's undo id is the one its own answer names; none there, none announced,
  // and nothing is written beside the request.
  FakeContext unlogged;
  unlogged.apps[41] = app(41, "ios");
  // The undo id is text here, so it counts as absent, but the notice is still given.
  unlogged.requests.answers["product.add"] =
      json{{"id", 4}, {"name", "Rain"}, {"countries", {"us"}}, {"undo", "70"}};
  EXPECT_EQ(unlogged.run(add_app, {{"found", 41}}, library()).value().dump(),
            R"({"app":4,"countries":["us"],"name":"Rain"})");
  EXPECT_EQ(unlogged.notices[0].undo, std::nullopt);
  EXPECT_TRUE(unlogged.writes.empty());

  // Two developers of one name: the competitor's own, found by the store's id, is stopped.
  FakeContext unfollow;
  unfollow.developer_ids[11] = "78";
  // Both carry the name on the competitor's store page, so only the id 78, set in developer_ids
  // for page 11, can tell them apart.
  unfollow.requests.answers["developers"] =
      json::array({{{"id", "77"}, {"name", "Calm Inc"}}, {{"id", "78"}, {"name", "Calm Inc"}}});
  EXPECT_EQ(
      unfollow.run(follow_developer, {{"app", 1}, {"competitor", 5}, {"follow", false}}, library())
          .value()
          .dump(),
      R"({"stopped":"Calm Inc"})");
  EXPECT_EQ(unfollow.requests.args_of("developer.unwatch"), (json{{"id", "78"}}));
  EXPECT_TRUE(unfollow.notices.empty());

  // Only another developer of that name is followed: nothing is stopped.
  FakeContext namesake;
  namesake.developer_ids[11] = "78";
  namesake.requests.answers["developers"] = json::array({{{"id", "77"}, {"name", "Calm Inc"}}});
  EXPECT_EQ(failure(namesake.run(follow_developer,
                                 {{"app", 1}, {"competitor", 5}, {"follow", false}}, library())),
            "\"Calm Inc\" is not followed.");
  EXPECT_EQ(namesake.requests.args_of("developer.unwatch"), "not called");

  FakeContext none;
  // A null answer to developer.watch has to become a failure, though the request itself did not
  // fail.
  none.requests.answers["developer.watch"] = nullptr;
  EXPECT_EQ(failure(none.run(follow_developer, {{"app", 1}, {"competitor", 5}}, library())),
            "Apple gives no developer for this app.");
}

TEST(SaveDraft, CountsCharactersAndChecksEveryField) {
  // Thirty characters but sixty bytes in UTF-8, so a limit checked in bytes would refuse a
  // subtitle that just fits.
  const std::string accented30 = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "é";
    return s;
  }();
  // Without a store the iOS fields apply, so `title` is refused there and accepted with "play". A
  // known field whose value is not text gets the same message as an unknown one. With both "zeta"
  // and "alpha" wrong, "alpha" is named, since json objects are walked in key order.
  struct Case {
    json args;
    std::string text;  // "" when saved
  } cases[] = {
      {{{"fields", {{"subtitle", accented30}}}}, ""},
      {{{"fields", {{"subtitle", accented30 + "e"}}}},
       "`subtitle` has 31 characters, 30 are allowed."},
      {{{"fields", {{"title", "x"}}}},
       "`title` is not a field here. Use: name, subtitle, keywords, promo, description, whats_new"},
      {{{"fields", {{"title", "x"}}}, {"store", "play"}}, ""},
      {{{"fields", {{"name", 5}}}},
       "`name` is not a field here. Use: name, subtitle, keywords, promo, description, whats_new"},
      {{{"fields", json::object()}}, "`fields` is empty."},
      {{{"fields", "text"}}, "`fields` is empty."},
      {{{"fields", {{"zeta", "x"}, {"alpha", "y"}}}},
       "`alpha` is not a field here. Use: name, subtitle, keywords, promo, description, whats_new"},
      {{{"fields", {{"whats_new", std::string(501, 'w')}}}, {"store", "play"}},
       "`whats_new` has 501 characters, 500 are allowed."},
  };
  for (const Case& c : cases) {
    FakeContext fake;
    json args = c.args;
    args["app"] = 1;
    // failure gives "" for a call that succeeded, so saved and refused rows can share this check.
    EXPECT_EQ(failure(fake.run(save_draft, args, library())), c.text) << c.args.dump();
    // One write and one notice when saved, none when refused: a single bad field must keep the
    // whole draft out.
    EXPECT_EQ(fake.writes.size(), c.text.empty() ? 1U : 0U);
    EXPECT_EQ(fake.notices.size(), c.text.empty() ? 1U : 0U);
  }
  FakeContext fake;
  json saved = fake.run(save_draft,
                        {{"app", 1},
                         {"fields", {{"name", " Sleep "}}},
                         {"reason", std::string(500, 'r')},
                         {"language", "de-DE"}},
                        library())
                   .value();
  EXPECT_EQ(saved.dump(),
            R"({"note":"It waits in ASO copy until the user uses it.","saved":true})");
  // The reason is cut from 500 to 300 characters, unlike a field that is too long, which is
  // refused.
  EXPECT_EQ(fake.writes[0]["reason"].get<std::string>().size(), 300U);
  // The spaces stay: store text is saved just as it was given.
  EXPECT_EQ(fake.writes[0]["fields"].dump(), R"({"name":" Sleep "})");
  EXPECT_EQ(fake.writes[0]["lang"], "de-DE");
  EXPECT_EQ(fake.notices[0].what, "suggested store text for Sleep Well");
  // The write answered 70, the fake's default, yet a draft is announced without an undo id.
  EXPECT_EQ(fake.notices[0].undo, std::nullopt);
}

TEST(TranslateKeywords, SkipsOtherValuesAndWritesAtMostFiveHundred) {
  FakeContext off;
  off.translations_on = false;
  EXPECT_EQ(failure(off.run(translate_keywords, {{"translations", {{"a", "b"}}}}, library())),
            "The user turned translations by AI off in Quorvix, Settings, General.");
  EXPECT_TRUE(off.writes.empty());

  FakeContext three;
  // The write reports one keyword translated though it is handed two pairs. The result and the
  // notice must follow this number, not the count of pairs sent.
  three.write_answer = 1;
  EXPECT_EQ(three
                .run(translate_keywords,
                     {{"translations", {{"Schlaf", "sleep"}, {"unknown word", "x"}, {"zahl", 5}}}},
                     library())
                .value()
                .dump(),
            R"({"translated":1})");
  // The pair for "zahl" has a number as its value and is dropped, so two of the three are written.
  EXPECT_EQ(three.writes[0]["pairs"], 2);
  EXPECT_EQ(three.notices[0].what, "translated 1 keyword");

  FakeContext many;
  many.write_answer = 500;
  json seven_hundred = json::object();
  // Makes 700 distinct keys, k1000 to k1699, well over the 500 that one call may write.
  for (int i = 0; i < 700; ++i)
    seven_hundred["k" + std::to_string(1000 + i)] = std::string(200, 'm');
  ASSERT_TRUE(many.run(translate_keywords, {{"translations", seven_hundred}}, library()));
  // The fake records only how many pairs came, so this checks the cap and not which pairs were
  // kept.
  EXPECT_EQ(many.writes[0]["pairs"], 500);
  EXPECT_EQ(many.notices[0].what, "translated 500 keywords");
}

}  // namespace
}  // namespace quorvix::mcp::testing

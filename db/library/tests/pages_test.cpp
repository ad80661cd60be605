/*
 * Checks how a fetched app page is saved, compared with the stored one and read back. A save
 * merges the new record into the page kept for that app and country, records what changed, writes
 * the day's rating, and keeps lists of related apps when a full product page came along. Most
 * tests save twice or more at fixed times and compare three things: the changes the save returns,
 * the rows in the tables, and what the readers answer. The helpers at the top build records and
 * unwrap results. Later tests cover damaged rows, a failure in the middle of a save, the order of
 * changes and the key by which pictures are compared.
 */
#include "db/library/pages.h"
#include "core/try.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "db/day.h"
#include "testing/test_db.h"

namespace quorvix::core {
void PrintTo(const PageDiff& d, std::ostream* os) {
  *os << "{" << d.what << ", " << d.before.value_or("<none>") << ", " << d.after.value_or("<none>")
      << "}";
}
}  // namespace quorvix::core

namespace quorvix::db {
namespace {

using core::AppInfo;
using core::AppPage;
using core::PageDiff;
using core::StoreKind;
using testing::TestDb;

// 09:00 UTC, so that kT1 and kT2 fall on one local day in every time zone.
constexpr std::int64_t kT1 = 1'700'038'800;
// Half an hour later, 09:30 UTC. At UTC+14 the two times are 23:00 and 23:30, still one day.
constexpr std::int64_t kT2 = kT1 + 1800;
// Two days on rather than one, so the local day differs whatever the zone or a clock change does.
constexpr std::int64_t kNextDay = kT1 + 2 * 86400;

// Server, picture and size are separate arguments so that a test can change one and keep the
// others.
std::string shot(std::string_view server, std::string_view picture, std::string_view size) {
  return fmt::format("https://{}.mzstatic.com/image/thumb/Purple126/v4/{}/{}", server, picture,
                     size);
}

// Records made with different keys are different apps, even though their other fields are equal.
AppInfo ios_record(std::string key = "389801252") {
  AppInfo a;
  a.store = StoreKind::Ios;
  a.key = std::move(key);
  a.name = "Habits";
  a.developer = "Acme";
  a.icon = shot("is1-ssl", "icon.png", "512x512bb.jpg");
  a.version = "1.0";
  a.description = "Track your habits.";
  a.screenshots = {shot("is1-ssl", "a.png", "392x696bb.jpg"),
                   shot("is1-ssl", "b.png", "392x696bb.jpg")};
  a.categories = {{"6013", "Health"}};
  return a;
}

AppInfo play_record() {
  AppInfo a;
  a.store = StoreKind::Play;
  a.key = "com.acme.habits";
  a.name = "Habits";
  return a;
}

AppPage product_page(AppInfo info, std::vector<AppInfo> similar = {},
                     std::vector<AppInfo> by_developer = {}) {
  return AppPage{std::move(info), std::move(similar), std::move(by_developer)};
}

// Saves a record without its page, as a lookup or search would give it: the page pointer is null.
// A failure is reported and an empty SavedPage returned, so the test runs on.
SavedPage save(TestDb& t, const AppInfo& info, std::int64_t at, std::string_view country = "us") {
  auto saved = save_page(t.db(), country, info, nullptr, at);
  EXPECT_TRUE(saved) << debug_text(saved.error());
  return saved ? *saved : SavedPage{};
}

// Saves a full product page: the same call, but with the page passed along, which brings its lists
// and marks the save as a full one.
SavedPage save(TestDb& t, const AppPage& page, std::int64_t at, std::string_view country = "us") {
  auto saved = save_page(t.db(), country, page.info, &page, at);
  EXPECT_TRUE(saved) << debug_text(saved.error());
  return saved ? *saved : SavedPage{};
}

// Returns -1 on failure, a value no row count can have.
std::int64_t count(TestDb& t, std::string_view sql) {
  auto n = t->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); });
  EXPECT_TRUE(n) << debug_text(n.error()) << "\n" << sql;
  return n ? *n : -1;
}

// page_changes answers newest first. Walking it backwards gives the order of writing, which can be
// compared directly with the changes a save returned. App id 1 is fixed, so the app under test
// must be the first one saved.
std::vector<PageDiff> stored_changes(TestDb& t) {
  auto rows = page_changes(t.db(), 1, 1000);
  EXPECT_TRUE(rows);
  std::vector<PageDiff> out;
  if (rows) {
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) {
      out.push_back({it->what, it->before, it->after});
    }
  }
  return out;
}

// Reports a missing page as a failure and returns an empty record, so callers can use the result
// without a check.
AppInfo stored_info(TestDb& t, std::int64_t app_id, std::string_view country = "us") {
  auto info = page_info(t.db(), app_id, country);
  EXPECT_TRUE(info && info->contains(app_id));
  return info && info->contains(app_id) ? info->at(app_id) : AppInfo{};
}

// The query names no app, so this suits tests that keep a single page row. nullopt stands for SQL
// NULL, meaning that no lists were ever saved, unlike the text of two empty lists.
std::optional<std::string> similar_text(TestDb& t) {
  auto text = t->read([](Connection& c) {
    return c.query_one<std::optional<std::string>>("SELECT similar FROM pages");
  });
  EXPECT_TRUE(text);
  return text ? *text : std::nullopt;
}

TEST(SavePage, FirstSaveWritesThePageAndNoChanges) {
  TestDb t;
  AppInfo info = ios_record();
  info.rating = 4.5;
  info.ratings = 120;
  info.stars = std::array<std::uint64_t, 5>{100, 10, 5, 3, 2};
  SavedPage saved = save(t, info, kT1);
  // With nothing stored there is nothing to compare, so a first save reports no changes.
  EXPECT_TRUE(saved.changes.empty());
  EXPECT_EQ(count(t, "SELECT count(*) FROM pages"), 1);
  EXPECT_EQ(count(t, "SELECT count(*) FROM page_changes"), 0);
  EXPECT_EQ(stored_info(t, saved.app_id), info);
  // page_at gives the time of the last full page, page_fetched_at the time of a save of any kind.
  // This record came without its page, so just the second has an answer.
  EXPECT_EQ(page_at(t.db(), saved.app_id, "us"), std::nullopt);
  EXPECT_EQ(page_fetched_at(t.db(), saved.app_id, "us"), kT1);

  auto rating = t->read([&](Connection& c) {
    return c.query_one<std::int64_t, double, std::int64_t, std::string>(
        "SELECT day,average,count,stars FROM ratings WHERE app_id=?1 AND country='us'",
        saved.app_id);
  });
  ASSERT_TRUE(rating) << debug_text(rating.error());
  // The star counts are stored as a JSON array in the order of the record.
  EXPECT_EQ(*rating, std::make_tuple(day_of(kT1), 4.5, 120, std::string("[100,10,5,3,2]")));
}

TEST(SavePage, MergesFieldByField) {
  TestDb t;
  AppInfo full = ios_record();
  full.subtitle = "Build good habits";
  full.developer_id = "dev-1";
  full.rating = 4.5;
  full.ratings = 100;
  full.tags = {"editor"};
  full.languages = {"EN", "DE"};
  full.iap = true;
  save(t, product_page(full), kT1);

  // A lookup answer that knows little: nothing it lacks may be lost.
  AppInfo sparse;
  // Store and key say which app is meant; without them the save could not find the stored page.
  sparse.store = StoreKind::Ios;
  sparse.key = full.key;
  sparse.name = "";  // an empty name must not wipe the stored one
  sparse.rating = 4.25;
  sparse.version = "1.1";
  SavedPage saved = save(t, sparse, kT2);

  AppInfo expected = full;
  expected.rating = 4.25;
  expected.version = "1.1";
  EXPECT_EQ(stored_info(t, saved.app_id), expected);
  // The rating moved from 4.5 to 4.25 as well, but a rating is no page change and is not listed
  // here.
  EXPECT_EQ(saved.changes, (std::vector<PageDiff>{{"version", "1.0", "1.1"}}));
  auto app = app_by_id(t.db(), saved.app_id);
  ASSERT_TRUE(app);
  // The empty name must be held back from the app's own row too, not just from the page.
  EXPECT_EQ(app->name, "Habits");
  EXPECT_EQ(app->developer, "Acme");
}

// Each case is a run of saves on one app. A record without its page may fill in a subtitle as long
// as no full page has been seen, but from then on it can neither change nor clear it. A full page
// decides even by silence: without a subtitle it removes the stored one. The first full page
// replaces "Old words" without reporting a change, because the earlier text did not come from a
// full page.
TEST(SavePage, SubtitleComesOnlyFromFullPages) {
  struct Step {
    std::string what;
    bool full_page;
    std::optional<std::string> subtitle;
    std::optional<std::string> stored_after;
    std::vector<PageDiff> changes;
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
  } cases[] = {
      {"a record without its page never changes the subtitle",
       {{"product page", true, "Build habits", "Build habits", {}},
        {"lookup without subtitle", false, {}, "Build habits", {}},
        {"lookup with another subtitle", false, "Other", "Build habits", {}},
        {"product page without subtitle", true, {}, {}, {{"subtitle", "Build habits", {}}}}}},
      {"no subtitle change before the first full page",
       {{"search result", false, "Old words", "Old words", {}},
        {"product page", true, "Build habits", "Build habits", {}},
        {"product page",
         true,
         "Better habits",
         "Better habits",
         {{"subtitle", "Build habits", "Better habits"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each case, so that its first step is a first save.
    TestDb t;
    std::int64_t at = kT1;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.what);
      AppInfo info = ios_record();
      info.subtitle = s.subtitle;
      SavedPage saved = s.full_page ? save(t, product_page(info), at) : save(t, info, at);
      EXPECT_EQ(saved.changes, s.changes);
      EXPECT_EQ(stored_info(t, saved.app_id).subtitle, s.stored_after);
      if (s.full_page) {
        EXPECT_EQ(page_at(t.db(), saved.app_id, "us"), at);
      }
      // Every step gets its own time, so the check of page_at tells which save wrote it.
      at += 60;
    }
  }
}

TEST(SavePage, GooglePlayRecordsAreFullPages) {
  TestDb t;
  AppInfo play = play_record();
  play.subtitle = "Short text";
  SavedPage first = save(t, play, kT1);
  // The time of a full page is kept per country, and this one was saved for "us".
  EXPECT_EQ(page_at(t.db(), first.app_id, "de"), std::nullopt);
  // No page was passed, yet a time is set: a Google Play record counts as a full page by itself.
  // That is also why the save below may clear the subtitle, which a bare App Store record cannot
  // do.
  EXPECT_EQ(page_at(t.db(), first.app_id, "us"), kT1);
  play.subtitle.reset();
  SavedPage second = save(t, play, kT2);
  EXPECT_EQ(second.changes, (std::vector<PageDiff>{{"subtitle", "Short text", {}}}));
  EXPECT_EQ(page_at(t.db(), first.app_id, "us"), kT2);
  // Counting as a full page does not give it lists, so the column stays NULL.
  EXPECT_EQ(similar_text(t), std::nullopt);
}

// Addresses are compared by the picture they show, so another server or size is no change, while
// order and content are. An empty list means that nothing was fetched, not that the pictures were
// removed.
TEST(SavePage, ScreenshotsCompareByPicture) {
  const std::string a = shot("is1-ssl", "a.png", "392x696bb.jpg");
  const std::string b = shot("is1-ssl", "b.png", "392x696bb.jpg");
  struct Case {
    std::string what;
    std::vector<std::string> stored, fetched;
    bool changed;
  } cases[] = {
      {"the same pictures in another size",
       {a, b},
       {shot("is1-ssl", "a.png", "600x1300bb.jpg"), shot("is1-ssl", "b.png", "600x1300bb.jpg")},
       false},
      {"the same pictures from another server",
       {a, b},
       {shot("is4-ssl", "a.png", "392x696bb.jpg"), shot("is5-ssl", "b.png", "392x696bb.jpg")},
       false},
      {"Google Play pictures in another size",
       {"https://play-lh.googleusercontent.com/shot-one=w600-h1300",
        "https://play-lh.googleusercontent.com/shot-two=w600-h1300"},
       {"https://play-lh.googleusercontent.com/shot-one=w1052-h592",
        "https://play-lh.googleusercontent.com/shot-two"},
       false},
      {"a reordered list", {a, b}, {b, a}, true},
      {"a new picture", {a, b}, {a, shot("is1-ssl", "c.png", "392x696bb.jpg")}, true},
      {"no screenshots fetched", {a, b}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDb t;
    AppInfo info = ios_record();
    info.screenshots = c.stored;
    save(t, product_page(info), kT1);
    info.screenshots = c.fetched;
    SavedPage saved = save(t, product_page(info), kT2);
    if (c.changed) {
      ASSERT_EQ(saved.changes.size(), 1u);
      EXPECT_EQ(saved.changes[0].what, "screenshots");
      // A change carries both whole lists as JSON text with full addresses, not just the picture
      // that differs.
      EXPECT_EQ(saved.changes[0].before, nlohmann::json(c.stored).dump());
      EXPECT_EQ(saved.changes[0].after, nlohmann::json(c.fetched).dump());
      EXPECT_EQ(stored_changes(t), saved.changes);
    } else {
      EXPECT_TRUE(saved.changes.empty());
    }
  }
}

TEST(SavePage, IconChangeComesLast) {
  TestDb t;
  AppInfo info = ios_record();
  save(t, product_page(info), kT1);

  info.icon = shot("is3-ssl", "icon.png", "1024x1024bb.png");
  EXPECT_TRUE(save(t, product_page(info), kT1 + 10).changes.empty()) << "same icon, moved";

  // Copied before the next line overwrites it. This is the address of the second save: although
  // that save reported no change, the stored icon took over the new server and size, and the next
  // change starts from there.
  const std::string old_icon = *info.icon;
  info.icon = shot("is3-ssl", "icon-new.png", "1024x1024bb.png");
  info.name = "Habits Pro";
  SavedPage saved = save(t, product_page(info), kT2);
  // The name was set after the icon here and still comes first, so the order belongs to the save
  // and not to the caller.
  const std::vector<PageDiff> expected = {{"name", "Habits", "Habits Pro"},
                                          {"icon", old_icon, *info.icon}};
  EXPECT_EQ(saved.changes, expected);
  EXPECT_EQ(stored_changes(t), expected);

  info.icon.reset();  // a record without an icon keeps the stored one: no change
  EXPECT_TRUE(save(t, product_page(info), kT2 + 10).changes.empty());
}

TEST(SavePage, RatingsRowsComeFromTheFetchedRecord) {
  TestDb t;
  AppInfo play = play_record();
  // The first save writes a row with a count and stars but no average, which the second save has
  // to fill in.
  play.ratings = 10;  // no average
  play.stars = std::array<std::uint64_t, 5>{1, 2, 3, 4, 0};
  SavedPage first = save(t, play, kT1);

  play.rating = 3.5;
  play.ratings = 12;
  play.stars.reset();
  save(t, play, kT2);  // the same day: average and count replaced, stars kept

  play.ratings.reset();  // the merged record still carries 12; no row for this day
  save(t, play, kNextDay);

  // Joins each row into one text for comparison. coalesce is needed because in SQL a NULL in a
  // concatenation makes the whole text NULL.
  auto rows = t->read([&](Connection& c) -> DbResult<std::vector<std::string>> {
    QUORVIX_TRY_LET(
        st,
        c.prepare("SELECT day||' '||coalesce(average,'-')||' '||count||' '||coalesce(stars,'-') "
                  "FROM ratings WHERE app_id=?1 ORDER BY day"));
    if (auto b = st.bind(1, first.app_id); !b) return std::unexpected(b.error());
    std::vector<std::string> out;
    while (true) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(text, st.get<std::string>(0));
      out.push_back(text);
    }
  });
  ASSERT_TRUE(rows) << debug_text(rows.error());
  // A single row, for the first day. The third save had no count of its own and must not write the
  // stored 12 under a later day.
  EXPECT_EQ(*rows, (std::vector<std::string>{fmt::format("{} 3.5 12 [1,2,3,4,0]", day_of(kT1))}));
}

TEST(SavePage, KeepsTheListsOfTheLastProductPage) {
  TestDb t;
  AppInfo info = ios_record("1");
  AppInfo other = ios_record("2");
  other.name = "Other";
  AppInfo mine = ios_record("3");
  mine.name = "Sleep";

  // Saved only without its page: no lists, and the time of the last save.
  save(t, info, kT1);
  // The later of two bare saves must win, which the time checked below shows.
  save(t, info, kT1 + 5);
  auto page = stored_page(t.db(), 1, "us");
  ASSERT_TRUE(page) << debug_text(page.error());
  ASSERT_TRUE(*page);
  EXPECT_EQ((*page)->at, kT1 + 5);
  EXPECT_TRUE((*page)->similar.empty() && (*page)->by_developer.empty());
  EXPECT_EQ(similar_text(t), std::nullopt);

  save(t, product_page(info, {other, mine}, {mine}), kT2);
  // Two lists of app ids, similar apps first and then those by the developer. The app itself was
  // saved first and has id 1, so "2" and "3" become ids 2 and 3. App 3 is in both lists but gets
  // one id.
  EXPECT_EQ(similar_text(t), "[[2,3],[3]]");
  save(t, info, kNextDay);  // a record without its page keeps the lists
  EXPECT_EQ(similar_text(t), "[[2,3],[3]]");

  page = stored_page(t.db(), 1, "us");
  ASSERT_TRUE(page && *page);
  // The bare save of the later day refreshed the record but brought no lists, so the time shown
  // stays that of the lists.
  EXPECT_EQ((*page)->at, kT2) << "the last full page's time";
  EXPECT_EQ((*page)->country, "us");
  EXPECT_EQ((*page)->app.name, "Habits");
  ASSERT_EQ((*page)->similar.size(), 2u);
  EXPECT_EQ((*page)->similar[0].name, "Other");
  EXPECT_EQ((*page)->similar[1].name, "Sleep");
  ASSERT_EQ((*page)->by_developer.size(), 1u);
  EXPECT_EQ((*page)->by_developer[0].id, 3);

  save(t, product_page(info), kNextDay + 5);
  // A full page with empty lists replaces the old ones, where a bare record kept them.
  EXPECT_EQ(similar_text(t), "[[],[]]");
}

TEST(StoredPage, RefusesListsItDidNotWrite) {
  TestDb t;
  save(t, ios_record("1"), kT1);
  // The reader accepts exactly two lists of whole numbers. The samples break that by one list,
  // three lists, an id as text, trailing characters, an object and a fraction.
  for (std::string_view bad :
       {"[[1]]", "[[1],[2],[3]]", "[[1],[\"2\"]]", "[[1],[2]] x", "{}", "[[1.5],[]]"}) {
    SCOPED_TRACE(bad);
    auto ran = t->write([&](Writer& w) { return w->execute("UPDATE pages SET similar=?1", bad); });
    ASSERT_TRUE(ran);
    auto page = stored_page(t.db(), 1, "us");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().kind, DbErrorKind::Json);
  }
  // This text has the right form, but there is no app 99, so the failure is NotFound and not Json.
  t.exec("UPDATE pages SET similar='[[1],[99]]'");
  auto page = stored_page(t.db(), 1, "us");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, DbErrorKind::NotFound);

  // No page for a country is an ordinary answer: the call succeeds and the value is empty.
  auto none = stored_page(t.db(), 1, "gb");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(SavePage, AnUnreadableStoredPageIsReplaced) {
  TestDb t;
  AppInfo info = ios_record();
  save(t, product_page(info, {ios_record("7")}), kT1);
  // Cuts the stored JSON off in the middle, so it cannot be parsed.
  t.exec("UPDATE pages SET info='{\"store\":\"ios\",\"key\":' WHERE country='us'");

  auto broken = page_info(t.db(), 1, "us");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, DbErrorKind::Json);

  // The save reports the damage through spdlog's default logger, so a logger that keeps its last
  // four messages in memory takes its place for one save.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  info.name = "Habits Pro";
  SavedPage saved = save(t, info, kT2);  // no change can be told from an unreadable page
  // Put back before the checks, since a failing ASSERT returns at once and would leave the test
  // logger in place for later tests.
  spdlog::set_default_logger(previous);
  EXPECT_TRUE(saved.changes.empty());
  const auto logged = sink->last_formatted();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("[warning] save_page: the stored page of app 1 in us does not read"),
            std::string::npos)
      << logged[0];
  EXPECT_EQ(stored_info(t, saved.app_id), info);
  // The page saved at kT1 was a full one, but its time goes with the unreadable record. The
  // replacement came without its page, so there is no full page any more.
  EXPECT_EQ(page_at(t.db(), saved.app_id, "us"), std::nullopt);

  info.version = "2.0";
  saved = save(t, info, kNextDay);  // and later saves compare as usual
  EXPECT_EQ(saved.changes, (std::vector<PageDiff>{{"version", "1.0", "2.0"}}));
}

TEST(SavePage, WritesEverythingInOneTransaction) {
  TestDb t;
  AppInfo info = ios_record();
  save(t, product_page(info), kT1);
  // Makes the update of the page row fail while the other tables still accept writes. Whatever a
  // save wrote before that point must be rolled back.
  t.exec("CREATE TRIGGER refuse BEFORE UPDATE ON pages BEGIN SELECT RAISE(ABORT,'refused'); END");

  AppInfo changed = info;
  changed.name = "Habits Pro";
  changed.description = "New words.";
  changed.ratings = 5;
  // An app not seen before, so a save that went through in part would show as a second row in
  // apps.
  AppInfo new_similar = ios_record("77");
  AppPage page = product_page(changed, {new_similar});
  // Called directly, because the save helper reports a failure as a test error.
  auto saved = save_page(t.db(), "us", changed, &page, kT2);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, DbErrorKind::Sql);
  EXPECT_EQ(count(t, "SELECT count(*) FROM page_changes"), 0);
  EXPECT_EQ(count(t, "SELECT count(*) FROM ratings"), 0);
  EXPECT_EQ(count(t, "SELECT count(*) FROM apps"), 1);
  // The app's last-seen time must not move to kT2 either.
  EXPECT_EQ(count(t, "SELECT seen_at FROM apps"), kT1);
  EXPECT_EQ(stored_info(t, 1), info);

  t.exec("DROP TRIGGER refuse");
  // The same save again, now without the trigger. It must find the old page and report both
  // changes, as if the failed try had not happened.
  saved = save_page(t.db(), "us", changed, &page, kT2);
  ASSERT_TRUE(saved);
  const std::vector<PageDiff> expected = {{"name", "Habits", "Habits Pro"},
                                          {"description", "Track your habits.", "New words."}};
  EXPECT_EQ(saved->changes, expected);
  EXPECT_EQ(stored_changes(t), expected);
  // All changes of one save share one time.
  EXPECT_EQ(count(t, "SELECT count(DISTINCT at) FROM page_changes"), 1);
  EXPECT_EQ(count(t, "SELECT count(*) FROM ratings"), 1);
}

TEST(PageChanges, NewestFirstWithinALimit) {
  TestDb t;
  AppInfo info = ios_record();
  save(t, info, kT1, "us");
  save(t, info, kT1, "de");
  info.name = "Habits Pro";
  info.description = "New words.";
  save(t, info, kT2, "us");  // name, then description
  info.version = "2.0";
  // Pages are compared per country. The "de" page still has the old name and text, so both count
  // as changes again, next to the version.
  save(t, info, kNextDay, "de");  // name, version, description

  auto two = page_changes(t.db(), 1, 2);
  ASSERT_TRUE(two) << debug_text(two.error());
  // The limit keeps the newest. Inside one save the change written last comes first, so
  // description is before version, and name is cut off.
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].what, "description");
  EXPECT_EQ((*two)[0].country, "de");
  EXPECT_EQ((*two)[0].day, day_text(day_of(kNextDay)));
  EXPECT_EQ((*two)[1].what, "version");

  auto all = page_changes(t.db(), 1, 200);
  ASSERT_TRUE(all);
  // Two changes from the "us" save and three from the "de" save; the first save for each country
  // gave none.
  ASSERT_EQ(all->size(), 5u);
  EXPECT_EQ((*all)[3].what, "description");
  EXPECT_EQ((*all)[3].country, "us");
  EXPECT_EQ((*all)[4].what, "name");
  EXPECT_EQ((*all)[4].before, "Habits");
  EXPECT_EQ((*all)[4].after, "Habits Pro");
  EXPECT_EQ((*all)[4].day, day_text(day_of(kT2)));
}

// An app or page that is not there is no error: each reader answers with nothing.
TEST(PageReaders, AnswerNoneWithoutAPage) {
  TestDb t;
  EXPECT_EQ(page_at(t.db(), 1, "us"), std::nullopt);
  EXPECT_EQ(page_fetched_at(t.db(), 1, "us"), std::nullopt);
  auto info = page_info(t.db(), 1, "us");
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->empty());
  auto page = stored_page(t.db(), 1, "us");
  ASSERT_TRUE(page);
  EXPECT_FALSE(*page);
}

// For App Store pictures the key is the part after "thumb/" without the last segment, which holds
// size and format. For Google Play pictures it is the last segment up to "=". Other addresses lose
// their last segment and the slashes before it, so "a/b//c.jpg" ends in "a/b", and a text without
// a slash gives an empty key.
TEST(PictureKey, IgnoresSizeAndServer) {
  struct Case {
    std::string_view address, key;
  } cases[] = {
      {"https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/x.png/392x696bb.jpg",
       "Purple/v4/ab/x.png"},
      {"https://is4-ssl.mzstatic.com/image/thumb/Purple/v4/ab/x.png/600x1300bb.webp?q=1",
       "Purple/v4/ab/x.png"},
      {"https://example.com/a/b//c.jpg", "https://example.com/a/b"},
      {"no-slash", ""},
      {"https://play-lh.googleusercontent.com/shot-one=w600-h1300", "shot-one"},
      {"https://play-lh.googleusercontent.com/shot-one", "shot-one"},
  };
  for (auto [address, key] : cases) EXPECT_EQ(picture_key(address), key) << address;
}

}  // namespace
}  // namespace quorvix::db

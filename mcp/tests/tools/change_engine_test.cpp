/*
 * Runs the change and remove tools as an AI client against a real engine and looks at the results
 * from the page's side. The tool call goes through dispatch_rpc, which leaves its mark in three
 * places: the library data, the list of changes with its undo entries, and an "ai-change" event.
 * The tests tie these together by the undo id, which the event carries and the page's "undo"
 * method takes. An event receiver has to be made before the call whose notice it should see, and
 * each reading empties it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <fmt/format.h>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"
#include "engine/settings/settings_update.h"
#include "mcp/rpc.h"
#include "mcp/tests/mcp_fixture.h"
#include "testing/sql_text.h"

namespace quorvix::mcp::testing {
namespace {

// The change tools against a real engine: what they announce on the event channel, and
// that the change they made is taken back through the request interface.
class ChangeOnEngine : public McpFixture {
 protected:
  void SetUp() override {
    McpFixture::SetUp();
    catalogue_ = std::make_unique<McpServer>(*engine_, tools());
    // Removing is off by default, and the remove tools would be refused without this.
    ASSERT_TRUE(engine::update_settings(*engine_, engine::Caller::page(), {{"aiRemove", true}}));
    // The three countries matter to the counts below: a keyword added for all of them makes three
    // tracked rows.
    auto added = page("product.add", {{"name", "Garden"}, {"countries", {"de", "us", "fr"}}});
    product_ = added["id"];
  }
  json page(std::string_view method, json args) {
    auto answer = engine::api::dispatch(*engine_, engine::Caller::page(), method, std::move(args));
    // EXPECT, as ASSERT cannot be used in a function that returns a value; after a failure the
    // test goes on with null.
    EXPECT_TRUE(answer) << method;
    // The keywords answer comes written; the test reads it back as a value.
    return answer ? engine::api::answer_value(std::move(*answer)) : json();
  }
  // The client's name is the one that notices and undo entries are expected to show.
  json call(const std::string& name, json args, const std::string& client = "Cursor") {
    std::optional<std::string> session;
    auto answer = dispatch_rpc(
        *catalogue_, client,
        {{"id", 1}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", args}}}},
        session);
    return answer ? (*answer)["result"] : json();
  }
  // The "ai-change" events sent since the receiver was made.
  std::vector<json> ai_changes(engine::EventReceiver& events) {
    std::vector<json> out;
    // Takes out everything that is waiting, other types included, so the next call sees only what
    // came later.
    while (auto event = events.try_recv()) {
      if ((*event)["type"] == "ai-change") out.push_back(*event);
    }
    return out;
  }
  // Counts rows, one for each keyword and country, not keywords.
  std::size_t tracked() { return page("keywords", {{"product", product_}})["rows"].size(); }

  std::unique_ptr<McpServer> catalogue_;
  std::int64_t product_ = 0;
};

TEST_F(ChangeOnEngine, AnnouncesTheChangeWithItsUndoIdAndTheChangeCanBeTakenBack) {
  // Subscribed after SetUp, so the events of the fixture's own changes are not counted.
  engine::EventReceiver events = engine_->events.subscribe();
  json added = call("add_keywords",
                    {{"app", product_}, {"keywords", "sleep, rain"}, {"countries", "de, us, fr"}});
  ASSERT_EQ(added["isError"], false) << added.dump();
  // Two keywords in three countries make six rows, and the notice counts them the same way.
  EXPECT_EQ(added["structuredContent"]["added"], 6);
  std::vector<json> changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor added 6 keywords to Garden");
  ASSERT_TRUE(changes[0]["undo"].is_number_integer());
  json entries = page("changes", nullptr);
  // The newest change comes first in the list, so entry 0 is the one just written.
  EXPECT_EQ(entries[0]["id"], changes[0]["undo"]);
  EXPECT_EQ(entries[0]["by"], "Cursor");

  // One keyword in three countries is three rows.
  json removed = call("remove_keywords", {{"app", product_}, {"keywords", "SLEEP"}});
  EXPECT_EQ(removed["structuredContent"]["removed"], 3) << removed.dump();
  changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  // The keyword is found whatever its case, while the notice repeats it as the client typed it.
  EXPECT_EQ(changes[0]["text"], "Cursor removed SLEEP from Garden");
  // Of the six rows the three for rain are left; the undo below brings back the other three.
  EXPECT_EQ(tracked(), 3U);
  page("undo", {{"id", changes[0]["undo"]}});
  EXPECT_EQ(tracked(), 6U);

  // Copies are recorded as the client's.
  json copied =
      call("copy_keywords", {{"app", product_}, {"keywords", "rain"}, {"countries", "gb"}});
  ASSERT_EQ(copied["isError"], false) << copied.dump();
  // ai_changes also empties the receiver here, so the note's notice below stands alone.
  EXPECT_EQ(ai_changes(events)[0]["text"], "Cursor tracked rain in gb");
  EXPECT_EQ(page("changes", nullptr)[0]["by"], "Cursor");

  // A note's undo id is the note's own, whatever the page did meanwhile.
  json noted = call("set_note", {{"app", product_}, {"text", "launch"}, {"day", "2026-12-01"}});
  ASSERT_EQ(noted["isError"], false) << noted.dump();
  changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor wrote a note for Garden");
  ASSERT_TRUE(changes[0]["undo"].is_number_integer()) << changes[0];
  EXPECT_EQ(page("changes", nullptr)[0]["id"], changes[0]["undo"]);
  EXPECT_EQ(page("changes", nullptr)[0]["label"], "Added a note");
  EXPECT_EQ(page("changes", nullptr)[0]["by"], "Cursor");

  json tagged = call("manage_tags", {{"app", product_}, {"tag", "Brand"}, {"keywords", "rain"}});
  ASSERT_EQ(tagged["isError"], false) << tagged.dump();
  changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor changed the tag Brand");
  EXPECT_EQ(page("changes", nullptr)[0]["id"], changes[0]["undo"]);
  EXPECT_EQ(page("changes", nullptr)[0]["by"], "Cursor");

  json country = call("remove_country", {{"app", product_}, {"country", " FR "}});
  // The argument " FR " is trimmed and put in lower case before it is compared.
  EXPECT_EQ(country["structuredContent"]["removed"], "fr") << country.dump();
  changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor stopped checking fr for Garden");
  page("undo", {{"id", changes[0]["undo"]}});
  // The undo puts fr back in its old place. gb is there because copying rain to it added the
  // country to the app.
  EXPECT_EQ(page("library", nullptr)["products"][0]["countries"],
            json::array({"de", "us", "fr", "gb"}));
}

// Every change and remove tool, in the order a client might use them: each undo entry a tool
// writes names the client that called it, never "you", and the tools that can be taken back
// write one.
TEST_F(ChangeOnEngine, EveryChangeIsCreditedToTheClientThatMadeIt) {
  // Store apps saved straight into the database give the tools ids to work with, without a search.
  // Each has its own developer, so following one concerns no other.
  std::vector<core::AppInfo> infos(3);
  const char* names[] = {"Dreamwell", "Tide Clock", "Moon Diary"};
  for (std::size_t i = 0; i < infos.size(); ++i) {
    infos[i].key = fmt::format("70{}", i);
    infos[i].name = names[i];
    infos[i].developer = fmt::format("Maker {}", i);
    infos[i].developer_id = fmt::format("m{}", i);
  }
  auto saved = db::save_apps(*engine_->db, infos, 0);
  ASSERT_TRUE(saved);
  // This is the id of the competitor entry, while tide and moon are ids of store apps; the tools
  // take the one or the other depending on the argument.
  const std::int64_t dreamwell =
      page("rival.add", {{"product", product_}, {"app", (*saved)[0].id}})["id"];
  const std::int64_t tide = (*saved)[1].id, moon = (*saved)[2].id;
  page("keywords.add",
       {{"product", product_}, {"text", "sleep, rain"}, {"countries", json::array({"de"})}});

  // Differs from the default of call, so a tool that credited a fixed name would be caught.
  const std::string client = "Claude Code";
  // The newest entry's id, so that what a call wrote is what comes after it.
  auto newest = [&] {
    const json entries = page("changes", nullptr);
    // Zero for an empty list, so that any entry written afterwards counts as new.
    return entries.empty() ? std::int64_t{0} : entries[0]["id"].get<std::int64_t>();
  };
  // Filled in by the loop once add_review_topic has run, and read by the case after it.
  std::int64_t topic = 0;
  struct Case {
    std::string tool;
    // A function, so the arguments are built just before the call. Plain values would fix topic at
    // 0 when the table is made.
    std::function<json()> args;
    bool undoable;  // writes an undo entry
  } cases[] = {
      {"add_keywords",
       [&] {
         // The calm rows made here are what the copy, the keyword note and the tag below work on,
         // so this case has to come first.
         return json{{"app", product_}, {"keywords", "calm"}, {"countries", "de"}};
       },
       true},
      {"copy_keywords",
       [&] {
         return json{{"app", product_}, {"keywords", "calm"}, {"countries", "us"}};
       },
       true},
      {"set_note",
       [&] {
         return json{{"app", product_}, {"text", "launch"}, {"day", "2026-12-01"}};
       },
       true},
      {"set_note",
       [&] {
         // Without a day the text is kept as the keyword's own note, not as a dated one.
         return json{{"app", product_}, {"text", "watch"}, {"keyword", "calm"}, {"country", "de"}};
       },
       true},
      {"manage_tags",
       [&] {
         return json{{"app", product_}, {"tag", "Brand"}, {"keywords", "calm"}};
       },
       true},
      {"add_app",
       [&] {
         return json{{"found", tide}};
       },
       true},
      {"add_app",
       [&] {
         // The same tool adds a competitor when competitor_of is given, and this way has to write
         // its entry too.
         return json{{"found", moon}, {"competitor_of", product_}};
       },
       true},
      {"link_store",
       [&] {
         return json{{"app", product_}, {"found", moon}};
       },
       false},
      {"add_countries",
       [&] {
         return json{{"app", product_}, {"countries", "gb"}};
       },
       false},
      {"add_review_topic",
       [&] {
         return json{{"name", "Dark mode"}, {"words", "dark"}};
       },
       false},
      {"remove_review_topic",
       [&] {
         // Removes the topic made by the case before, through the id stored in topic.
         return json{{"topic", topic}};
       },
       false},
      {"rename_app",
       [&] {
         return json{{"app", product_}, {"name", "Garden Plus"}};
       },
       false},
      {"pause_app",
       [&] {
         return json{{"app", product_}, {"paused", true}};
       },
       false},
      {"pause_app",
       [&] {
         // Resumes the app, so the cases that follow do not work on a paused one.
         return json{{"app", product_}, {"paused", false}};
       },
       false},
      {"follow_developer",
       [&] {
         return json{{"app", product_}, {"competitor", dreamwell}};
       },
       false},
      {"read_reviews",
       [&] {
         return json{{"app", product_}, {"competitor", dreamwell}, {"country", "de"}};
       },
       false},
      {"refresh_rankings",
       [&] {
         return json{{"app", product_}};
       },
       false},
      {"check_everything", [&] { return json::object(); }, false},
      {"translate_keywords",
       [&] {
         return json{{"translations", {{"calm", "calm"}}}};
       },
       false},
      {"save_draft",
       [&] {
         return json{{"app", product_}, {"fields", {{"name", "Garden"}}}};
       },
       false},
      {"remove_keywords",
       [&] {
         // sleep was added by the page, so the entry must name who removed it, not who added it.
         return json{{"app", product_}, {"keywords", "sleep"}};
       },
       true},
      {"remove_country",
       [&] {
         return json{{"app", product_}, {"country", "fr"}};
       },
       true},
      {"remove_competitor",
       [&] {
         // Stays last, because following the developer and reading the reviews above need this
         // competitor.
         return json{{"app", product_}, {"competitor", dreamwell}};
       },
       true},
  };
  std::set<std::string> called;
  for (const Case& c : cases) {
    const std::int64_t before = newest();
    json answer = call(c.tool, c.args(), client);
    ASSERT_EQ(answer["isError"], false) << c.tool << answer.dump();
    // Must happen before the next round of the loop, whose arguments read it.
    if (c.tool == "add_review_topic") topic = answer["structuredContent"]["topic"];
    called.insert(c.tool);
    std::size_t written = 0;
    for (const json& entry : page("changes", nullptr)) {
      // Ids grow with each entry, so those up to before belong to earlier calls or to the setup.
      if (entry["id"].get<std::int64_t>() <= before) continue;
      ++written;
      EXPECT_EQ(entry["by"], client) << c.tool << " " << entry.dump();
    }
    // Exactly one entry for a change that can be undone: two would mean that one undo takes back
    // only half of it. The other tools must write none.
    EXPECT_EQ(written, c.undoable ? 1U : 0U) << c.tool;
  }
  for (const Tool& tool : tools()) {
    // A tool added to the table without a case above fails here; tools that only read are exempt,
    // as they change nothing.
    if (tool.level == ToolLevel::Read) continue;
    EXPECT_TRUE(called.contains(std::string(tool.name))) << tool.name << " is not tried";
  }
}

TEST_F(ChangeOnEngine, NotesAnnounceTheUndoIdOfTheirOwnChange) {
  // A keyword's note is kept on its tracked row, so calm has to be tracked in de first.
  page("keywords.add",
       {{"product", product_}, {"text", "calm"}, {"countries", json::array({"de"})}});
  engine::EventReceiver events = engine_->events.subscribe();
  auto notes = [&] {
    // All dated notes in one text, so an added or a removed one changes the result.
    return quorvix::testing::sql_text(*engine_->db, "SELECT group_concat(text) FROM annotations");
  };
  auto keyword_note = [&] {
    // The note on the tracked row of calm, which is a different place from the dated notes above.
    return quorvix::testing::sql_text(
        *engine_->db,
        "SELECT t.note FROM tracked t JOIN queries q ON q.id=t.query_id "
        "JOIN keywords k ON k.id=q.keyword_id WHERE k.norm='calm'");
  };

  struct Case {
    json args;
    // Tells which kind of note was written: with a day it is a dated note, even when a keyword is
    // given; with a keyword and no day it is the keyword's own.
    std::string label;
  } cases[] = {
      {{{"text", "launch"}, {"day", "2026-12-01"}}, "Added a note"},
      {{{"text", "sale"}, {"day", "2026-12-02"}, {"keyword", "calm"}, {"country", "de"}},
       "Added a note"},
      {{{"text", "watch this"}, {"keyword", "calm"}, {"country", "de"}}, "Changed a keyword note"},
  };
  for (const Case& c : cases) {
    json args = c.args;
    args["app"] = product_;
    const std::string notes_before = notes();
    const std::string keyword_note_before = keyword_note();
    json noted = call("set_note", args);
    ASSERT_EQ(noted["isError"], false) << noted.dump();
    // A change from the page afterwards is newer in the change list; the notice still
    // names the note.
    page("keywords.add",
         {{"product", product_}, {"text", "later " + c.label}, {"countries", json::array({"de"})}});
    std::vector<json> changes = ai_changes(events);
    // The change made by the page sends no "ai-change" event, so only the note's notice is here.
    ASSERT_EQ(changes.size(), 1U) << c.args;
    ASSERT_TRUE(changes[0]["undo"].is_number_integer()) << c.args;
    // Stays null when no entry has the announced id, and the comparison below then fails.
    json label;
    for (const json& entry : page("changes", nullptr)) {
      if (entry["id"] == changes[0]["undo"]) label = entry["label"];
    }
    EXPECT_EQ(label, c.label) << c.args;
    // Joining the two texts lets one check serve all cases, whichever place the note went to.
    EXPECT_NE(notes() + keyword_note(), notes_before + keyword_note_before) << c.args;
    // Undone by its id although the page may have made a newer change since. This also gives the
    // next case the same starting point.
    page("undo", {{"id", changes[0]["undo"]}});
    EXPECT_EQ(notes(), notes_before) << c.args;
    EXPECT_EQ(keyword_note(), keyword_note_before) << c.args;
  }
}

// A change and the entry that takes it back are written together: a write that fails
// after the first leaves neither, and the tool says so without a notice.
TEST_F(ChangeOnEngine, AFailedWriteLeavesNoHalfChange) {
  core::AppInfo info;
  info.key = "555";
  info.name = "Tide Clock";
  info.developer = "Harbour";
  // save_apps takes a span, so a single app is passed as a span of length one.
  auto saved = db::save_apps(*engine_->db, std::span(&info, 1), 0);
  ASSERT_TRUE(saved);
  const std::int64_t found = saved->front().id;
  page("keywords.add",
       {{"product", product_}, {"text", "calm"}, {"countries", json::array({"de"})}});
  auto sql = [&](std::string_view script) {
    // The result of exec_script is returned to write, so a failing script fails the ASSERT.
    ASSERT_TRUE(engine_->db->write([&](db::Writer& w) { return w->exec_script(script); }));
  };
  auto state = [&] {
    // Four counts in one text: products, open undo entries, tags and tagged keywords. Only entries
    // with used=0 count, so the text can return to its old value after an undo, which marks the
    // entry and does not have to delete it.
    return quorvix::testing::sql_text(
        *engine_->db,
        "SELECT (SELECT count(*) FROM products) || '/' || (SELECT count(*) FROM undo_log WHERE "
        "used=0) || '/' "
        "|| (SELECT count(*) FROM tags) || '/' || (SELECT count(*) FROM keyword_tags)");
  };
  struct Case {
    std::string tool;
    json args;
    // Chosen so that another write of the same change comes before it: the product before its undo
    // entry, the tag before its link to the keyword. Refusing the first write would leave nothing
    // to roll back.
    std::string refused_table;  // the write that fails
    std::string label;          // of the entry written when nothing fails
  } cases[] = {
      {"add_app", {{"found", found}}, "undo_log", "Added Tide Clock"},
      {"manage_tags",
       {{"app", product_}, {"tag", "Brand"}, {"keywords", "calm"}},
       "keyword_tags",
       "Added the tag Brand"},
  };
  engine::EventReceiver events = engine_->events.subscribe();
  for (const Case& c : cases) {
    const std::string before = state();
    // The trigger makes each insert into this table fail with an error, as a write that goes wrong
    // would.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON " + c.refused_table +
        " BEGIN SELECT RAISE(ABORT,'refused'); END;");
    json refused = call(c.tool, c.args);
    // Dropped before the checks, so that the second try can succeed and the next case can create a
    // trigger of the same name.
    sql("DROP TRIGGER refuse");
    EXPECT_EQ(refused["isError"], true) << c.tool << refused.dump();
    EXPECT_EQ(state(), before) << c.tool;
    // A notice for a change that was rolled back would offer an undo id that leads nowhere.
    EXPECT_TRUE(ai_changes(events).empty()) << c.tool;

    // The same arguments succeed now, which shows that the trigger alone caused the refusal.
    json done = call(c.tool, c.args);
    ASSERT_EQ(done["isError"], false) << c.tool << done.dump();
    std::vector<json> changes = ai_changes(events);
    ASSERT_EQ(changes.size(), 1U) << c.tool;
    json entries = page("changes", nullptr);
    EXPECT_EQ(entries[0]["id"], changes[0]["undo"]) << c.tool;
    EXPECT_EQ(entries[0]["label"], c.label) << c.tool;
    EXPECT_EQ(entries[0]["by"], "Cursor") << c.tool;
    page("undo", {{"id", changes[0]["undo"]}});
    // The undo has to take back each part of the change, so the counts are equal again and the
    // next case starts clean.
    EXPECT_EQ(state(), before) << c.tool;
  }
}

TEST_F(ChangeOnEngine, StopsFollowingTheCompetitorsOwnDeveloperNotANamesake) {
  std::vector<core::AppInfo> infos(2);
  for (std::size_t i = 0; i < infos.size(); ++i) {
    infos[i].key = fmt::format("60{}", i);
    infos[i].name = fmt::format("Tide {}", i);
    // Both developers share this name and differ only in developer_id, d0 and d1, so a match by
    // name would pick the wrong one.
    infos[i].developer = "Harbour";
    infos[i].developer_id = fmt::format("d{}", i);
  }
  auto saved = db::save_apps(*engine_->db, infos, 0);
  ASSERT_TRUE(saved);
  std::vector<json> rivals;
  for (const db::App& app : *saved) {
    rivals.push_back(page("rival.add", {{"product", product_}, {"app", app.id}})["id"]);
  }
  auto followed = [&] {
    std::vector<std::string> ids;
    // Gives the ids, since the names could not tell the two developers apart.
    for (const json& d : page("developers", json::object())) {
      ids.push_back(d["id"].get<std::string>());
    }
    return ids;
  };
  auto follow = [&](const json& rival, bool on) {
    return call("follow_developer", {{"app", product_}, {"competitor", rival}, {"follow", on}});
  };

  ASSERT_EQ(follow(rivals[0], true)["isError"], false);
  EXPECT_EQ(followed(), std::vector<std::string>{"d0"});
  // d0 is followed and d1 is not. Stopping d1 has to be refused and must leave d0 alone, even
  // though the message can only show the shared name.
  json namesake = follow(rivals[1], false);
  EXPECT_EQ(namesake["isError"], true);
  EXPECT_EQ(namesake["content"][0]["text"], "\"Harbour\" is not followed.");
  EXPECT_EQ(followed(), std::vector<std::string>{"d0"});

  ASSERT_EQ(follow(rivals[1], true)["isError"], false);
  // Both are followed at this point, so the stop has two candidates of the same name and must take
  // d1.
  json stopped = follow(rivals[1], false);
  EXPECT_EQ(stopped["structuredContent"], json({{"stopped", "Harbour"}})) << stopped.dump();
  EXPECT_EQ(followed(), std::vector<std::string>{"d0"});
  ASSERT_EQ(follow(rivals[0], false)["isError"], false);
  EXPECT_TRUE(followed().empty());
}

TEST_F(ChangeOnEngine, RemovesOnlyTheUsersOwnTopics) {
  json topic = call("add_review_topic", {{"name", "Dark mode"}, {"words", "dark, night"}});
  ASSERT_EQ(topic["isError"], false) << topic.dump();
  const json id = topic["structuredContent"]["topic"];
  auto own = [&] {
    std::size_t n = 0;
    // Held in a variable so that the topics outlive the start of the loop below.
    const json listed = page("topics", {{"apps", json::array()}, {"filter", {{"lang", "en"}}}});
    for (const json& t : listed["topics"]) {
      if (t["own"] == true) ++n;
    }
    return n;
  };
  // Taken while the user's own topic exists, so the count covers it as well as the built-in ones.
  const std::size_t all_before =
      page("topics", {{"apps", json::array()}, {"filter", {{"lang", "en"}}}})["topics"].size();
  EXPECT_EQ(own(), 1U);
  // Topic ids that are not the user's own remove nothing, built-in topics included.
  for (int other = 0; other < 40; ++other) {
    if (other == id) continue;
    // The call is no error even when nothing is removed, so only the count afterwards shows that
    // the topics are still there.
    EXPECT_EQ(call("remove_review_topic", {{"topic", other}})["isError"], false);
  }
  EXPECT_EQ(
      page("topics", {{"apps", json::array()}, {"filter", {{"lang", "en"}}}})["topics"].size(),
      all_before);
  // The user's own topic can still be removed after all those calls, and removed tells that it
  // really was.
  EXPECT_EQ(call("remove_review_topic", {{"topic", id}})["structuredContent"]["removed"], true);
  EXPECT_EQ(own(), 0U);
}

}  // namespace
}  // namespace quorvix::mcp::testing

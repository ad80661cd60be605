/*
 * Pins the exact title and body that alert_text builds from an alert event's JSON. One test walks
 * a table of events and expected texts, one feeds values that match no template and expects an
 * empty AlertText, and one compares the Markup form with the plain one. The first row uses
 * sample_alert_event, which alerts_sample and channel_test send as well, so a change to that
 * sample shows up here. The tests share no state and can run in any order.
 */
#include "engine/alerts/alert_text.h"

#include <gtest/gtest.h>

#include "engine/alerts/alert_delivery.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;

// The rows cover odd values as well as the templates. A smaller rank is the better one, so 11 to 7
// reads as up and 7 to 11 as down. Country codes match in either case ("DE" and "de" give
// Germany), an unknown code such as "xx" is shown as it came, and a missing one leaves an empty
// place. A rating that is null or absent prints as null, and an app given as the number 7 prints
// as an empty text.
TEST(AlertText, EveryTypeByItsTemplate) {
  struct Case {
    json event;
    std::string_view title, body;
  } cases[] = {
      {sample_alert_event(), "Your app entered the top 10", "habit tracker in Germany, 11 to 7"},
      {{{"type", "entered_top"},
        {"app", "A"},
        {"keyword", "k"},
        {"country", "us"},
        {"from", nullptr},
        {"to", 4},
        {"top", 10}},
       "A entered the top 10",
       "k in United States, outside the results to 4"},
      {{{"type", "left_top"},
        {"app", "A"},
        {"keyword", "k"},
        {"country", "DE"},
        {"from", 9},
        {"to", nullptr},
        {"top", 10}},
       "A left the top 10",
       "k in Germany, 9 to outside the results"},
      {{{"type", "moved"},
        {"app", "A"},
        {"keyword", "k"},
        {"country", "de"},
        {"from", 11},
        {"to", 7}},
       "A moved up",
       "k in Germany, 11 to 7"},
      {{{"type", "moved"},
        {"app", "A"},
        {"keyword", "k"},
        {"country", "de"},
        {"from", 7},
        {"to", 11}},
       "A moved down",
       "k in Germany, 7 to 11"},
      {{{"type", "moved"}, {"app", "A"}, {"keyword", "k"}, {"country", "de"}, {"from", 7}},
       "A moved up",
       "k in Germany, 7 to outside the results"},
      {{{"type", "moved"}, {"app", "A"}, {"keyword", "k"}, {"country", "de"}, {"to", 7}},
       "A moved down",
       "k in Germany, outside the results to 7"},
      {{{"type", "left_results"}, {"app", "A"}, {"keyword", "k"}, {"country", "xx"}, {"from", 3}},
       "A left the results",
       "k in xx, it was 3"},
      {{{"type", "rival_passed"},
        {"app", "A"},
        {"rival", "R"},
        {"keyword", "k"},
        {"country", "de"},
        {"mine", 5},
        {"theirs", 2}},
       "R passed A",
       "k in Germany, 2 and 5"},
      {{{"type", "entered_chart"},
        {"app", "A"},
        {"chart", "top free"},
        {"country", "de"},
        {"to", 12}},
       "A entered top free",
       "Number 12 in Germany"},
      {{{"type", "low_review"}, {"app", "A"}, {"country", "de"}, {"stars", 1}, {"title", "Bad"}},
       "A new 1 star review for A",
       "Bad, Germany"},
      {{{"type", "low_review"}, {"app", "A"}, {"country", "de"}, {"stars", 2.0}, {"title", ""}},
       "A new outside the results star review for A",
       "No title, Germany"},
      {{{"type", "rating_drop"}, {"app", "A"}, {"country", "de"}, {"from", 4.5}, {"to", 4.4}},
       "A: the average went down",
       "4.5 to 4.4 in Germany"},
      {{{"type", "rating_drop"}, {"app", "A"}, {"country", "de"}, {"from", nullptr}},
       "A: the average went down",
       "null to null in Germany"},
      {{{"type", "rival_changed"}, {"rival", "R"}, {"what", "screenshots"}},
       "R changed its page",
       "New screenshots"},
      {{{"type", "rival_changed"}, {"rival", "R"}, {"what", "name"}},
       "R changed its page",
       "A new name"},
      {{{"type", "rival_changed"}, {"rival", "R"}}, "R changed its page", "A new description"},
      {{{"type", "developer_new_app"}, {"developer", "D"}, {"app", "New"}},
       "D put out a new app",
       "New"},
      {{{"type", "developer_gone_app"}, {"developer", "D"}, {"app", "Old"}},
       "D has an app less",
       "Old is no longer on the App Store"},
      {{{"type", "suggest_started"},
        {"keyword", "k"},
        {"country", "de"},
        {"from", nullptr},
        {"to", 4}},
       "Apple now suggests k",
       "After 4 letters in Germany"},
      {{{"type", "suggest_sooner"}, {"keyword", "k"}, {"country", "de"}, {"from", 5}, {"to", 3}},
       "Apple suggests k sooner",
       "After 3 letters instead of 5 in Germany"},
      {{{"type", "suggest_gone"},
        {"keyword", "k"},
        {"country", "de"},
        {"from", 5},
        {"to", nullptr}},
       "Apple no longer suggests k",
       "In Germany; it came after 5 letters"},
      {{{"type", "entered_top"},
        {"app", 7},
        {"keyword", "k"},
        {"from", -2},
        {"to", 1.5},
        {"top", 10}},
       " entered the top 10",
       "k in , -2 to outside the results"},
  };
  for (const Case& c : cases) {
    const AlertText text = alert_text(c.event);
    // EXPECT keeps the loop going after a mismatch, and the dumped event tells which row failed,
    // since the rows share this line.
    EXPECT_EQ(text.title, c.title) << c.event.dump();
    EXPECT_EQ(text.body, c.body) << c.event.dump();
  }
}

TEST(AlertText, NothingForUnknownEvents) {
  // The inputs fail in different ways: a type without a template, an object with no type, then a
  // list, a text and a null, which are not objects at all. The list and the text hold a real type
  // name, which must not be enough outside an object.
  for (const json& event : {json{{"type", "renamed"}, {"app", "A"}}, json{{"app", "A"}},
                            json::array({"entered_top"}), json("entered_top"), json(nullptr)}) {
    EXPECT_EQ(alert_text(event), AlertText{}) << event.dump();
  }
}

TEST(AlertText, MarkupFormEscapesTheValues) {
  const json event = {{"type", "low_review"},
                      {"app", "Tom & Jerry"},
                      {"country", "us"},
                      {"stars", 1},
                      {"title", "<b>worst</b>"}};
  // Values must be escaped one time. Replacing the brackets before the ampersand would escape the
  // ampersand of the new entities again and fail here.
  EXPECT_EQ(alert_text(event, AlertTextForm::Markup),
            (AlertText{"A new 1 star review for Tom &amp; Jerry",
                       "&lt;b&gt;worst&lt;/b&gt;, United States"}));
  // The same event in the default form keeps its ampersand, so escaping depends on the form asked
  // for and not on the event.
  EXPECT_EQ(alert_text(event).title, "A new 1 star review for Tom & Jerry");
}

}  // namespace
}  // namespace quorvix::engine

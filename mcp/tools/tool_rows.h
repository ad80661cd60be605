/*
 * Describes each tool to clients and ties it to the function that runs it, all as compile-time
 * constants. A tool is made of a parameter array, a list of request names and a Tool that joins
 * them with a name, title, description, level and run function. Read tools go through run_tool;
 * Change and Remove tools go through run_change_tool, which hands their steps a ToolContext with
 * the store writes. The tools are linked by ids: list_apps gives app and competitor ids,
 * search_apps gives found ids.
 */
#pragma once

// The catalogue rows of the comparison, place, search, status, draft, change and remove
// tools; catalogue.cpp puts them in the one table in catalogue order.

#include <array>
#include <string_view>

#include "mcp/tools/app_change_tools.h"
#include "mcp/tools/catalogue.h"
#include "mcp/tools/compare_tools.h"
#include "mcp/tools/draft_tools.h"
#include "mcp/tools/keyword_change_tools.h"
#include "mcp/tools/place_tools.h"
#include "mcp/tools/search_tools.h"
#include "mcp/tools/tool_context.h"

namespace quorvix::mcp::rows {

// A question mark at the end of a name marks a parameter that may be left out. The second string
// is the kind of value: int, text, texts for a list, bool, map, or choices split by bars such as
// ios|play. The array deduces its length from the entries, so a new parameter needs no count.
inline constexpr std::array kCompetitorKeywordsParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"competitor", "int", "competitor id from list_apps"},
    ToolParam{"country?", "text",
              "two letter country code; the first country of the app when left out"},
    ToolParam{"limit?", "int", "most rows to return, 100 when left out, at most 500"},
    ToolParam{"offset?", "int", "rows to skip, for the next page"},
};
// The request names behind the tool; "library" leads each list because the library is fetched
// before the steps run. The length is written out because bare string literals would deduce an
// array of char pointers. Keep it in step with the names: three names in an array of 2 do not
// compile, but two names in an array of 3 do, and leave an empty name at the end.
inline constexpr std::array<std::string_view, 2> kCompetitorKeywordsMethods = {"library", "shared"};
// Long answers are read in pages: with the default limit of 100, offset 100 gives rows 101 to 200
// and offset 200 the hundred after that. The competitor is required here, because it is shown
// beside the app and does not replace it.
inline constexpr Tool kCompetitorKeywords{"competitor_keywords",
                                          "Against a competitor",
                                          "Ranks of the app and one competitor side by side, from "
                                          "searches made in Quorvix. Apple gives no full list.",
                                          kCompetitorKeywordsParams,
                                          ToolLevel::Read,
                                          kCompetitorKeywordsMethods,
                                          run_tool<competitor_keywords>};

// No app id is asked for, so there is no first country of an app to fall back on, and the
// countries have to be given.
inline constexpr std::array kCompareCountriesParams = {
    ToolParam{"keyword", "text", "the keyword"},
    ToolParam{"countries", "texts", "up to 12 country codes"},
    ToolParam{"device?", "iphone|ipad|mac", "iphone when left out"},
};
inline constexpr std::array<std::string_view, 2> kCompareCountriesMethods = {"library", "compare"};
// Read level, although a call can queue checks: asking for us, de and jp when only us has an
// answer puts the other two in the queue. Read therefore does not promise that a call starts no
// work.
inline constexpr Tool kCompareCountries{
    "compare_countries",
    "Compare countries",
    "One keyword in several countries: popularity, difficulty and the first ten apps. Countries "
    "without an answer yet are put in the queue.",
    kCompareCountriesParams,
    ToolLevel::Read,
    kCompareCountriesMethods,
    run_tool<compare_countries>};

// One parameter takes three forms of input: a name, a store link or a package name.
// play_package_name in search_tools.h is the test for the last form, for example
// com.example.sleep.
inline constexpr std::array kSearchAppsParams = {
    ToolParam{"text", "text", "name, App Store or Google Play link, or a Google Play package name"},
    ToolParam{"country", "text", "two letter country code, for example us"},
};
inline constexpr std::array<std::string_view, 2> kSearchAppsMethods = {"library", "find"};
// add_app and link_store ask for a found id and accept no link or name, so a client has to call
// this tool before either of them. A change to what the id means affects all three.
inline constexpr Tool kSearchApps{
    "search_apps",
    "Search the App Store",
    "Finds apps by name or store link. Google Play cannot be searched by name: give its link or "
    "package name. The ids it returns work in add_app and link_store.",
    kSearchAppsParams,
    ToolLevel::Read,
    kSearchAppsMethods,
    run_tool<search_apps>};

// The app stays required when a competitor is given, because the default country is taken from the
// app. play_ranks has the same three parameters, and chart_positions has them with days added.
inline constexpr std::array kCompareStoresParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"competitor?", "int", "a competitor instead of the app"},
    ToolParam{"country?", "text",
              "two letter country code; the first country of the app when left out"},
};
inline constexpr std::array<std::string_view, 2> kCompareStoresMethods = {"library", "page"};
// The last part of the answer is a difference in both directions: with "sleep sounds" on one page
// and "sleep timer" on the other, sounds is listed for the first store and timer for the second,
// while sleep is in neither list.
inline constexpr Tool kCompareStores{
    "compare_stores",
    "App Store and Google Play side by side",
    "The App Store and Google Play pages of the app or a competitor next to each other: name, "
    "subtitle or short description, description, ratings, installs and the words used in only one "
    "store.",
    kCompareStoresParams,
    ToolLevel::Read,
    kCompareStoresMethods,
    run_tool<compare_stores>};

inline constexpr std::array kPlayRanksParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"competitor?", "int", "a competitor instead of the app"},
    ToolParam{"country?", "text",
              "two letter country code; the first country of the app when left out"},
};
// Two answers are needed besides the library: "keywords" for what the app tracks and "play.ranks"
// for the places.
inline constexpr std::array<std::string_view, 3> kPlayRanksMethods = {"library", "keywords",
                                                                      "play.ranks"};
// Only the first 30 results are read, so an app at place 31 looks the same as one at place 200 or
// one that is not listed at all. No place therefore means "not in the first 30" and nothing
// stronger.
inline constexpr Tool kPlayRanks{
    "play_ranks",
    "Google Play ranks",
    "The place of the app or a competitor in Google Play search for each tracked keyword: the "
    "first 30 results only, with the place at the check before. Only when the user turned Play "
    "ranks on in Settings.",
    kPlayRanksParams,
    ToolLevel::Read,
    kPlayRanksMethods,
    run_tool<play_ranks>};

// days falls back to 30 here but to 7 in app_timeline, so a client that wants to set chart moves
// against events has to pass the same number to both.
inline constexpr std::array kChartPositionsParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"competitor?", "int", "a competitor instead of the app"},
    ToolParam{"country?", "text",
              "two letter country code; the first country of the app when left out"},
    ToolParam{"days?", "int", "30 when left out"},
};
inline constexpr std::array<std::string_view, 2> kChartPositionsMethods = {"library", "app.charts"};
inline constexpr Tool kChartPositions{
    "chart_positions",
    "Top chart places",
    "Where the app or a competitor stands in the top free, paid and grossing charts of its "
    "category, in each tracked country, with the change.",
    kChartPositionsParams,
    ToolLevel::Read,
    kChartPositionsMethods,
    run_tool<chart_positions>};

inline constexpr std::array kKeywordCountriesParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"keyword", "text", "a keyword the app tracks"},
    ToolParam{"country?", "text",
              "two letter country code; the first country of the app when left out"},
    ToolParam{"device?", "iphone|ipad|mac", "iphone when left out"},
};
inline constexpr std::array<std::string_view, 3> kKeywordCountriesMethods = {"library", "keywords",
                                                                             "keyword.detail"};
// The country narrows only the list of top apps. With de chosen, the top apps are those of
// Germany, while rank, popularity and difficulty still come for each country read so far.
inline constexpr Tool kKeywordCountries{
    "keyword_countries",
    "One keyword in every country",
    "A keyword the app tracks, in every country Quorvix has read it: the app's rank, Apple's "
    "popularity and the difficulty there, with the top apps of the chosen country.",
    kKeywordCountriesParams,
    ToolLevel::Read,
    kKeywordCountriesMethods,
    run_tool<keyword_countries>};

// day names one date, written year first, and has no default. It is not the same as days in
// chart_positions, which is a length of time.
inline constexpr std::array kKeywordOnDayParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"keyword", "text", "a keyword the app tracks"},
    ToolParam{"day", "text", "the day, as 2026-12-01"},
    ToolParam{"country?", "text",
              "two letter country code; the first country of the app when left out"},
    ToolParam{"device?", "iphone|ipad|mac", "iphone when left out"},
};
inline constexpr std::array<std::string_view, 3> kKeywordOnDayMethods = {"library", "keywords",
                                                                         "keyword.day"};
inline constexpr Tool kKeywordOnDay{"keyword_on_day",
                                    "Top apps on one day",
                                    "The apps Apple showed for a tracked keyword on one past day, "
                                    "in order. Only days Quorvix checked.",
                                    kKeywordOnDayParams,
                                    ToolLevel::Read,
                                    kKeywordOnDayMethods,
                                    run_tool<keyword_on_day>};

// Leaving country out widens the answer to every country. In the tools that take an app and an
// optional country, leaving it out narrows the answer to the app's first country instead.
inline constexpr std::array kRankSpreadParams = {
    ToolParam{"country?", "text", "two letters; every country when left out"},
    ToolParam{"device?", "iphone|ipad|mac", "iphone when left out"},
};
inline constexpr std::array<std::string_view, 2> kRankSpreadMethods = {"library", "spread"};
// The groups do not overlap: keywords at 1, 4, 10 and 11 count as one at number 1, two at places 2
// to 10 and one lower. "Not in the results" is the outcome of a check, while "not checked yet"
// means there is no outcome, so the two must not be added together.
inline constexpr Tool kRankSpread{
    "rank_spread",
    "Where the keywords rank",
    "For each app in a store: how many of its keywords are at number 1, at places 2 to 10, lower, "
    "not in the results, and not checked yet.",
    kRankSpreadParams,
    ToolLevel::Read,
    kRankSpreadMethods,
    run_tool<rank_spread>};

inline constexpr std::array kAppTimelineParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"competitor?", "int", "a competitor instead of the app"},
    ToolParam{"days?", "int", "7 when left out"},
};
inline constexpr std::array<std::string_view, 2> kAppTimelineMethods = {"library", "happenings"};
inline constexpr Tool kAppTimeline{"app_timeline",
                                   "What happened",
                                   "A dated list of what happened to the app: releases, store page "
                                   "changes, chart moves, big rank moves and the user's notes.",
                                   kAppTimelineParams,
                                   ToolLevel::Read,
                                   kAppTimelineMethods,
                                   run_tool<app_timeline>};

// The developer is never named directly: the client gives a competitor, and the developer is the
// one behind that app. Leaving follow out starts following, so stopping needs an explicit false.
inline constexpr std::array kFollowDeveloperParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"competitor", "int", "the competitor whose developer to follow"},
    ToolParam{"follow?", "bool", "false stops following; true when left out"},
};
// One request for each value of follow: developer.watch starts and developer.unwatch stops.
inline constexpr std::array<std::string_view, 4> kFollowDeveloperMethods = {
    "library", "developers", "developer.watch", "developer.unwatch"};
// StoreOps.developer_id gives the steps the store's id of the developer. It can also answer none,
// which is a success and not an error, so the steps have to tell the two apart.
inline constexpr Tool kFollowDeveloper{
    "follow_developer",
    "Follow a competitor's developer",
    "Follows the developer of a competitor on the App Store: once a day Quorvix looks at their "
    "apps and sends an alert when one comes out or is taken off the store. follow false stops it.",
    kFollowDeveloperParams,
    ToolLevel::Change,
    kFollowDeveloperMethods,
    run_change_tool<follow_developer>};

inline constexpr std::array kLinkStoreParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"found", "int", "the found id from search_apps"},
    ToolParam{"competitor?", "int", "link it to this competitor instead"},
};
// product.link is for the app itself and rival.link for a competitor, so the optional competitor
// decides which one applies. add_app is split the same way between product.add and rival.add.
inline constexpr std::array<std::string_view, 3> kLinkStoreMethods = {"library", "product.link",
                                                                      "rival.link"};
inline constexpr Tool kLinkStore{
    "link_store",
    "Link a store page",
    "Link the App Store or Google Play page to the app or one of its competitors. Find the page "
    "with search_apps first; for Google Play give search_apps the link or the package name.",
    kLinkStoreParams,
    ToolLevel::Change,
    kLinkStoreMethods,
    run_change_tool<link_store>};

inline constexpr std::array kAddCountriesParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"countries", "texts", "two letter country codes"},
};
inline constexpr std::array<std::string_view, 2> kAddCountriesMethods = {"library",
                                                                         "product.countries"};
// Keywords are tracked for each country separately. An app with 50 keywords in us that gains de
// here has none of them in de until add_keywords or copy_keywords puts them there.
inline constexpr Tool kAddCountries{"add_countries",
                                    "Add countries",
                                    "Start checking the app in more countries. Its keywords are "
                                    "not copied; use add_keywords with countries for that.",
                                    kAddCountriesParams,
                                    ToolLevel::Change,
                                    kAddCountriesMethods,
                                    run_change_tool<add_countries>};

// No app id, because the topic is the user's own and applies to all kept reviews. Entries may be
// the start of a word, so night can also cover nightly; very short entries will match a lot.
inline constexpr std::array kAddReviewTopicParams = {
    ToolParam{"name", "text", "for example Dark mode"},
    ToolParam{"words", "texts", "words or word starts, for example [dark mode, night]"},
};
inline constexpr std::array<std::string_view, 2> kAddReviewTopicMethods = {"library", "topic.add"};
inline constexpr Tool kAddReviewTopic{
    "add_review_topic",
    "Add a review topic",
    "A topic of the user's own, found by words. All kept reviews are read again for it.",
    kAddReviewTopicParams,
    ToolLevel::Change,
    kAddReviewTopicMethods,
    run_change_tool<add_review_topic>};

inline constexpr std::array kRemoveCountryParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"country", "text", "two letter country code, for example us"},
};
inline constexpr std::array<std::string_view, 2> kRemoveCountryMethods = {"library",
                                                                          "product.removeCountry"};
// The Remove level is what sets this row apart from a Change tool; the run function is the same
// run_change_tool, so the level has to be set by hand for a tool that takes something away.
inline constexpr Tool kRemoveCountry{
    "remove_country",
    "Stop checking a country",
    "Stop checking the app in one country. The user can take this back in Quorvix.",
    kRemoveCountryParams,
    ToolLevel::Remove,
    kRemoveCountryMethods,
    run_change_tool<remove_country>};

// movers changes the question from "what is in the list" to "what moved in 7 days". The moves are
// worked out from lists already read on this computer, so a chart that was not read before has
// nothing to be compared with.
inline constexpr std::array kTopChartsParams = {
    ToolParam{"country", "text", "two letter country code, for example us"},
    ToolParam{"category?", "text",
              "Apple's category number, for example 6013 Health & Fitness, 6007 Productivity, 6014 "
              "Games; 36 (all apps) when left out"},
    ToolParam{"kind?", "free|paid|grossing", "free when left out"},
    ToolParam{"movers?", "bool",
              "true: what climbed, fell, came in and left in the last 7 days, from lists read on "
              "this computer"},
    ToolParam{"limit?", "int", "most rows to return, 100 when left out, at most 500"},
};
// "charts" is for the list itself and "charts.movers" for the changes, in line with the movers
// parameter.
inline constexpr std::array<std::string_view, 3> kTopChartsMethods = {"library", "charts",
                                                                      "charts.movers"};
inline constexpr Tool kTopCharts{
    "top_charts",
    "Top charts",
    "The top 100 free, paid or grossing apps of a category in one country, from Apple's own lists. "
    "Reading a list that is not saved yet takes a few seconds.",
    kTopChartsParams,
    ToolLevel::Read,
    kTopChartsMethods,
    run_tool<top_charts>};

inline constexpr std::array kPopularSearchesParams = {
    ToolParam{"country", "text", "two letter country code, for example us"},
    ToolParam{"like?", "text", "only searches with this text in them"},
    ToolParam{"limit?", "int", "most rows to return, 100 when left out, at most 500"},
};
inline constexpr std::array<std::string_view, 2> kPopularSearchesMethods = {"library", "popular"};
// An empty answer can mean two things: there is no Apple Ads data, or, when like is given, no
// search in the list holds that text. Trying again without like tells them apart.
inline constexpr Tool kPopularSearches{
    "popular_searches",
    "Popular searches",
    "What people search most in a country, with Apple's popularity, from Apple Ads' weekly lists. "
    "Empty when Quorvix has no Apple Ads data.",
    kPopularSearchesParams,
    ToolLevel::Read,
    kPopularSearchesMethods,
    run_tool<popular_searches>};

inline constexpr std::array kKeywordStartersParams = {
    ToolParam{"app", "int", "id from list_apps"},
};
inline constexpr std::array<std::string_view, 2> kKeywordStartersMethods = {"library", "starters"};
// This only proposes words. Nothing is tracked until the client passes the ones it wants to
// add_keywords, which is why the tool stays at Read level.
inline constexpr Tool kKeywordStarters{
    "keyword_starters",
    "Words to start with",
    "Words taken from the app's own name, subtitle and store suggestions, with where each came "
    "from. A good first list for a new app.",
    kKeywordStartersParams,
    ToolLevel::Read,
    kKeywordStartersMethods,
    run_tool<keyword_starters>};

// "status" covers the running check and what is left of it; "checks.failed" covers the searches
// that failed and their reasons.
inline constexpr std::array<std::string_view, 3> kCheckStatusMethods = {"library", "status",
                                                                        "checks.failed"};
// The empty braces stand where other rows name their parameter array: the tool takes no arguments.
// check_everything is written the same way.
inline constexpr Tool kCheckStatus{
    "check_status",
    "Check status",
    "Whether Quorvix is checking now, how many searches are done and left, the minutes left, and "
    "the searches that failed with the reason.",
    {},
    ToolLevel::Read,
    kCheckStatusMethods,
    run_tool<check_status>};

inline constexpr std::array kExportCsvParams = {
    ToolParam{"what", "keywords|history|competitors", "which table"},
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"country?", "text",
              "two letter country code; the first country of the app when left out"},
    ToolParam{"device?", "iphone|ipad|mac", "iphone when left out"},
};
// The choices of what line up with the three export requests, but competitors goes with
// export.rivals, so the name cannot be built by putting "export." in front of the choice. Another
// table needs a new choice above, its request here and a length of 5.
inline constexpr std::array<std::string_view, 4> kExportCsvMethods = {
    "library", "export.keywords", "export.history", "export.rivals"};
// The answer carries the file name and the whole text, so handing over the file is the client's
// part.
inline constexpr Tool kExportCsv{
    "export_csv",
    "Export as CSV",
    "The same CSV the Export button saves: keywords of an app, rank history of an app, or its "
    "competitors' numbers. Returns the file name and its text; give it to the user as a file.",
    kExportCsvParams,
    ToolLevel::Read,
    kExportCsvMethods,
    run_tool<export_csv>};

// The work multiplies: 5 keywords copied to 3 countries can start up to 15 trackings, and each one
// costs a search every day, as add_keywords explains.
inline constexpr std::array kCopyKeywordsParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"keywords", "texts", "keywords the app tracks"},
    ToolParam{"countries", "texts", "two letter country codes to copy them to"},
};
inline constexpr std::array<std::string_view, 3> kCopyKeywordsMethods = {"library", "keywords",
                                                                         "keywords.copy"};
// A country the app is not in yet is added along the way, so add_countries does not have to be
// called first.
inline constexpr Tool kCopyKeywords{"copy_keywords",
                                    "Track keywords in more countries",
                                    "Starts tracking some of the app's keywords in other countries "
                                    "too. Countries the app is not in yet are added.",
                                    kCopyKeywordsParams,
                                    ToolLevel::Change,
                                    kCopyKeywordsMethods,
                                    run_change_tool<copy_keywords>};

// name is required even when only the line under it is to change, so the client then has to send
// the current name again.
inline constexpr std::array kRenameAppParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"name", "text", "the new name"},
    ToolParam{"about?", "text", "one line under the name"},
};
inline constexpr std::array<std::string_view, 2> kRenameAppMethods = {"library", "product.rename"};
inline constexpr Tool kRenameApp{"rename_app",
                                 "Rename an app",
                                 "Changes the name or the one-line description the user sees for "
                                 "an app in Quorvix. The store page is not changed.",
                                 kRenameAppParams,
                                 ToolLevel::Change,
                                 kRenameAppMethods,
                                 run_change_tool<rename_app>};

// paused is the wanted state and not a switch: sending true twice asks for a paused app both times
// and does not resume it.
inline constexpr std::array kPauseAppParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"paused", "bool", "true to pause, false to resume"},
};
inline constexpr std::array<std::string_view, 2> kPauseAppMethods = {"library", "product.pause"};
inline constexpr Tool kPauseApp{
    "pause_app",
    "Pause or resume an app",
    "Paused apps are not checked until they are resumed. Their data stays.",
    kPauseAppParams,
    ToolLevel::Change,
    kPauseAppMethods,
    run_change_tool<pause_app>};

// country is required although it stands after an optional parameter, because the question mark
// belongs to the single name and not to its position. There is no fallback to the app's first
// country here.
inline constexpr std::array kReadReviewsParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"competitor?", "int", "id from list_apps; the app itself when left out"},
    ToolParam{"country", "text", "two letter country code, for example us"},
};
inline constexpr std::array<std::string_view, 2> kReadReviewsMethods = {"library",
                                                                        "app.readReviews"};
// The call only starts the reading. app_reviews called straight afterwards can still show the old
// reviews, which is why the description tells the client how long to wait and what to call next.
inline constexpr Tool kReadReviews{
    "read_reviews",
    "Read reviews in a country",
    "Asks the App Store for the newest reviews of the app or a competitor in one country. They "
    "arrive in a minute or two; then use app_reviews or review_topics.",
    kReadReviewsParams,
    ToolLevel::Change,
    kReadReviewsMethods,
    run_change_tool<read_reviews>};

inline constexpr std::array<std::string_view, 2> kCheckEverythingMethods = {"library", "check.all"};
// The pace sets how long this takes: 600 searches at about ten a minute are an hour. check_status
// shows how many are left.
inline constexpr Tool kCheckEverything{
    "check_everything",
    "Check everything now",
    "Starts a full check of every app, keyword, page and chart now instead of at the next planned "
    "time. About ten searches a minute.",
    {},
    ToolLevel::Change,
    kCheckEverythingMethods,
    run_change_tool<check_everything>};

// The app is needed as well as the competitor, because what ends is the tie between the two.
inline constexpr std::array kRemoveCompetitorParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"competitor", "int", "id from list_apps"},
};
inline constexpr std::array<std::string_view, 2> kRemoveCompetitorMethods = {"library",
                                                                             "rival.delete"};
inline constexpr Tool kRemoveCompetitor{
    "remove_competitor",
    "Remove a competitor",
    "Stops following a competitor of the app. The user can take this back in Quorvix.",
    kRemoveCompetitorParams,
    ToolLevel::Remove,
    kRemoveCompetitorMethods,
    run_change_tool<remove_competitor>};

// The topic is named by id and not by its text, so a client has to keep the id that
// add_review_topic answered with.
inline constexpr std::array kRemoveReviewTopicParams = {
    ToolParam{"topic", "int", "the id add_review_topic returned"},
};
inline constexpr std::array<std::string_view, 2> kRemoveReviewTopicMethods = {"library",
                                                                              "topic.delete"};
// Unlike remove_country and remove_competitor, the description does not offer that the user can
// take this back; keep the wording in step with what the removal really allows.
inline constexpr Tool kRemoveReviewTopic{
    "remove_review_topic",
    "Remove a review topic",
    "Removes a review topic that was added with add_review_topic. Built-in topics stay.",
    kRemoveReviewTopicParams,
    ToolLevel::Remove,
    kRemoveReviewTopicMethods,
    run_change_tool<remove_review_topic>};

// store and language fall back to ios and en-US, the same as in save_draft, so calls that leave
// both out speak of the same draft. For Google Play, store has to be given in both tools.
inline constexpr std::array kGetDraftParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"store?", "ios|play", "ios when left out"},
    ToolParam{"language?", "text", "for example en-US, which is used when left out"},
};
// "draft" is for the text being worked on and "page" for what the store shows now.
inline constexpr std::array<std::string_view, 3> kGetDraftMethods = {"library", "draft", "page"};
inline constexpr Tool kGetDraft{"get_draft",
                                "Store text draft",
                                "The draft of the store texts with the number of characters "
                                "allowed, and what is in the store now.",
                                kGetDraftParams,
                                ToolLevel::Read,
                                kGetDraftMethods,
                                run_tool<get_draft>};

// countries only counts for an app of the user's own; together with competitor_of it is not used.
inline constexpr std::array kAddAppParams = {
    ToolParam{"found", "int", "id from search_apps"},
    ToolParam{"competitor_of?", "int", "app id; adds it as a competitor of that app"},
    ToolParam{"countries?", "texts", "countries to check; not used for competitors"},
};
inline constexpr std::array<std::string_view, 3> kAddAppMethods = {"library", "product.add",
                                                                   "rival.add"};
inline constexpr Tool kAddApp{
    "add_app",
    "Add an app",
    "Adds an app to the user's apps, or as a competitor of one of them. The user can undo it.",
    kAddAppParams,
    ToolLevel::Change,
    kAddAppMethods,
    run_change_tool<add_app>};

// The cost is keywords times countries: 100 keywords in 3 countries are 300 searches every day,
// about 30 minutes of checking at ten a minute. The limit of 100 is for keywords in one call and
// does not count the countries.
inline constexpr std::array kAddKeywordsParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"keywords", "texts", "up to 100"},
    ToolParam{"countries?", "texts", "the first country of the app when left out"},
    ToolParam{"device?", "iphone|ipad|mac", "iphone when left out"},
    ToolParam{"tag?", "text", "a tag for all of them"},
};
inline constexpr std::array<std::string_view, 2> kAddKeywordsMethods = {"library", "keywords.add"};
inline constexpr Tool kAddKeywords{
    "add_keywords",
    "Add keywords",
    "Starts tracking keywords. Each keyword in each country is one App Store search every day, so "
    "add only what is useful. The user can undo it.",
    kAddKeywordsParams,
    ToolLevel::Change,
    kAddKeywordsMethods,
    run_change_tool<add_keywords>};

inline constexpr std::array kRefreshRankingsParams = {
    ToolParam{"app", "int", "id from list_apps"},
};
inline constexpr std::array<std::string_view, 3> kRefreshRankingsMethods = {
    "library", "check.product", "checks.coverage"};
// This changes the order of the queue and not its speed: 200 keywords in one country still take
// about 20 minutes.
inline constexpr Tool kRefreshRankings{
    "refresh_rankings",
    "Check now",
    "Puts the keywords of an app at the front of the queue. About ten searches a minute.",
    kRefreshRankingsParams,
    ToolLevel::Change,
    kRefreshRankingsMethods,
    run_change_tool<refresh_rankings>};

// keyword and day are both optional, yet they choose what the note is attached to: a tracked
// keyword, or a date on the app's charts. The question marks alone do not show this, so the
// description has to.
inline constexpr std::array kSetNoteParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"text", "text", "up to 300 characters"},
    ToolParam{"keyword?", "text", "a tracked keyword"},
    ToolParam{"country?", "text",
              "two letter country code; the first country of the app when left out"},
    ToolParam{"day?", "text", "YYYY-MM-DD, puts the note on the charts"},
};
// "note.add" goes with a dated note on the charts and "keyword.note" with a note on a keyword, for
// which "keywords" supplies the tracked row.
inline constexpr std::array<std::string_view, 4> kSetNoteMethods = {"library", "keywords",
                                                                    "note.add", "keyword.note"};
inline constexpr Tool kSetNote{
    "set_note",
    "Write a note",
    "A note on a keyword, or with `day` a note on the app's charts. The user can undo it.",
    kSetNoteParams,
    ToolLevel::Change,
    kSetNoteMethods,
    run_change_tool<set_note>};

// remove is the reverse of the on flag of StoreOps.toggle_tag: true here means off there, and
// leaving it out puts the tag on.
inline constexpr std::array kManageTagsParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"tag", "text", "name of the tag"},
    ToolParam{"keywords", "texts", "tracked keywords"},
    ToolParam{"remove?", "bool", "true takes the tag off"},
};
// No request for the tag itself is listed, because StoreOps.toggle_tag writes straight into the
// library store. It takes row ids, and the "keywords" answer is where tracked_rows and row_ids get
// them from.
inline constexpr std::array<std::string_view, 2> kManageTagsMethods = {"library", "keywords"};
inline constexpr Tool kManageTags{
    "manage_tags",
    "Tags",
    "Puts a tag on keywords or takes it off. Tags hold for all countries. The user can undo it.",
    kManageTagsParams,
    ToolLevel::Change,
    kManageTagsMethods,
    run_change_tool<manage_tags>};

// Each key is a keyword and its value the meaning. StoreOps.save_translation files the pairs under
// "en", so a meaning in another language would still be stored as English.
inline constexpr std::array kTranslateKeywordsParams = {
    ToolParam{"translations", "map", "keyword → English meaning"},
};
// "library" stands alone because the write goes through StoreOps.save_translation and not through
// a request. save_draft is in the same position with suggest_draft_version.
inline constexpr std::array<std::string_view, 1> kTranslateKeywordsMethods = {"library"};
inline constexpr Tool kTranslateKeywords{
    "translate_keywords",
    "Translate keywords",
    "Writes what foreign keywords mean in English, shown small next to them.",
    kTranslateKeywordsParams,
    ToolLevel::Change,
    kTranslateKeywordsMethods,
    run_change_tool<translate_keywords>};

// The valid field names depend on store, and whats_new is the only one both stores share: subtitle
// belongs to the App Store, short to Google Play. Since ios is the default, Google Play fields
// need store set to play.
inline constexpr std::array kSaveDraftParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"fields", "map",
              "App Store: name, subtitle, keywords, promo, description, whats_new. Google Play: "
              "title, short, full, whats_new"},
    ToolParam{"reason?", "text", "one short sentence: why this is better"},
    ToolParam{"store?", "ios|play", "ios when left out"},
    ToolParam{"language?", "text", "en-US when left out"},
};
inline constexpr std::array<std::string_view, 1> kSaveDraftMethods = {"library"};
// One call carries one reason for one store and language, so two ideas sent together could not be
// judged apart. Too long texts are refused and not cut; get_draft tells the client the allowed
// lengths beforehand.
inline constexpr Tool kSaveDraft{
    "save_draft",
    "Suggest store text",
    "Suggests store texts. They wait in Quorvix until the user uses them; nothing is sent to a "
    "store. Call once for each idea. Too long texts are refused.",
    kSaveDraftParams,
    ToolLevel::Change,
    kSaveDraftMethods,
    run_change_tool<save_draft>};

// Leaving countries out reaches further here than in add_keywords, where it means the first
// country only. With sleep tracked in us and de, a call without countries stops both, and one with
// us leaves de alone.
inline constexpr std::array kRemoveKeywordsParams = {
    ToolParam{"app", "int", "id from list_apps"},
    ToolParam{"keywords", "texts", "tracked keywords"},
    ToolParam{"countries?", "texts", "all countries when left out"},
};
// The client gives keyword texts, so the tracked rows have to be looked up through "keywords"
// before "keywords.delete" can be told what to remove.
inline constexpr std::array<std::string_view, 3> kRemoveKeywordsMethods = {"library", "keywords",
                                                                           "keywords.delete"};
inline constexpr Tool kRemoveKeywords{
    "remove_keywords",
    "Remove keywords",
    "Stops tracking keywords. Their history goes with them until the user takes it back.",
    kRemoveKeywordsParams,
    ToolLevel::Remove,
    kRemoveKeywordsMethods,
    run_change_tool<remove_keywords>};

}  // namespace quorvix::mcp::rows

#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "stores/app_store_page.h"
#include "stores/app_store_reviews.h"
#include "stores/app_store_search.h"

namespace quorvix::stores {
namespace {

using nlohmann::json;

constexpr int kPageReviews = 2500;

std::string filler(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "Build habits that last, one small step a day. ";
  text.resize(bytes);
  return text;
}

json search_result(int i) {
  std::string id = std::to_string(1600000000 + i);
  std::string art = "https://is1-ssl.mzstatic.com/image/thumb/Purple221/v4/11/22/33/" + id;
  return {
      {"kind", "software"},
      {"wrapperType", "software"},
      {"trackId", 1600000000 + i},
      {"trackName", "Habit App " + id},
      {"artistId", 1500000000 + i},
      {"artistName", "Developer " + id},
      {"price", i % 3 == 0 ? 0.0 : 2.99},
      {"formattedPrice", i % 3 == 0 ? "Free" : "$2.99"},
      {"artworkUrl60", art + "/AppIcon.png/60x60bb.jpg"},
      {"artworkUrl100", art + "/AppIcon.png/100x100bb.jpg"},
      {"artworkUrl512", art + "/AppIcon.png/512x512bb.jpg"},
      {"screenshotUrls", json::array({art + "/1.png/392x696bb.png", art + "/2.png/392x696bb.png",
                                      art + "/3.png/392x696bb.png", art + "/4.png/392x696bb.png",
                                      art + "/5.png/392x696bb.png"})},
      {"ipadScreenshotUrls", json::array({art + "/p1.png/576x768bb.png"})},
      {"trackViewUrl", "https://apps.apple.com/us/app/habit/id" + id + "?uo=4"},
      {"genreIds", json::array({"6013", "6007"})},
      {"genres", json::array({"Health & Fitness", "Productivity"})},
      {"primaryGenreId", 6007},
      {"languageCodesISO2A", json::array({"EN", "DE", "FR", "ES", "IT", "JA"})},
      {"fileSizeBytes", "48211968"},
      {"averageUserRating", 4.5},
      {"userRatingCount", 1000 + i},
      {"version", "3.4.1"},
      {"currentVersionReleaseDate", "2024-11-02T17:30:12Z"},
      {"releaseDate", "2021-03-04T08:00:00Z"},
      {"description", filler(3000)},
      {"releaseNotes", filler(400)},
      {"bundleId", "com.example.app" + id},
      {"minimumOsVersion", "16.0"},
      {"trackContentRating", "4+"},
      {"supportedDevices", json::array({"iPhone12-iPhone12", "iPadAir3-iPadAir3"})},
  };
}

std::string search_answer(int n) {
  json results = json::array();
  for (int i = 0; i < n; ++i) results.push_back(search_result(i));
  return json{{"resultCount", n}, {"results", results}}.dump();
}

json lockup(int i) {
  return {{"$kind", "Lockup"},
          {"adamId", std::to_string(1700000000 + i)},
          {"title", "Similar App " + std::to_string(i)},
          {"developerTagline", "Keep your streaks"},
          {"icon",
           {{"template", "https://is1-ssl.mzstatic.com/image/thumb/Purple221/v4/aa/" +
                             std::to_string(i) + "/Icon.png/{w}x{h}{c}.{f}"}}},
          {"rating", 4.2},
          {"bundleId", "com.example.similar" + std::to_string(i)}};
}

// About 2 MB (as large pages run): a data block with long shelves and reviews, inside an ordinary
// page.
std::string product_page() {
  json shots = json::array();
  for (int i = 0; i < 10; ++i) {
    shots.push_back({{"screenshot",
                      {{"template", "https://is1-ssl.mzstatic.com/image/thumb/" +
                                        std::to_string(i) + "/{w}x{h}{c}.{f}"}}}});
  }
  json similar = json::array();
  json more = json::array();
  for (int i = 0; i < 400; ++i) similar.push_back(lockup(i));
  for (int i = 0; i < 200; ++i) more.push_back(lockup(1000 + i));
  json reviews = json::array();
  for (int i = 0; i < kPageReviews; ++i) {
    reviews.push_back({{"$kind", "Review"},
                       {"id", std::to_string(9000 + i)},
                       {"rating", 1 + i % 5},
                       {"title", "Review " + std::to_string(i)},
                       {"contents", filler(600)},
                       {"date", "2024-11-20T07:12:44Z"},
                       {"reviewerName", "someone"}});
  }
  json root = {
      {"title", "Tidy Habits: Daily Tracker"},
      {"lockup",
       {{"developerTagline", "Build routines that stick"},
        {"icon", {{"template", "https://is1-ssl.mzstatic.com/image/AppIcon.png/{w}x{h}{c}.{f}"}}}}},
      {"shelfMapping",
       {{"description", {{"items", {{{"paragraph", {{"text", filler(4000)}}}}}}}},
        {"productRatings",
         {{"items",
           {{{"ratingAverage", 4.7},
             {"totalNumberOfRatings", 3120},
             {"ratingCounts", {2500, 400, 100, 50, 70}}}}}}},
        {"mostRecentVersion",
         {{"items", {{{"text", filler(400)}, {"primarySubtitle", "Version 3.4.1"}}}}}},
        {"information", {{"items", {{{"title", "Seller"}}, {{"title", "In-App Purchases"}}}}}},
        {"product_media_phone_", {{"items", shots}}},
        {"product_media_pad_", {{"items", shots}}},
        {"similarItems", {{"items", similar}}},
        {"moreByDeveloper", {{"items", more}}},
        {"allProductReviews", {{"items", reviews}}}}}};
  json data = {
      {"data", json::array({{{"intent", {{"$kind", "ProductPageIntent"}}}, {"data", root}}})}};
  std::string page = "<!DOCTYPE html><html><head><title>Tidy Habits</title>";
  for (int i = 0; i < 40; ++i) {
    page += "<script type=\"module\" src=\"/assets/chunk" + std::to_string(i) + ".js\"></script>\n";
  }
  page += "</head><body>" + filler(20000) +
          "<script type=\"application/json\" id=\"serialized-server-data\">" + data.dump() +
          "</script></body></html>";
  return page;
}

void BM_ParseSearchAnswer200(benchmark::State& state) {
  const std::string answer = search_answer(200);
  for (auto _ : state) {
    auto apps = parse_search_answer(answer);
    if (!apps || apps->size() != 200) state.SkipWithError("search answer not read");
    benchmark::DoNotOptimize(apps);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_ParseSearchAnswer200)->Unit(benchmark::kMillisecond);

void BM_ParseProductPage2MB(benchmark::State& state) {
  const std::string page = product_page();
  const Rules rules = default_rules();
  for (auto _ : state) {
    auto read = parse_app_page(page, "1600000001", rules);
    if (!read || read->similar.size() != 400) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ParseProductPage2MB)->Unit(benchmark::kMillisecond);

void BM_ParsePageReviews2MB(benchmark::State& state) {
  const std::string page = product_page();
  for (auto _ : state) {
    auto reviews = parse_page_reviews(page);
    if (reviews.size() != kPageReviews) state.SkipWithError("page reviews not read");
    benchmark::DoNotOptimize(reviews);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ParsePageReviews2MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvix::stores

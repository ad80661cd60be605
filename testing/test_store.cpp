/*
 * Plays the App Store and Google Play for tests: free functions build the answers, and the
 * TestStore constructor ties them to the paths of one fake server. Search, lookup, app pages and
 * the free and grossing charts shift with days_moved, which their handlers read at request time,
 * while the pictures are drawn once in the constructor. Lookup and app page share helpers for
 * ratings, version and picture paths, so the two agree. launch_parts gives an engine the same day
 * count, the server's connection entries and CA, and a limiter that does not wait.
 */
#include "testing/test_store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/alerts/alert_text.h"
#include "engine/planning/check_run.h"
#include "engine/settings/secrets.h"
#include "stores/hosts.h"
#include "stores/limiter.h"
#include "stores/text.h"

namespace quorvix::testing {

namespace {

std::vector<std::string> fake_hosts() {
  std::vector<std::string> hosts = {
      std::string(stores::kAppleSearchHost), std::string(stores::kAppleHintsHost),
      std::string(stores::kAppleWebHost),    std::string(stores::kPlayHost),
      std::string(stores::kPlayPictureHost), "api.quorvix.app"};
  // Gives is1 to is5; picture_base uses is1 for its addresses.
  for (int i = 1; i <= 5; ++i) hosts.push_back("is" + std::to_string(i) + "-ssl.mzstatic.com");
  return hosts;
}

// The fake store is on this computer, so nothing needs to be spaced out: a limiter's sleep
// moves its clock forward instead of waiting, and checks on many moved days stay quick.
stores::LimiterHooks skipping_limiter_hooks() {
  struct Skipped {
    std::mutex mutex;
    stores::MonoClock::duration ahead{0};
  };
  // Both hooks hold this same object, so time skipped by sleep_until shows in the next now(), also
  // through copies of the hooks and from other threads.
  auto skipped = std::make_shared<Skipped>();
  auto now = [skipped] {
    std::lock_guard lock(skipped->mutex);
    return stores::MonoClock::now() + skipped->ahead;
  };
  auto real = stores::real_limiter_hooks();
  return {.now = now,
          .sleep_until =
              [skipped, now](stores::MonoTime target, std::stop_token stop) {
                // now() takes the mutex itself, so the gap must be worked out before the lock
                // below; calling it under the lock would deadlock. A target 3 s ahead adds 3 s to
                // ahead, and a target already past adds nothing.
                const auto gap = target - now();
                std::lock_guard lock(skipped->mutex);
                if (gap.count() > 0) skipped->ahead += gap;
                // False tells the caller that a stop was requested; the clock has moved forward
                // even then.
                return !stop.stop_requested();
              },
          .uniform = real.uniform};
}

// The bitwise form of the CRC-32 that PNG requires, lowest bit first.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Highest byte first, as PNG and the zlib trailer want it: 0x01020304 is written as 01 02 03 04.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data; a PNG reader
// rejects a chunk that mixes these up.
void chunk(std::string& png, std::string_view type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type) + data;
  png += body;
  put32(png, crc32(body));
}

// A small picture of one colour with a lighter band, stored without compression, so that
// the page's screenshots and icons show something in test mode.
std::string picture_png(unsigned width, unsigned height, std::array<unsigned char, 3> colour) {
  std::string rows;
  for (unsigned y = 0; y < height; ++y) {
    // Each PNG row starts with a filter byte; 0 means that the pixels follow unfiltered.
    rows += '\0';
    // Integer division sets the edges: a height of 32 gives rows 11 to 15, a height of 130 rows 44
    // to 64.
    const bool band = y > height / 3 && y < height / 2;
    for (unsigned x = 0; x < width; ++x) {
      // The band keeps a third of each channel's distance to white: 107 becomes 255 - 148 / 3 =
      // 206.
      for (unsigned char c : colour) rows += static_cast<char>(band ? 255 - (255 - c) / 3 : c);
    }
  }
  // A zlib stream of stored deflate blocks of at most 65,535 bytes each.
  std::string z = "\x78\x01";
  // The test for at == 0 lets even empty data produce one block, since a deflate stream needs a
  // final one.
  for (std::size_t at = 0; at < rows.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, rows.size() - at);
    const bool last = at + n >= rows.size();
    z += static_cast<char>(last ? 1 : 0);
    // A stored block gives its length low byte first, then the same length with all bits flipped.
    // For a 32 by 32 picture the rows take 32 * 97 = 3104 bytes, 0x0C20, so 20 0C DF F3 is
    // written.
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += rows.substr(at, n);
    if (last) break;
  }
  // The Adler-32 checksum that ends a zlib stream. It runs over the uncompressed rows, not over
  // the blocks in z.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (unsigned char c : rows) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  std::string header;
  put32(header, width);
  put32(header, height);
  // The explicit length is needed because the literal holds zero bytes, at the first of which a
  // plain conversion would stop.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// The app page, the lookup, the Play page and the picture routes all count their shots with this,
// so each picture named has a route. kColours must hold one colour for each shot.
constexpr unsigned kShots = 5;
// The sizes in which the page asks the stores' picture service for a picture.
constexpr std::array<unsigned, 7> kPictureSizes = {64, 128, 200, 300, 460, 900, 1290};
constexpr std::array<std::array<unsigned char, 3>, kShots> kColours = {
    {{242, 107, 29}, {31, 157, 85}, {49, 134, 255}, {217, 119, 87}, {120, 90, 200}}};

// The constructor cuts the scheme and host off this address to get the path it serves, so a change
// of host here must be made there too.
std::string picture_base(std::uint64_t id) {
  return "https://is1-ssl.mzstatic.com/image/thumb/Test/v4/" + std::to_string(id);
}

}  // namespace

// Returns the decoded value of the first parameter with this name, or an empty string when there
// is none. The "=" in key stops "id" from matching "idx=5".
std::string query_param(std::string_view target, std::string_view name) {
  const std::string key = std::string(name) + "=";
  auto start = target.find('?');
  while (start != std::string_view::npos) {
    ++start;
    auto end = target.find('&', start);
    // For the last parameter end is npos; the count is then far too large, substr cuts it to what
    // is left, and start = end finishes the loop.
    std::string_view part = target.substr(start, end - start);
    if (part.starts_with(key)) return stores::form_decode(part.substr(key.size()));
    start = end;
  }
  return {};
}

// The App Store's suggestions: the term, five longer searches after it and one before it.
std::string hints_answer(std::string_view term) {
  const std::string t(term);
  std::string out = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>hints</key><array>";
  for (const std::string& hint :
       {t, t + " app", t + " daily", t + " for kids", t + " widget", t + " pro", "best " + t}) {
    // The term comes from the request, so a "&" or "<" in it must be escaped or the plist would no
    // longer parse.
    out += "<dict><key>term</key><string>" + engine::escape_markup(hint) + "</string></dict>";
  }
  return out + "</array></dict></plist>";
}

// The same eight apps for every search, turned by the sum of the term's bytes, so that each
// keyword has its own order and a test can tell which rank the store served. The engine's
// daily look for a well-known app finds it first, as it would in a store that answers well.
std::string search_answer(std::string_view term, std::int64_t days_moved) {
  // Starting from the moved days turns the order by one place a day. With eight apps the term "a"
  // (byte 97) starts at offset 1 on day 0 and at offset 2 on day 1.
  std::int64_t sum = days_moved;
  for (unsigned char c : term) sum += c;
  // % keeps the sign in C++, so a negative sum is lifted back into range: with eight apps, -3
  // becomes 5.
  sum = ((sum % kSearchApps) + kSearchApps) % kSearchApps;
  nlohmann::json results = nlohmann::json::array();
  // This entry is added to the usual apps, so their ranks all move down by one for this keyword.
  if (term == engine::kKnownAppKeyword) {
    results.push_back({{"kind", "software"},
                       {"trackId", std::stoull(std::string(engine::kKnownAppKey))},
                       {"trackName", "Known App"},
                       {"artistName", "Known Maker"},
                       {"bundleId", "app.test.known"}});
  }
  for (unsigned i = 0; i < kSearchApps; ++i) {
    const std::uint64_t id = kFirstSearchApp + (i + static_cast<std::uint64_t>(sum)) % kSearchApps;
    results.push_back({{"kind", "software"},
                       {"trackId", id},
                       {"trackName", "App " + std::to_string(id)},
                       {"artistName", "Lantern Works"},
                       {"bundleId", "app.test." + std::to_string(id)}});
  }
  // The size is read before results is moved into the answer.
  const std::size_t count = results.size();
  return nlohmann::json{{"resultCount", count}, {"results", std::move(results)}}.dump();
}

namespace {

// Days since a fixed start well before any moved day, so that counts only grow.
std::int64_t day_number(std::int64_t days_moved) { return days_moved + 400; }

// Grows by 23 a day. An id with remainder 3 has 900 + 390 + 400 * 23 = 10490 ratings on day 0. The
// lowest day that moved_days accepts, -365, still gives day number 35, so the cast never sees a
// negative number from there.
std::uint64_t rating_count(std::uint64_t id, std::int64_t days_moved) {
  return 900 + (id % kSearchApps) * 130 + static_cast<std::uint64_t>(day_number(days_moved)) * 23;
}

double rating_average(std::uint64_t id) { return 3.9 + static_cast<double>(id % kSearchApps) / 10; }

// What the test apps say of themselves, on their pages and in their lookup records alike.
constexpr std::string_view kDescription = "Plans your day.";

// Integer division holds the version for seven days: day 0 gives 400 / 7 = 57, so "2.57", and day
// 6 is the first with "2.58".
std::string version_of(std::int64_t days_moved) {
  return "2." + std::to_string(day_number(days_moved) / 7 % 100);
}

}  // namespace

std::string app_page_answer(std::uint64_t id, std::int64_t days_moved) {
  const std::uint64_t count = rating_count(id, days_moved);
  // The pictures that the lookup names: were the two to differ, every check would record a
  // change of screenshots.
  nlohmann::json shots = nlohmann::json::array();
  for (unsigned i = 1; i <= kShots; ++i) {
    // The braces in the template are literal text for the reader to fill in. The constructor
    // serves the filled form, for example /shot1.png/300x650bb.jpg.
    shots.push_back(
        {{"screenshot",
          {{"template", picture_base(id) + "/shot" + std::to_string(i) + ".png/{w}x{h}{c}.{f}"}}}});
  }
  // The next three test apps stand next to it, so that the similar apps have cards to show.
  nlohmann::json similar = nlohmann::json::array();
  for (std::uint64_t step = 1; step <= 3; ++step) {
    // Counts on from this app and wraps at the end: with eight apps, the last one gets the first
    // three. The id must not be below kFirstSearchApp, which holds for the routes that call this.
    const std::uint64_t other = kFirstSearchApp + (id - kFirstSearchApp + step) % kSearchApps;
    similar.push_back({{"$kind", "Lockup"},
                       {"adamId", std::to_string(other)},
                       {"title", "App " + std::to_string(other)},
                       {"developerTagline", "Lantern Works"},
                       {"icon", {{"template", picture_base(other) + "/icon.png/{w}x{h}{c}.{f}"}}}});
  }
  // In nlohmann's brace lists, a list made up only of pairs that start with a string becomes an
  // object, and other lists become arrays, so one brace more or less changes the shape. The last
  // of the ratingCounts takes what rounding leaves over, so the five add up to count: 10490 splits
  // into 6294, 2098, 1049, 524 and 525.
  nlohmann::json data = {
      {"title", "App " + std::to_string(id)},
      {"lockup",
       {{"$kind", "Lockup"},
        {"adamId", std::to_string(id)},
        {"developerTagline", "Plan the day " + std::to_string(id % kSearchApps)}}},
      {"shelfMapping",
       {{"description", {{"items", {{{"paragraph", {{"text", kDescription}}}}}}}},
        {"productRatings",
         {{"items",
           {{{"$kind", "Ratings"},
             {"ratingAverage", rating_average(id)},
             {"totalNumberOfRatings", count},
             {"ratingCounts",
              {count * 6 / 10, count * 2 / 10, count / 10, count / 20,
               count - count * 6 / 10 - count * 2 / 10 - count / 10 - count / 20}}}}}}},
        {"mostRecentVersion",
         {{"items",
           {{{"text", "Small fixes."},
             {"primarySubtitle", "Version " + version_of(days_moved)},
             {"secondarySubtitle", "Nov 2, 2024"}}}}}},
        {"information",
         {{"items", {{{"title", "Seller"}, {"items", {{{"text", "Lantern Works"}}}}}}}}},
        {"product_media_phone_", {{"items", shots}}},
        {"similarItems", {{"items", std::move(similar)}}}}}};
  nlohmann::json doc = {{"data",
                         {{{"intent", {{"$kind", "ProductPageIntent"}, {"id", std::to_string(id)}}},
                           {"data", data}}}}};
  return "<!DOCTYPE html><html><head><title>App</title></head><body>"
         "<script type=\"application/json\" id=\"serialized-server-data\">" +
         doc.dump() + "</script></body></html>";
}

// The full store records of the test apps: their ratings and version follow the moved days
// as their pages do, and their description and pictures are their pages' own, as in the
// store's lookups, so that a first page read after a lookup finds no change.
std::string lookup_answer(std::string_view ids, std::int64_t days_moved) {
  nlohmann::json results = nlohmann::json::array();
  // The bound is <= so that an empty list still makes one pass, whose empty part fails to parse
  // and leaves no results. After the last id start becomes size + 1, which ends the loop.
  for (std::size_t start = 0; start <= ids.size();) {
    auto end = ids.find(',', start);
    if (end == std::string_view::npos) end = ids.size();
    std::string_view part = ids.substr(start, end - start);
    start = end + 1;
    std::uint64_t id = 0;
    auto [at, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
    // The whole part must be a number, so "12x" is skipped and not read as 12.
    if (ec != std::errc{} || at != part.data() + part.size()) continue;
    // Ids outside the test apps get no record, so resultCount can be lower than the number of ids
    // asked for.
    if (id < kFirstSearchApp || id >= kFirstSearchApp + kSearchApps) continue;
    nlohmann::json shots = nlohmann::json::array();
    for (unsigned i = 1; i <= kShots; ++i) {
      // The same shot names as in app_page_answer; the constructor derives its heights from this
      // 600 to 1300 shape.
      shots.push_back(picture_base(id) + "/shot" + std::to_string(i) + ".png/600x1300bb.jpg");
    }
    results.push_back({{"kind", "software"},
                       {"trackId", id},
                       {"trackName", "App " + std::to_string(id)},
                       {"artistId", 1500000001},
                       {"artistName", "Lantern Works"},
                       {"bundleId", "app.test." + std::to_string(id)},
                       {"artworkUrl512", picture_base(id) + "/icon.png/512x512bb.jpg"},
                       {"price", 0},
                       {"formattedPrice", "Free"},
                       {"genreIds", {"6007", "6013"}},
                       {"genres", {"Productivity", "Health & Fitness"}},
                       {"primaryGenreId", 6007},
                       {"version", version_of(days_moved)},
                       {"description", kDescription},
                       {"currentVersionReleaseDate", "2026-11-02T08:00:00Z"},
                       {"releaseDate", "2021-03-15T07:00:00Z"},
                       {"averageUserRating", rating_average(id)},
                       {"userRatingCount", rating_count(id, days_moved)},
                       {"screenshotUrls", std::move(shots)},
                       {"languageCodesISO2A", {"EN", "DE", "FR", "JA"}},
                       {"fileSizeBytes", "84215808"},
                       {"trackContentRating", "4+"}});
  }
  // Elements of a braced list are evaluated from left to right, so size() is read before the move.
  return nlohmann::json{{"resultCount", results.size()}, {"results", std::move(results)}}.dump();
}

std::string play_page_answer(std::string_view package) {
  using Pointer = nlohmann::json::json_pointer;
  const std::string name(package);
  const std::string pictures =
      "https://" + std::string(stores::kPlayPictureHost) + std::string(kPlayPicturePath);
  nlohmann::json details;
  // Writes a value at a path below /1/2. The JSON pointer creates missing levels: a numeric step
  // turns a null into an array, and skipped indexes are filled with null. The calls can therefore
  // come in any order.
  auto put = [&details](const std::string& at, nlohmann::json value) {
    details[Pointer("/1/2" + at)] = std::move(value);
  };
  put("/0/0", "Play " + name);
  put("/13/0", "10,000+");
  put("/51/0/1", 4.4);
  // The null in front puts the five pairs at indexes 1 to 5. Their counts add up to the 1000
  // written at /51/2/1 below; change them together.
  put("/51/1", {nullptr, {0, 40}, {0, 20}, {0, 60}, {0, 180}, {0, 700}});
  put("/51/2/1", 1000);
  put("/68/0", "Lantern Works");
  put("/72/0/1", "Plans your day.<br>On every phone.");
  put("/73/0/1", "Plan the day on Android");
  nlohmann::json shots = nlohmann::json::array();
  for (unsigned i = 1; i <= kShots; ++i) {
    // The address sits at index 3, then 2, of each shot, hence the nulls. It has no size; the
    // constructor's routes add one, such as "=w300".
    shots.push_back(
        {nullptr, nullptr, nullptr, {nullptr, nullptr, pictures + "/shot" + std::to_string(i)}});
  }
  put("/78/0", std::move(shots));
  put("/79/0/0", {"Productivity", nullptr, "PRODUCTIVITY"});
  put("/95/0/3/2", pictures + "/icon");
  put("/140/0/0/0", "2.4");
  put("/145/0/1/0", 1'793'000'000);
  put("/77/0", name);
  return "<!doctype html><html><head><title>App</title></head><body><script>"
         "AF_initDataCallback({key: 'ds:5', hash: '1', data:" +
         details.dump() + ", sideChannel: {}});</script></body></html>";
}

std::string chart_answer(std::string_view feed, std::int64_t days_moved) {
  // Grossing runs the other way round, so that its places differ from the free ones.
  const bool grossing = feed == "topgrossingapplications";
  // Free charts turn forward and grossing backward by the moved days. With eight apps and 3 days
  // moved, free starts at offset 3 and grossing at (-3 + 8) % 8 = 5; with none moved both start at
  // the first app.
  const std::int64_t turn =
      (((grossing ? -days_moved : days_moved) % kSearchApps) + kSearchApps) % kSearchApps;
  nlohmann::json entries = nlohmann::json::array();
  for (unsigned i = 0; i < kSearchApps; ++i) {
    const std::uint64_t id = kFirstSearchApp + (i + static_cast<std::uint64_t>(turn)) % kSearchApps;
    entries.push_back(
        {{"im:name", {{"label", "App " + std::to_string(id)}}},
         {"im:price", {{"label", "Get"}, {"attributes", {{"amount", "0.00000"}}}}},
         {"id", {{"attributes", {{"im:id", std::to_string(id)}}}}},
         {"im:artist", {{"label", "Lantern Works"}}},
         {"category", {{"attributes", {{"im:id", "6007"}, {"label", "Productivity"}}}}}});
  }
  return nlohmann::json{{"feed", {{"entry", std::move(entries)}}}}.dump();
}

// Reads a line such as "days 7" or "days -30". Other text gives nullopt, as do "days +3"
// (from_chars takes no plus sign), "days 7 " with its trailing space, and numbers too big to
// parse.
std::optional<std::int64_t> moved_days(std::string_view line) {
  constexpr std::string_view kWord = "days ";
  if (!line.starts_with(kWord)) return std::nullopt;
  std::string_view number = line.substr(kWord.size());
  std::int64_t days = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), days);
  // A year either way is all a test needs; more would be a typing slip.
  if (ec != std::errc{} || end != number.data() + number.size() || days < -365 || days > 365)
    return std::nullopt;
  return days;
}

TestStore::TestStore() : server(fake_hosts()) {
  // The handler keeps its own copy of the days_moved handle and loads the count on each request,
  // so a later move of the days shows in the next answer without new routes.
  server.on("GET", "/search", [moved = days_moved](const SeenRequest& request) {
    return Response::text(search_answer(query_param(request.target, "term"), moved->load()));
  });
  server.on("GET", "/lookup", [moved = days_moved](const SeenRequest& request) {
    return Response::text(lookup_answer(query_param(request.target, "id"), moved->load()));
  });
  // The stores' paths name the country and the app, so each one the tests use is served.
  for (std::string_view country : {"us", "gb", "de"}) {
    const std::string cc(country);
    for (unsigned i = 0; i < kSearchApps; ++i) {
      const std::uint64_t id = kFirstSearchApp + i;
      // The id is part of the path, so each app has its own route, and the handler captures the id
      // instead of parsing it.
      server.on("GET", "/" + cc + "/app/id" + std::to_string(id),
                [moved = days_moved, id](const SeenRequest&) {
                  auto r = Response::text(app_page_answer(id, moved->load()));
                  r.content_type = "text/html; charset=utf-8";
                  return r;
                });
    }
    for (std::string feed :
         {"topfreeapplications", "toppaidapplications", "topgrossingapplications"}) {
      // Each feed is served with and without the genre, and both paths give the same chart.
      for (std::string genre : {std::string(), std::string("/genre=6007")}) {
        server.on("GET", "/" + cc + "/rss/" + feed + "/limit=100" + genre + "/json",
                  [moved = days_moved, feed](const SeenRequest&) {
                    // Top paid holds none of the free apps.
                    if (feed == "toppaidapplications")
                      return Response::text(R"({"feed":{"entry":[]}})");
                    return Response::text(chart_answer(feed, moved->load()));
                  });
      }
    }
  }
  server.on("GET", "/WebObjects/MZSearchHints.woa/wa/hints", [](const SeenRequest& request) {
    return Response::text(hints_answer(query_param(request.target, "term")));
  });
  // A page is made for whatever package is asked for, and it does not change with the moved days.
  server.on("GET", "/store/apps/details", [](const SeenRequest& request) {
    auto r = Response::text(play_page_answer(query_param(request.target, "id")));
    r.content_type = "text/html; charset=utf-8";
    return r;
  });
  // The pictures are drawn once here and then registered under many paths; the bytes stay the same
  // whatever size the path names.
  Response icon;
  icon.body = picture_png(32, 32, {242, 107, 29});
  icon.content_type = "image/png";
  std::vector<Response> shots;
  for (const auto& colour : kColours) {
    Response shot;
    shot.body = picture_png(60, 130, colour);
    shot.content_type = "image/png";
    shots.push_back(std::move(shot));
  }
  // The Google Play pictures in every width the page asks for.
  for (unsigned n : kPictureSizes) {
    const std::string size = "=w" + std::to_string(n);
    server.on("GET", std::string(kPlayPicturePath) + "/icon" + size, icon);
    for (unsigned i = 0; i < kShots; ++i) {
      server.on("GET", std::string(kPlayPicturePath) + "/shot" + std::to_string(i + 1) + size,
                shots[i]);
    }
  }
  for (std::uint64_t id = kFirstSearchApp; id < kFirstSearchApp + kSearchApps; ++id) {
    // Leaves "/image/thumb/Test/v4/" and the id, since routes are registered by path alone.
    const std::string base =
        picture_base(id).substr(std::string_view("https://is1-ssl.mzstatic.com").size());
    for (unsigned n : kPictureSizes) {
      const std::string size = std::to_string(n);
      server.on("GET", base + "/icon.png/" + size + "x" + size + "bb.jpg", icon);
      // Heights are rounded to the nearest whole number: 460 wide gives 996.67, so the path says
      // 460x997, and 200 wide gives 200x433.
      const auto height = static_cast<unsigned>(std::lround(n * 1300.0 / 600.0));
      for (unsigned i = 0; i < kShots; ++i) {
        server.on("GET",
                  base + "/shot" + std::to_string(i + 1) + ".png/" + size + "x" +
                      std::to_string(height) + "bb.jpg",
                  shots[i]);
      }
    }
  }
}

engine::LaunchParts TestStore::launch_parts() const {
  engine::LaunchParts parts;
  parts.engine.secrets = std::make_shared<engine::MemorySecretStore>();
  // Adds 86,400 seconds for each moved day to the system clock. It reads the same counter as the
  // handlers, so engine time and store answers move together, even after launch.
  parts.engine.clock = [moved = days_moved, wall = engine::system_clock()] {
    return wall() + moved->load() * 86'400;
  };
  parts.engine.server.connect_to = server.connect_to_entries();
  parts.engine.server.ca_pem = server.ca_pem();
  // Each call makes new hooks, so the skipped time is not shared between the parts of two
  // launches; the moved days are.
  parts.fetcher.limiter_hooks = skipping_limiter_hooks();
  // The fetcher has client settings apart from the engine's, so it needs the same entries and CA
  // as those set above.
  parts.fetcher.http.connect_to = server.connect_to_entries();
  parts.fetcher.http.ca_pem = server.ca_pem();
  return parts;
}

}  // namespace quorvix::testing

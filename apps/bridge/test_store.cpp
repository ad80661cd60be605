#include "apps/bridge/test_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/secrets.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::bridge {

namespace {

std::vector<std::string> fake_hosts() {
  std::vector<std::string> hosts = {
      std::string(stores::kAppleSearchHost), std::string(stores::kAppleHintsHost),
      std::string(stores::kAppleWebHost),    std::string(stores::kPlayHost),
      std::string(stores::kPlayPictureHost), "api.quorvix.app"};
  for (int i = 1; i <= 5; ++i) hosts.push_back("is" + std::to_string(i) + "-ssl.mzstatic.com");
  return hosts;
}

// The value of the query parameter, form-decoded; empty when it is missing.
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

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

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
    rows += '\0';
    const bool band = y > height / 3 && y < height / 2;
    for (unsigned x = 0; x < width; ++x) {
      for (unsigned char c : colour) rows += static_cast<char>(band ? 255 - (255 - c) / 3 : c);
    }
  }
  // A zlib stream of stored deflate blocks of at most 65,535 bytes each.
  std::string z = "\x78\x01";
  for (std::size_t at = 0; at < rows.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, rows.size() - at);
    const bool last = at + n >= rows.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += rows.substr(at, n);
    if (last) break;
  }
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
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

constexpr unsigned kShots = 5;
// The sizes in which the page asks the stores' picture service for a picture.
constexpr std::array<unsigned, 7> kPictureSizes = {64, 128, 200, 300, 460, 900, 1290};
constexpr std::array<std::array<unsigned char, 3>, kShots> kColours = {
    {{242, 107, 29}, {31, 157, 85}, {49, 134, 255}, {217, 119, 87}, {120, 90, 200}}};

std::string picture_base(std::uint64_t id) {
  return "https://is1-ssl.mzstatic.com/image/thumb/Test/v4/" + std::to_string(id);
}

// The store record of one of the test apps, as the App Store's lookup answers it.
nlohmann::json lookup_record(std::uint64_t id) {
  nlohmann::json shots = nlohmann::json::array();
  for (unsigned i = 1; i <= kShots; ++i) {
    shots.push_back(picture_base(id) + "/shot" + std::to_string(i) + ".png/600x1300bb.jpg");
  }
  return {{"kind", "software"},
          {"trackId", id},
          {"trackName", "App " + std::to_string(id)},
          {"artistName", "Lantern Works"},
          {"artistId", 1650000001},
          {"bundleId", "app.test." + std::to_string(id)},
          {"artworkUrl512", picture_base(id) + "/icon.png/512x512bb.jpg"},
          {"price", 0},
          {"formattedPrice", "Free"},
          {"averageUserRating", 4.0 + static_cast<double>(id % 10) / 10.0},
          {"userRatingCount", 1200 + (id % 100) * 37},
          {"genres", {"Health & Fitness", "Lifestyle"}},
          {"genreIds", {"6013", "6012"}},
          {"primaryGenreId", 6013},
          {"version", "2." + std::to_string(id % 10) + ".1"},
          {"currentVersionReleaseDate", "2026-11-02T08:00:00Z"},
          {"releaseDate", "2021-03-15T07:00:00Z"},
          {"screenshotUrls", std::move(shots)},
          {"languageCodesISO2A", {"EN", "DE", "FR", "JA"}},
          {"fileSizeBytes", "84215808"},
          {"trackContentRating", "4+"}};
}

std::vector<std::string> split_ids(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string lookup_answer(std::string_view ids) {
  nlohmann::json results = nlohmann::json::array();
  for (const std::string& text : split_ids(ids)) {
    std::uint64_t id = 0;
    try {
      id = std::stoull(text);
    } catch (const std::exception&) {
      continue;
    }
    if (id >= kFirstSearchApp && id < kFirstSearchApp + kSearchApps) {
      results.push_back(lookup_record(id));
    }
  }
  return nlohmann::json{{"resultCount", results.size()}, {"results", std::move(results)}}.dump();
}

std::string hints_answer(std::string_view term) {
  std::string out = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>hints</key><array>";
  for (std::string_view tail : {"", " app", " daily", " for kids", " widget", " pro"}) {
    std::string text = std::string(term) + std::string(tail);
    // Plain words only: the terms of the tests never need escaping.
    out += "<dict><key>term</key><string>" + text + "</string></dict>";
  }
  return out + "</array></dict></plist>";
}

// The same eight apps for every search, turned by the sum of the term's bytes, so that each
// keyword has its own order and a test can tell which rank the store served.
std::string search_answer(std::string_view term) {
  unsigned sum = 0;
  for (unsigned char c : term) sum += c;
  nlohmann::json results = nlohmann::json::array();
  for (unsigned i = 0; i < kSearchApps; ++i) {
    const std::uint64_t id = kFirstSearchApp + (i + sum) % kSearchApps;
    results.push_back({{"kind", "software"},
                       {"trackId", id},
                       {"trackName", "App " + std::to_string(id)},
                       {"artistName", "Lantern Works"},
                       {"bundleId", "app.test." + std::to_string(id)}});
  }
  return nlohmann::json{{"resultCount", kSearchApps}, {"results", std::move(results)}}.dump();
}

TestStore::TestStore() : server(fake_hosts()) {
  server.on("GET", "/search", [](const testing::SeenRequest& request) {
    return testing::Response::text(search_answer(query_param(request.target, "term")));
  });
  server.on("GET", "/lookup", [](const testing::SeenRequest& request) {
    return testing::Response::text(lookup_answer(query_param(request.target, "id")));
  });
  server.on("GET", "/WebObjects/MZSearchHints.woa/wa/hints",
            [](const testing::SeenRequest& request) {
              return testing::Response::text(hints_answer(query_param(request.target, "term")));
            });
  testing::Response icon;
  icon.body = picture_png(32, 32, {242, 107, 29});
  icon.content_type = "image/png";
  std::vector<testing::Response> shots;
  for (const auto& colour : kColours) {
    testing::Response shot;
    shot.body = picture_png(60, 130, colour);
    shot.content_type = "image/png";
    shots.push_back(std::move(shot));
  }
  for (std::uint64_t id = kFirstSearchApp; id < kFirstSearchApp + kSearchApps; ++id) {
    // The product page holds the name and subtitle; the lookup the rest.
    nlohmann::json data = {{"data",
                            {{{"data",
                               {{"title", "App " + std::to_string(id)},
                                {"lockup", {{"developerTagline", "Small steps every day"}}}}}}}}};
    for (std::string_view country : {"us", "gb"}) {
      server.on("GET", "/" + std::string(country) + "/app/id" + std::to_string(id),
                testing::Response::text(
                    "<html><script id=\"serialized-server-data\" type=\"application/json\">" +
                    data.dump() + "</script></html>"));
    }
    const std::string base =
        picture_base(id).substr(std::string_view("https://is1-ssl.mzstatic.com").size());
    for (unsigned n : kPictureSizes) {
      const std::string size = std::to_string(n);
      server.on("GET", base + "/icon.png/" + size + "x" + size + "bb.jpg", icon);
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
  parts.engine.server.connect_to = server.connect_to_entries();
  parts.engine.server.ca_pem = server.ca_pem();
  parts.fetcher.http.connect_to = server.connect_to_entries();
  parts.fetcher.http.ca_pem = server.ca_pem();
  return parts;
}

}  // namespace quorvix::bridge

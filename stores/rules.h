#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace quorvix::stores {

// Where the App Store page fields are, as JSON pointers from the page data's root node.
struct ApplePaths {
  std::string title = "/title";
  std::string tagline = "/lockup/developerTagline";
  std::string icon = "/lockup/icon/template";
  std::string description = "/shelfMapping/description/items/0/paragraph/text";
  std::string ratings = "/shelfMapping/productRatings/items/0";
  std::string whats_new = "/shelfMapping/mostRecentVersion/items/0";
  std::string information = "/shelfMapping/information/items";
  std::string phone_shots = "/shelfMapping/product_media_phone_/items";
  std::string pad_shots = "/shelfMapping/product_media_pad_/items";
  std::string similar = "/shelfMapping/similarItems/items";
  std::string by_developer = "/shelfMapping/moreByDeveloper/items";

  bool operator==(const ApplePaths&) const = default;
};

// Where the Google Play page fields are, from the node at "/1/2" of the details block.
struct PlayPaths {
  std::string title = "/0/0";
  std::string installs = "/13/0";
  std::string rating = "/51/0/1";
  std::string stars = "/51/1";
  std::string ratings = "/51/2/1";
  std::string developer = "/68/0";
  std::string developer_id = "/68/2";
  std::string description = "/72/0/1";
  std::string short_description = "/73/0/1";  // JSON key "short"
  std::string shots = "/78/0";
  std::string category = "/79/0/0";
  std::string icon = "/95/0/3/2";
  std::string tags = "/118";
  std::string version = "/140/0/0/0";
  std::string whats_new = "/144/1/1";
  std::string updated = "/145/0/1/0";

  bool operator==(const PlayPaths&) const = default;
};

// The page-layout rules: how the page readers find their data. JSON keys are
// the camel-case names ("appleScriptId", "whatsNew", ...).
struct Rules {
  uint32_t version = 1;
  std::string apple_script_id = "serialized-server-data";
  std::string apple_root = "/data/0/data";
  ApplePaths apple;
  std::string play_root_key_test = "/1/2/0/0";
  PlayPaths play;

  bool operator==(const Rules&) const = default;
};

Rules default_rules();
ApplePaths default_apple_paths();
PlayPaths default_play_paths();

// Reads rules from a JSON object: every key is optional and takes its default
// when missing, unknown keys are skipped, a key of the wrong type fails with
// the reader's message.
std::expected<Rules, std::string> read_rules(const nlohmann::json& value);

}  // namespace quorvix::stores

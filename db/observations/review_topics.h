#pragma once

// The user's own review topics: a name and a few words; a review carries the topic when one
// of its words begins with one of the topic's words.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

struct OwnTopic {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::string> words;  // each in keyword normal form

  bool operator==(const OwnTopic&) const = default;
};

// Own topics stand in review_topics under this prefix and their id: "own:3".
inline constexpr std::string_view kOwnTopicPrefix = "own:";
std::string own_topic_key(std::int64_t id);

// The own topics in id order, on whichever connection the caller holds.
DbResult<std::vector<OwnTopic>> list_own_topics(Connection& conn);

// Adds the topic, or gives an existing one of exactly this name the new words, and marks
// every stored review that matches them in place of the old marks. The words are one text
// separated by commas. Invalid "Give it a name and at least one word." before anything is
// written when the trimmed name or the list of words is empty.
DbResult<std::int64_t> save_own_topic(Db& db, std::string_view name, std::string_view words);

// Removes the topic and its marks; an id that does not exist is no error.
DbResult<void> delete_own_topic(Db& db, std::int64_t id);

// The full-text queries that together find the reviews of the words: each word a quoted
// prefix phrase, joined by OR, at most kOwnTopicTerms a query, since the index takes time
// that grows with the square of the terms of one query. Words without a letter or digit are
// left out, since they could match nothing; none when no word is left. A review may match
// more than one of them.
inline constexpr std::size_t kOwnTopicTerms = 100;
std::vector<std::string> own_topic_queries(std::span<const std::string> words);

}  // namespace quorvix::db

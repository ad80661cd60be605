#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace quorvix::core {

// One review topic of a language.
struct Topic {
  std::string id;
  std::string label;
  Regex pattern;  // case-insensitive, Unicode-aware

  // Whether the pattern matches anywhere in the text; safe from any thread.
  bool matches(std::string_view text) const;
};

// The topics of a language in document order; none (nullptr) for a language
// without topics. The code is compared exactly ("en", not "EN").
const std::vector<Topic>* topics_for(std::string_view lang);

// The ids of the topics that a review matches, in document order, each once.
// Title and body are read as one text, so a phrase may run from one into the
// other.
std::vector<std::string> classify_review(std::string_view lang, std::string_view title,
                                         std::string_view body);

using TopicTable = std::map<std::string, std::vector<Topic>, std::less<>>;

enum class TopicsErrorKind { Document, Pattern };

struct TopicsError {
  TopicsErrorKind kind;
  std::string text;  // the reader's or the compiler's message
};

// Reads a topics document and compiles its patterns; the built-in one is read
// once, on first use.
std::expected<TopicTable, TopicsError> parse_topics(std::string_view document);

}  // namespace quorvix::core

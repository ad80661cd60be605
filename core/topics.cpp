#include "core/topics.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "embedded/topics_json.h"

namespace quorvix::core {

namespace {

// Store texts may hold ill-formed UTF-8; it then simply does not match.
std::expected<Regex, std::string> compile(const std::string& pattern) {
  return Regex::compile(pattern, {.unicode = true, .caseless = true});
}

const TopicTable& table() {
  static const TopicTable t = [] {
    auto parsed = parse_topics(embedded::topics_json);
    if (!parsed) {
      const char* what = parsed.error().kind == TopicsErrorKind::Document ? "topics.json is valid"
                                                                          : "valid topic pattern";
      std::fprintf(stderr, "%s: %s\n", what, parsed.error().text.c_str());
      std::abort();
    }
    return std::move(*parsed);
  }();
  return t;
}

// The full lower-case mapping of the whole text, final sigma included.
std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode error = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, error);
  if (U_FAILURE(error)) return std::string(text);
  return out;
}

}  // namespace

bool Topic::matches(std::string_view text) const { return pattern.matches(text); }

std::expected<TopicTable, TopicsError> parse_topics(std::string_view document) {
  auto doc = parse_json(document);
  if (!doc) return std::unexpected(TopicsError{TopicsErrorKind::Document, doc.error()});
  TopicTable out;
  try {
    const auto& languages = doc->at("languages");
    if (!languages.is_object()) {
      return std::unexpected(TopicsError{TopicsErrorKind::Document, "languages is not an object"});
    }
    for (const auto& [lang, entries] : languages.items()) {
      if (!entries.is_array()) {
        return std::unexpected(TopicsError{TopicsErrorKind::Document, lang + " is not an array"});
      }
      std::vector<Topic>& topics = out[lang];
      for (const auto& entry : entries) {
        auto pattern = compile(entry.at("pattern").get<std::string>());
        if (!pattern)
          return std::unexpected(TopicsError{TopicsErrorKind::Pattern, pattern.error()});
        topics.push_back(Topic{entry.at("id").get<std::string>(),
                               entry.at("label").get<std::string>(), std::move(*pattern)});
      }
    }
  } catch (const std::exception& e) {
    return std::unexpected(
        TopicsError{TopicsErrorKind::Document, std::string(json_error_text(e.what()))});
  }
  return out;
}

const std::vector<Topic>* topics_for(std::string_view lang) {
  const TopicTable& t = table();
  const auto it = t.find(lang);
  return it == t.end() ? nullptr : &it->second;
}

std::vector<std::string> classify_review(std::string_view lang, std::string_view title,
                                         std::string_view body) {
  const std::vector<Topic>* topics = topics_for(lang);
  if (topics == nullptr) return {};
  std::string joined;
  joined.reserve(title.size() + 1 + body.size());
  joined.append(title).append(" ").append(body);
  const std::string text = lower_text(joined);
  std::vector<std::string> ids;
  for (const Topic& topic : *topics) {
    if (topic.pattern.matches(text)) ids.push_back(topic.id);
  }
  return ids;
}

}  // namespace quorvix::core

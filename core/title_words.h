#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvix::core {

// Candidate keywords from a store title and its subtitle (empty when none):
// the words, pairs and three-word segments without filler words, in normal
// form, without repeats. Pairs never reach across a separator or from one
// text into the other.
std::vector<std::string> title_words(std::string_view title, std::string_view subtitle);

// The keywords of a pasted list, split at commas, semicolons and line breaks
// (also their CJK and Arabic forms) and tabs, each with its white space
// tidied, in first-occurrence order without repeats by normal form.
std::vector<std::string> split_keywords(std::string_view text);

}  // namespace quorvix::core

#pragma once

// The engine's answers to the page's requests, written as files for the page's shape check:
// a real engine on made data and the test store, with a fixed clock and the maker's server
// out of reach, so that every run writes the same bytes.

#include <filesystem>
#include <string>

namespace quorvix::bridge {

// Writes one file <method>[.<case>].json into `out` for each request the page makes, holding
// {"method", "args", "answer"}, after removing the .json files that were there. Answers the
// first failure, or empty.
std::string record_answers(const std::filesystem::path& out);

}  // namespace quorvix::bridge

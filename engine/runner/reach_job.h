#pragma once

// The reach job: the fewest typed characters after which the App Store suggests a keyword,
// and its place there, found with as few suggestion requests as the stored lists allow.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

inline constexpr std::string_view kReachKind = "reach";
// Stored suggestion lists younger than this are used without asking the store.
inline constexpr std::int64_t kSuggestionsMaxAge = 86'400;
// Prefixes are tried up to one character short of this.
inline constexpr std::size_t kReachMaxPrefix = 26;

JobResult run_reach_job(Runner& runner, const db::Job& job, std::stop_token stop);

// The suggestions of the start: a list stored within a day, or one fetched and stored.
std::expected<std::vector<std::string>, EngineError> suggestions_for(Runner& runner,
                                                                     std::string_view start,
                                                                     std::string_view country,
                                                                     std::stop_token stop);

// The byte length of each prefix of the text counted in Unicode scalar values: entry i
// ends the prefix of i + 1 characters.
std::vector<std::size_t> char_ends(std::string_view text);

// The lengths of the prefixes a reach job may ask for, ascending: 1 up to one short of the
// whole word or of kReachMaxPrefix, leaving out those that end in a space.
std::vector<std::size_t> candidate_lengths(std::string_view word);

}  // namespace quorvix::engine

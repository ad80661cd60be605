#pragma once

// What a job may put into a store address: a country of the table, written as the table
// writes it, an App Store id of digits, a Google Play package name. A payload that fails
// is refused before any request.

#include <string_view>

#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

// The table's own lower-case code of an App Store country; nothing else passes.
bool table_country(std::string_view code);

// Logs why the job's payload was refused and answers the error that finishes the job at
// once, without a retry.
JobResult refuse_payload(const db::Job& job, std::string_view why);

// refuse_payload for a country that is not the table's code, quoted as JSON in the log.
JobResult refuse_country(const db::Job& job, std::string_view country);

}  // namespace quorvix::engine

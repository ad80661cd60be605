#pragma once

// The review filter of "app.reviews" and "topics": the argument "filter" decoded into the
// review listing's filter. A filter key given twice is refused earlier, where the request's
// text still shows it (request_text.h).

#include <nlohmann/json.hpp>

#include "db/views/review_list.h"
#include "engine/api/dispatch.h"

namespace quorvix::engine::api {

// Decodes the value under "filter" (null when missing): an object whose known keys hold
// texts or null, non-negative integers and a list of them; other keys are ignored. A
// failure is VALIDATION_FAILED with the decoder's text alone as detail.
ApiResult<db::ReviewFilter> arg_review_filter(const nlohmann::json& args);

}  // namespace quorvix::engine::api

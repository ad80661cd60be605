/*
 * Writes an error into an ordered object, which keeps insertion order; absent optional parts are
 * left out, not sent as null.
 */
#include "engine/api/error_json.h"

namespace quorvix::engine::api {

nlohmann::ordered_json error_to_json(const ApiError& error) {
  nlohmann::ordered_json out;
  out["code"] = error.code();
  out["message"] = error.message;
  if (error.detail) out["detail"] = *error.detail;
  if (error.retry_at) out["retryAt"] = *error.retry_at;
  return out;
}

}  // namespace quorvix::engine::api

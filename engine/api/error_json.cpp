#include "engine/api/error_json.h"

namespace quorvix::engine::api {

nlohmann::json error_json(const ApiError& error) {
  nlohmann::json out{{"code", error.code()}, {"message", error.message}};
  if (error.detail) out["detail"] = *error.detail;
  if (error.retry_at) out["retryAt"] = *error.retry_at;
  return out;
}

}  // namespace quorvix::engine::api

#pragma once

// The maker's signed configuration document: page-layout rules and the store speed, applied
// when its version is above the one applied last.

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

// One refresh: fetch (unsigned), verify, and apply and store a newer document; sends
// {"type":"config"} after applying one.
std::expected<void, ApiError> refresh_config(Engine& engine);

// At open: verifies the stored payload again and puts its rules and speed back in force.
// A stored document that no longer verifies is left unapplied.
void apply_stored_config(Engine& engine);

// True when the signature (unpadded URL-safe base64 of exactly 64 bytes) verifies the payload
// with one of the keys; never true without a key.
bool config_signature_ok(const ServerClient& client, std::string_view payload,
                         std::string_view signature);

// A document's "version": a 64-bit integer, else 0.
std::int64_t config_version(const nlohmann::json& document);

}  // namespace quorvix::engine

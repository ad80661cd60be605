#pragma once

// An answer a method has already written as JSON text, carried where a JSON value goes so
// that every transport, writing answers through answer_text, sends it as it is.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvix::engine::api {

// Marks the binary value that holds a written answer; no method answers binary otherwise.
inline constexpr std::uint64_t kWrittenAnswer = 0x7174;

// The text, which must be the compact JSON text answer_text would write for its value.
inline nlohmann::json written_answer(std::string_view text) {
  return nlohmann::json::binary(nlohmann::json::binary_t::container_type(text.begin(), text.end()),
                                kWrittenAnswer);
}

// The text of a written answer, or none for any other value.
inline const nlohmann::json::binary_t* written_text(const nlohmann::json& answer) {
  if (!answer.is_binary()) return nullptr;
  const auto& bytes = answer.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWrittenAnswer) return nullptr;
  return &bytes;
}

// The answer as a JSON value, read back from its text when it was written: for callers
// that look inside answers (the AI tools) rather than send them on.
inline nlohmann::json answer_value(nlohmann::json answer) {
  if (const auto* bytes = written_text(answer)) {
    return nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  }
  return answer;
}

}  // namespace quorvix::engine::api

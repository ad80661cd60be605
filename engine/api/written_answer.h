#pragma once

// An answer a method has already written as JSON text, carried where a JSON value goes so
// that every transport, writing answers through answer_text, sends it as it is.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvix::engine::api {

// Marks the binary value that holds a written answer; no method answers binary otherwise.
inline constexpr std::uint64_t kWrittenAnswer = 0x7174;

// A written answer's text, shared with whatever keeps it.
using KeptText = std::shared_ptr<const std::string>;

// The text, which must be the compact JSON text answer_text would write for its value.
inline nlohmann::json written_answer(std::string_view text) {
  // Copied as bytes of the container's own type, in one piece.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return nlohmann::json::binary(
      nlohmann::json::binary_t::container_type(bytes, bytes + text.size()), kWrittenAnswer);
}

// The written answer of a kept text: with a place for it (the caller's), the text is shared
// there and the answer is its mark alone; without, the text is copied into the answer.
inline nlohmann::json written_answer(KeptText text, KeptText* place) {
  if (!place) return written_answer(*text);
  *place = std::move(text);
  return nlohmann::json::binary({}, kWrittenAnswer);
}

// The text of a written answer, or none for any other value.
inline const nlohmann::json::binary_t* written_text(const nlohmann::json& answer) {
  if (!answer.is_binary()) return nullptr;
  const auto& bytes = answer.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWrittenAnswer) return nullptr;
  return &bytes;
}

// The bytes of a written answer's text as characters, to copy in one piece: copying them
// byte by byte as numbers costs more than the rest of a kept answer.
inline std::string_view written_view(const nlohmann::json::binary_t& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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

/*
 * Parks search answers in a map touched only under one mutex, so threads may put and take at once;
 * pool_key normalises the keyword alone.
 */
#include "engine/planning/pool_answers.h"

#include <functional>
#include <utility>

namespace quorvix::engine {

PoolKey pool_key(std::string_view keyword, std::string_view country, core::Platform platform) {
  return PoolKey{core::keyword_norm(keyword), std::string(country),
                 std::string(core::platform_text(platform))};
}

void PoolAnswers::put(PoolKey key, db::SearchAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.insert_or_assign(std::move(key), std::move(answer));
}

std::optional<db::SearchAnswer> PoolAnswers::take(const PoolKey& key) {
  std::lock_guard lock(mutex_);
  // Finding and removing happen under one lock, so of two threads taking the same key only one
  // gets the answer.
  auto node = answers_.extract(key);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::size_t PoolAnswers::size() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

std::size_t PoolAnswers::Hash::operator()(const PoolKey& key) const {
  std::hash<std::string> hash;
  std::size_t h = hash(key.norm);
  h = h * 31 + hash(key.country);
  return h * 31 + hash(key.platform);
}

}  // namespace quorvix::engine

#pragma once

// Shared search answers from the maker's pool, parked until the search job of their query
// takes them.

#include <compare>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/norm.h"
#include "db/observations/search_results.h"

namespace quorvix::engine {

struct PoolKey {
  std::string norm;      // keyword_norm of the keyword
  std::string country;   // as stored with the query
  std::string platform;  // "iphone", "ipad" or "mac"

  auto operator<=>(const PoolKey&) const = default;
};

// The key under which a query's shared answer is parked.
PoolKey pool_key(std::string_view keyword, std::string_view country, core::Platform platform);

class PoolAnswers {
 public:
  // Replaces an earlier answer under the key.
  void put(PoolKey key, db::SearchAnswer answer);

  // Removes the key's answer and hands it over, whether or not the caller uses it.
  std::optional<db::SearchAnswer> take(const PoolKey& key);

  std::size_t size() const;

 private:
  struct Hash {
    std::size_t operator()(const PoolKey& key) const;
  };
  mutable std::mutex mutex_;
  std::unordered_map<PoolKey, db::SearchAnswer, Hash> answers_;
};

}  // namespace quorvix::engine

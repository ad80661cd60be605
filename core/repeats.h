#pragma once

// Finding the repeats in a long list of texts. The list is sorted by the texts' hashes, then
// place: equal texts stand together in the list's order, and only texts of the same hash are
// compared. For a few hundred thousand texts that is several times cheaper than a hash table
// of every text, whose lookups each miss the processor's caches.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvix::core {

inline constexpr std::size_t kNoEarlier = std::numeric_limits<std::size_t>::max();

// For each of the n texts text_of(0) ... text_of(n - 1), the place of the last equal text
// before it, or kNoEarlier.
template <class TextOf>
std::vector<std::size_t> earlier_equal(std::size_t n, TextOf&& text_of) {
  std::vector<std::pair<std::size_t, std::size_t>> hashed(n);  // hash, place
  for (std::size_t i = 0; i < n; ++i) {
    hashed[i] = {std::hash<std::string_view>{}(std::string_view(text_of(i))), i};
  }
  std::ranges::sort(hashed);
  std::vector<std::size_t> earlier(n, kNoEarlier);
  for (std::size_t k = 1; k < n; ++k) {
    const auto [hash, i] = hashed[k];
    for (std::size_t j = k; j-- > 0 && hashed[j].first == hash;) {
      if (std::string_view(text_of(hashed[j].second)) == std::string_view(text_of(i))) {
        earlier[i] = hashed[j].second;
        break;
      }
    }
  }
  return earlier;
}

}  // namespace quorvix::core

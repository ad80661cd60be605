#pragma once

#include <expected>
#include <utility>

// Passing an error on, for any std::expected whose error type the enclosing function returns.
// Convert on the way in the expression itself: QUORVIX_TRY_LET(id, from_db(read_id(r))).
// The expression may hold commas (template arguments, braced lists).

// Returns the error of a failed result from the enclosing function.
#define QUORVIX_TRY(...)                                       \
  do {                                                         \
    if (auto&& quorvix_try_ = (__VA_ARGS__); !quorvix_try_) {  \
      return std::unexpected(std::move(quorvix_try_.error())); \
    }                                                          \
  } while (false)

// Declares `name` as the value of a result, or returns its error from the enclosing function:
// QUORVIX_TRY_LET(id, ensure_query(w, text, country, platform));
#define QUORVIX_TRY_LET(name, ...)                                 \
  auto&& quorvix_try_##name = (__VA_ARGS__);                       \
  if (!quorvix_try_##name) {                                       \
    return std::unexpected(std::move(quorvix_try_##name.error())); \
  }                                                                \
  auto&& name = *std::move(quorvix_try_##name)

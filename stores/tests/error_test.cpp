/*
 * Runs one table of errors through the plain sentence and the technical form, comparing both
 * exactly, so a change of wording in either fails here.
 */
#include "stores/error.h"

#include <gtest/gtest.h>

namespace quorvix::stores {
namespace {

TEST(StoreError, TextAndTechnicalForms) {
  struct Case {
    StoreError error;
    // The text passes a reason through as it is, while the technical form quotes it and escapes
    // quotes, newlines and backslashes. A missing wait shows as none in the technical form; the
    // text reads the same either way.
    std::string_view text, technical;
  } cases[] = {
      {StoreError::slowed(120), "the store slowed us down", "Slowed { retry_after: 120 }"},
      {StoreError::slowed(), "the store slowed us down", "Slowed { retry_after: none }"},
      {StoreError::offline(), "no connection", "Offline"},
      {StoreError::timeout(), "the store took too long to answer", "Timeout"},
      {StoreError::http(503), "the store answered 503", "Http(503)"},
      {StoreError::unreadable("no feed"), "the store page could not be read: no feed",
       "Unreadable(\"no feed\")"},
      {StoreError::unreadable("a \"quoted\"\nline\\"),
       "the store page could not be read: a \"quoted\"\nline\\",
       "Unreadable(\"a \\\"quoted\\\"\\nline\\\\\")"},
      {StoreError::not_found(), "not in this store", "NotFound"},
      {StoreError::not_allowed(), "this address is closed to automated visits", "NotAllowed"},
      {StoreError::proxy_down(), "the proxy did not answer", "ProxyDown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store_error_text(c.error), c.text);
    EXPECT_EQ(store_error_technical(c.error), c.technical);
  }
}

}  // namespace
}  // namespace quorvix::stores

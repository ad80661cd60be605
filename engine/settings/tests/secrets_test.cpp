#include "engine/settings/secrets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvix::engine {
namespace {

bool url_safe(const std::string& token) {
  return token.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(Secrets, TokensAre43UrlSafeCharactersOf32Bytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string t = random_token();
    EXPECT_EQ(t.size(), 43u);
    EXPECT_TRUE(url_safe(t)) << t;
    EXPECT_TRUE(token_bytes(t)) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);
  std::string t = random_token();
  for (const std::string& bad :
       {t.substr(0, 42), t + "A", t + "=", "+" + t.substr(1), std::string()}) {
    EXPECT_FALSE(token_bytes(bad)) << bad;
  }
}

TEST(Secrets, MissingEntriesAreCreatedAndStoredOnesKept) {
  MemorySecretStore store;
  std::string first = secret_get_or_create(store, "ai-token");
  EXPECT_EQ(store.peek("ai-token"), first);
  EXPECT_EQ(secret_get_or_create(store, "ai-token"), first);

  ASSERT_TRUE(store.write("ai-token", "short"));
  EXPECT_EQ(secret_get_or_create(store, "ai-token"), "short");  // any text is used as it is
  ASSERT_TRUE(store.write("ai-token", "\xFF\xFE"));
  std::string replaced = secret_get_or_create(store, "ai-token");
  EXPECT_EQ(replaced.size(), 43u);
  EXPECT_EQ(store.peek("ai-token"), replaced);
}

TEST(Secrets, AnUnreadableStoreIsNeverOverwritten) {
  MemorySecretStore store;
  ASSERT_TRUE(store.write("ai-token", "kept"));
  ASSERT_TRUE(store.write("device", random_token()));
  auto device = store.peek("device");
  int writes = store.writes();
  store.fail_reads(true);
  std::string a = secret_get_or_create(store, "ai-token");
  std::string b = secret_get_or_create(store, "ai-token");
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);  // a token for this run only, each time
  (void)device_seed(store);
  EXPECT_EQ(store.writes(), writes);
  store.fail_reads(false);
  EXPECT_EQ(store.peek("ai-token"), "kept");
  EXPECT_EQ(store.peek("device"), device);
}

TEST(Secrets, DeviceSeedIsStoredAndAnInvalidOneReplaced) {
  MemorySecretStore store;
  DeviceSeed seed = device_seed(store);
  ASSERT_TRUE(store.peek("device"));
  EXPECT_EQ(token_bytes(*store.peek("device")), seed);
  EXPECT_EQ(device_seed(store), seed);

  // 31 bytes: not a seed; a new one is made and stored.
  ASSERT_TRUE(store.write("device", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
  DeviceSeed fresh = device_seed(store);
  EXPECT_NE(fresh, seed);
  EXPECT_EQ(token_bytes(*store.peek("device")), fresh);

  // A store that refuses writes still gives a usable seed.
  MemorySecretStore read_only;
  read_only.fail_writes(true);
  (void)device_seed(read_only);
  EXPECT_EQ(secret_get_or_create(read_only, "ai-token").size(), 43u);
  EXPECT_FALSE(read_only.peek("device"));
}

}  // namespace
}  // namespace quorvix::engine

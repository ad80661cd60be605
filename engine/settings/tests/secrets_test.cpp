#include "engine/settings/secrets.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/log_capture.h"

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

// The "keychain: " lines logged meanwhile, each as the secret it names and what it says of it.
struct Line {
  std::string secret, says;
};
void expect_lines(const quorvix::testing::LogCapture& log, const std::vector<Line>& expected,
                  const std::string& what) {
  std::vector<std::string> keychain;
  std::string all;
  for (const std::string& line : log.lines()) {
    if (line.find("keychain: ") == std::string::npos) continue;
    keychain.push_back(line);
    all += line + "\n";
  }
  ASSERT_EQ(keychain.size(), expected.size()) << what << ":\n" << all;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(keychain[i].find("keychain: " + expected[i].secret + " "), std::string::npos)
        << what << ":\n"
        << all;
    EXPECT_NE(keychain[i].find(expected[i].says), std::string::npos) << what << ":\n" << all;
  }
}

TEST(Secrets, MissingEntriesAreCreatedAndStoredOnesKept) {
  MemorySecretStore store;
  OwnSecrets first = read_own_secrets(store);
  EXPECT_EQ(store.peek("ai-token"), first.token);
  ASSERT_TRUE(store.peek("device"));
  EXPECT_EQ(token_bytes(*store.peek("device")), first.seed);
  OwnSecrets again = read_own_secrets(store);
  EXPECT_EQ(again.token, first.token);
  EXPECT_EQ(again.seed, first.seed);

  ASSERT_TRUE(store.write("ai-token", "short"));
  EXPECT_EQ(read_own_secrets(store).token, "short");  // any text is used as it is
  ASSERT_TRUE(store.write("ai-token", "\xFF\xFE"));
  std::string replaced = read_own_secrets(store).token;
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
  OwnSecrets a = read_own_secrets(store);
  OwnSecrets b = read_own_secrets(store);
  EXPECT_EQ(a.token.size(), 43u);
  EXPECT_NE(a.token, b.token);  // a token for this run only, each time
  EXPECT_NE(a.seed, b.seed);
  EXPECT_EQ(a.refusal, "the test store refuses reads");
  EXPECT_EQ(store.writes(), writes);
  store.fail_reads(false);
  EXPECT_EQ(store.peek("ai-token"), "kept");
  EXPECT_EQ(store.peek("device"), device);
}

TEST(Secrets, DeviceSeedIsStoredAndAnInvalidOneReplaced) {
  MemorySecretStore store;
  DeviceSeed seed = read_own_secrets(store).seed;
  ASSERT_TRUE(store.peek("device"));
  EXPECT_EQ(token_bytes(*store.peek("device")), seed);
  EXPECT_EQ(read_own_secrets(store).seed, seed);

  // 31 bytes: not a seed; a new one is made and stored.
  ASSERT_TRUE(store.write("device", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
  DeviceSeed fresh = read_own_secrets(store).seed;
  EXPECT_NE(fresh, seed);
  EXPECT_EQ(token_bytes(*store.peek("device")), fresh);

  // A store that refuses writes still gives a usable token and seed.
  MemorySecretStore read_only;
  read_only.fail_writes(true);
  OwnSecrets own = read_own_secrets(read_only);
  EXPECT_EQ(own.token.size(), 43u);
  EXPECT_NE(own.seed, DeviceSeed{});
  EXPECT_FALSE(read_only.peek("device"));
}

TEST(Secrets, EveryKeychainLineNamesItsSecret) {
  struct Case {
    const char* what;
    bool fail_reads, fail_writes;
    std::optional<std::string> stored;  // in both entries
    std::vector<Line> lines;
  } cases[] = {
      {"refused writes",
       false,
       true,
       std::nullopt,
       {{"ai-token", "could not be stored"}, {"device", "not asked for"}}},
      {"refused reads",
       true,
       false,
       std::nullopt,
       {{"ai-token", "could not be read"}, {"device", "could not be read"}}},
      {"unusable values and refused writes",
       false,
       true,
       "\xFF",
       {{"ai-token", "unusable"},
        {"ai-token", "could not be stored"},
        {"device", "not asked for"}}},
      {"unusable values", false, false, "\xFF", {{"ai-token", "unusable"}, {"device", "unusable"}}},
  };
  for (const Case& c : cases) {
    MemorySecretStore store;
    if (c.stored) {
      ASSERT_TRUE(store.write("ai-token", *c.stored));
      ASSERT_TRUE(store.write("device", *c.stored));
    }
    store.fail_reads(c.fail_reads);
    store.fail_writes(c.fail_writes);
    quorvix::testing::LogCapture log;
    (void)read_own_secrets(store);
    expect_lines(log, c.lines, c.what);
  }
}

TEST(Secrets, OnceTheStoreFailedTheFirstSecretTheSecondIsNotAskedFor) {
  MemorySecretStore kept;
  ASSERT_TRUE(kept.write("ai-token", "the client's token"));
  const std::string device = random_token();
  ASSERT_TRUE(kept.write("device", device));
  OwnSecrets own = read_own_secrets(kept);
  EXPECT_EQ(own.token, "the client's token");
  EXPECT_EQ(own.seed, token_bytes(device));
  EXPECT_FALSE(own.refusal);

  // A locked keyring whose prompt was dismissed: one call, and values for this run.
  MemorySecretStore locked;
  ASSERT_TRUE(locked.write("ai-token", "the client's token"));
  locked.set_prompt(MemorySecretStore::Prompt::Dismissed);
  const int before = locked.calls();
  own = read_own_secrets(locked);
  EXPECT_EQ(locked.calls(), before + 1);
  EXPECT_EQ(own.token.size(), 43u);
  EXPECT_EQ(own.refusal, "the test store's prompt was dismissed");
  locked.set_prompt(MemorySecretStore::Prompt::Answered);
  EXPECT_EQ(locked.peek("ai-token"), "the client's token");

  // No keyring yet, and its making refused: the read is no refusal, the write is.
  MemorySecretStore unmade;
  unmade.fail_writes(true);
  own = read_own_secrets(unmade);
  EXPECT_EQ(unmade.calls(), 2);  // the read and the write of "ai-token"
  EXPECT_FALSE(own.refusal);
  EXPECT_FALSE(unmade.peek("device"));
}

TEST(KeyringGate, CallsWaitForTheOwnSecretsAndAfterARefusalReadsFailAtOnce) {
  auto store = std::make_shared<MemorySecretStore>();
  ASSERT_TRUE(store->write("deepl", "key:fx"));
  KeyringGate gate(store);
  const int before = store->calls();
  EXPECT_FALSE(gate.is_answered());
  auto now = gate.read_now("deepl");
  ASSERT_FALSE(now);
  EXPECT_EQ(now.error(), "the keyring has not answered yet");
  auto waiting = std::async(std::launch::async, [&] { return read_secret(gate, "deepl"); });
  std::stop_source stop;
  auto waiter =
      std::async(std::launch::async, [&] { return gate.wait_answered(stop.get_token()); });
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(store->calls(), before);
  gate.answered(std::nullopt);
  EXPECT_EQ(waiting.get(), "key:fx");
  EXPECT_TRUE(waiter.get());
  auto read = gate.read_now("deepl");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "key:fx");

  // A refusal: reads fail at once without asking the store, until a write goes through.
  KeyringGate refused(store);
  refused.answered("the keyring is locked");
  const int asked = store->calls();
  auto at_once = refused.read("deepl");
  ASSERT_FALSE(at_once);
  EXPECT_EQ(at_once.error(), "the keyring is locked");
  EXPECT_EQ(read_secret(refused, "deepl"), std::nullopt);
  EXPECT_EQ(store->calls(), asked);
  ASSERT_TRUE(refused.write("deepl", "other:fx"));
  EXPECT_EQ(read_secret(refused, "deepl"), "other:fx");

  // A stop ends a wait for an answer that does not come.
  KeyringGate silent(store);
  std::stop_source ended;
  auto gave_up =
      std::async(std::launch::async, [&] { return silent.wait_answered(ended.get_token()); });
  ended.request_stop();
  EXPECT_FALSE(gave_up.get());
}

TEST(KeyringGate, ASecretThatCannotBeReadIsNamedOnceAndLeftAsItIs) {
  auto store = std::make_shared<MemorySecretStore>();
  ASSERT_TRUE(store->write("deepl", "key:fx"));
  ASSERT_TRUE(store->write("play-proxy", "the proxy's password"));
  const int writes = store->writes();

  // The keyring refused the engine's own secrets: what needs another goes without it.
  KeyringGate refused(store);
  refused.answered("the keyring is locked");
  {
    quorvix::testing::LogCapture log;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(read_secret(refused, "deepl"), std::nullopt);
      EXPECT_FALSE(refused.read_now("play-proxy"));
    }
    expect_lines(log,
                 {{"deepl", "could not be read (the keyring is locked)"},
                  {"play-proxy", "could not be read (the keyring is locked)"}},
                 "refused");
  }

  // A store that fails a read of its own after the keyring answered.
  KeyringGate answered(store);
  answered.answered(std::nullopt);
  store->fail_reads(true);
  {
    quorvix::testing::LogCapture log;
    EXPECT_EQ(read_secret(answered, "deepl"), std::nullopt);
    expect_lines(log, {{"deepl", "could not be read (the test store refuses reads)"}}, "failed");
  }
  store->fail_reads(false);
  EXPECT_EQ(store->writes(), writes);
  EXPECT_EQ(store->peek("deepl"), "key:fx");
  EXPECT_EQ(store->peek("play-proxy"), "the proxy's password");

  // Before the keyring answered, an answer at once is no failure of the store.
  KeyringGate waiting(store);
  quorvix::testing::LogCapture log;
  EXPECT_FALSE(waiting.read_now("play-proxy"));
  expect_lines(log, {}, "not answered yet");
}

}  // namespace
}  // namespace quorvix::engine

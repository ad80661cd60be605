#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/try.h"
#include "engine/api/helpers.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/research/deepl.h"
#include "engine/research/tests/deepl_cases.h"
#include "engine/settings/play_route.h"
#include "engine/settings/settings_table.h"
#include "testing/fake_deepl_server.h"
#include "testing/fake_proxy.h"
#include "testing/fake_store_server.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using quorvix::testing::FakeDeeplServer;
using quorvix::testing::FakeProxy;
using quorvix::testing::FakeStoreServer;
using quorvix::testing::Response;

// The page's connection settings, with a connectivity check and DeepL's hosts on
// 127.0.0.1 behind the fetcher's host map.
class ConnectMethods : public ApiTest {
 protected:
  void SetUp() override {
    check_.on("GET", "/generate_204", Response::text("", 204));
    stores::FetcherOptions options;
    options.http.connect_to = deepl_.connect_to_entries();
    options.http.ca_pem = deepl_.ca_pem() + check_.ca_pem();
    auto fetcher = stores::Fetcher::create(options);
    ASSERT_TRUE(fetcher);
    open(*fetcher);
    proxy_.tunnel_to(check_.port());
  }

  MemorySecretStore& secrets() {
    return static_cast<MemorySecretStore&>(engine().secrets->store());
  }

  std::string at(std::string_view address, const FakeProxy& proxy) {
    std::string out(address);
    out.replace(out.find("{}"), 2, std::to_string(proxy.port()));
    return out;
  }

  ApiError refused(std::string_view method, json args, const Caller& caller = Caller::page()) {
    auto answer = call(method, std::move(args), caller);
    EXPECT_FALSE(answer) << method << " " << (answer ? answer->dump() : "");
    return answer ? ApiError{} : answer.error();
  }

  void put_row(std::string_view key, std::string_view text) {
    auto written = db().write([&](db::Writer& w) -> db::DbResult<void> {
      QUORVIX_TRY(put_setting(w, key, text));
      return {};
    });
    ASSERT_TRUE(written);
  }

  FakeDeeplServer deepl_;
  FakeStoreServer check_{{"www.google.com"}};
  FakeProxy proxy_;
};

TEST_F(ConnectMethods, ConsentIsStoredWithItsTimeInUtc) {
  for (std::string_view kind : {"Own", " own", "", "owner"}) {
    ApiError error = refused("play.consent", {{"kind", kind}});
    EXPECT_EQ(error.message, "Unknown permission.") << kind;
    EXPECT_FALSE(error.detail);
  }
  EXPECT_EQ(refused("play.consent", json::object()).detail.value_or("").substr(0, 6), "kind: ");

  ok("settings.set",
     {{"playConsent", {{"kind", "own"}, {"version", 1}, {"at", "x"}}}, {"playRanks", "own"}});
  json answer = ok("play.consent", {{"kind", "notice"}});
  // 1,750,000,000 s is a whole second: no fraction, the offset as digits.
  EXPECT_EQ(answer["playConsent"],
            (json{{"at", "2025-06-15T15:06:40+00:00"}, {"kind", "notice"}, {"version", 1}}));
  // "notice" allows Google Play only through a proxy, and none is set.
  EXPECT_EQ(answer["playRanks"], "off");
  EXPECT_EQ(ok("play.consent", {{"kind", "own"}})["playConsent"]["kind"], "own");
}

TEST_F(ConnectMethods, ProxyAddressesAreReadCheckedAndStoredWithoutTheirPassword) {
  struct Refusal {
    std::string_view address, message;
  } refusals[] = {
      {"127.0.0.1:3128", "Write it like http://host:port or http://user@host:port."},
      {"http://", "Write it like http://host:port or http://user@host:port."},
      {"not a url", "Write it like http://host:port or http://user@host:port."},
      {"proxy.example:3128", "Only http and https proxies, with a host and a port."},
      {"socks5://127.0.0.1:1080", "Only http and https proxies, with a host and a port."},
      {"ftp://127.0.0.1", "Only http and https proxies, with a host and a port."},
  };
  for (const Refusal& r : refusals) {
    ApiError error = refused("play.proxy", {{"address", r.address}});
    EXPECT_EQ(error.code(), "VALIDATION_FAILED") << r.address;
    EXPECT_EQ(error.message, r.message) << r.address;
  }
  EXPECT_TRUE(proxy_.heads().empty());

  struct Case {
    std::string address;  // {} is the proxy's port
    json password;
    std::string stored;
    std::optional<std::string> secret;
    std::string_view authorization;  // sent to the proxy; empty: none
  } cases[] = {
      {" HTTP://127.0.0.1:{}/ ", nullptr, "http://127.0.0.1:{}", std::nullopt, ""},
      // The password in the address is checked, then kept decoded; the address keeps the user.
      {"http://bob:p%40ss@127.0.0.1:{}", nullptr, "http://bob@127.0.0.1:{}", "p@ss",
       "Basic Ym9iOnBAc3M="},
      // A typed password is used as typed, blanks and all; one of blanks only is none.
      {"http://bob@127.0.0.1:{}", " pa ss ", "http://bob@127.0.0.1:{}", " pa ss ",
       "Basic Ym9iOiBwYSBzcyA="},
      {"http://carol@127.0.0.1:{}//", "   ", "http://carol@127.0.0.1:{}", std::nullopt, ""},
      {"http://dave@127.0.0.1:{}", 5, "http://dave@127.0.0.1:{}", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    (void)secrets().remove(kPlayProxySecret);
    std::size_t before = proxy_.heads().size();
    json answer = ok("play.proxy", {{"address", at(c.address, proxy_)}, {"password", c.password}});
    EXPECT_EQ(answer["playProxy"], at(c.stored, proxy_)) << c.address;
    EXPECT_EQ(secrets().peek(kPlayProxySecret), c.secret) << c.address;
    ASSERT_EQ(proxy_.heads().size(), before + 1) << c.address;
    const std::string head = proxy_.heads().back();
    EXPECT_TRUE(head.starts_with("CONNECT www.google.com:443 ")) << head;
    if (c.authorization.empty()) {
      EXPECT_EQ(head.find("Proxy-Authorization: Basic Ym9iOnBAc3M"), std::string::npos) << head;
    } else {
      EXPECT_NE(head.find(fmt::format("Proxy-Authorization: {}\r\n", c.authorization)),
                std::string::npos)
          << head;
    }
    // No address with a password reaches the settings row or the answer.
    EXPECT_EQ(answer.dump().find("p%40ss"), std::string::npos);
    EXPECT_EQ(get_setting(db(), setting_key::kSettings)->find("p%40ss"), std::string::npos);
  }

  // An address of blanks removes the proxy, its password and a mode that needs it.
  ok("settings.set", {{"playConsent", {{"kind", "own"}, {"version", 1}, {"at", "x"}}},
                      {"playRanks", "proxy_then_own"}});
  ASSERT_TRUE(secrets().write(kPlayProxySecret, "kept"));
  std::size_t heads = proxy_.heads().size();
  json removed = ok("play.proxy", {{"address", "  \t "}});
  EXPECT_TRUE(removed["playProxy"].is_null());
  EXPECT_EQ(removed["playRanks"], "own");
  EXPECT_FALSE(secrets().peek(kPlayProxySecret));
  EXPECT_EQ(proxy_.heads().size(), heads);
}

TEST_F(ConnectMethods, AProxyIsAcceptedOnlyWhenItsCheckPasses) {
  const std::string address = at("http://bob@127.0.0.1:{}", proxy_);
  ok("play.proxy", {{"address", address}, {"password", "old"}});
  FakeProxy other;
  struct Case {
    std::function<void()> arrange;
    std::string_view message;
  } cases[] = {
      {[&] { other.answer_status(407); }, "The proxy asked for a user name and password."},
      {[&] { other.answer_status(502); }, "The proxy answered 502."},
      {[&] { other.answer_nothing(); }, "The proxy did not answer."},
      {[&] {
         other.tunnel_to(check_.port());
         check_.on("GET", "/generate_204", Response::redirect("https://www.google.com/", 302));
       },
       "The proxy answered 302."},
  };
  for (const Case& c : cases) {
    c.arrange();
    ApiError error = refused(
        "play.proxy", {{"address", at("http://bob@127.0.0.1:{}", other)}, {"password", "x"}});
    EXPECT_EQ(error.code(), "VALIDATION_FAILED");
    EXPECT_EQ(error.message, c.message);
    EXPECT_FALSE(error.detail);
    // Nothing changed.
    EXPECT_EQ(engine().settings.copy().play_proxy, address);
    EXPECT_EQ(secrets().peek(kPlayProxySecret), "old");
  }
  ApiError silent =
      refused("play.proxy",
              {{"address", fmt::format("http://127.0.0.1:{}", quorvix::testing::refused_port())}});
  EXPECT_EQ(silent.message, "The proxy did not answer.");
  EXPECT_EQ(engine().settings.copy().play_proxy, address);
}

TEST_F(ConnectMethods, AStoredPasswordGoesOnlyToTheProxyItWasGivenFor) {
  const std::string address = at("http://bob@127.0.0.1:{}", proxy_);
  ok("play.proxy", {{"address", address}, {"password", "old"}});
  const std::string old_auth = "Proxy-Authorization: Basic Ym9iOm9sZA==";  // bob:old

  // The same proxy again, without a password: the stored one is checked and kept.
  ok("play.proxy", {{"address", address}});
  EXPECT_NE(proxy_.heads().back().find(old_auth), std::string::npos) << proxy_.heads().back();
  EXPECT_EQ(secrets().peek(kPlayProxySecret), "old");

  // Another port, another host name, another user: none of them gets it, and it goes.
  FakeProxy other;
  other.tunnel_to(check_.port());
  for (std::string_view next :
       {"http://bob@127.0.0.1:{}", "http://bob@localhost:{}", "http://eve@127.0.0.1:{}"}) {
    ASSERT_TRUE(secrets().write(kPlayProxySecret, "old"));
    ok("settings.set", {{"playProxy", address}});
    std::size_t before = other.heads().size();
    (void)call("play.proxy", {{"address", at(next, other)}});
    for (std::size_t i = before; i < other.heads().size(); ++i) {
      EXPECT_EQ(other.heads()[i].find(old_auth), std::string::npos) << next;
    }
  }
  // The plain http one passed its check, so the old password is gone with the old proxy.
  ASSERT_TRUE(secrets().write(kPlayProxySecret, "old"));
  ok("settings.set", {{"playProxy", address}});
  json moved = ok("play.proxy", {{"address", at("http://bob@127.0.0.1:{}", other)}});
  EXPECT_EQ(moved["playProxy"], at("http://bob@127.0.0.1:{}", other));
  EXPECT_FALSE(secrets().peek(kPlayProxySecret));
}

TEST_F(ConnectMethods, AFailedSettingsUpdatePutsTheOldPasswordBack) {
  const std::string address = at("http://bob@127.0.0.1:{}", proxy_);
  ok("play.proxy", {{"address", address}, {"password", "old"}});
  auto broken = db().write([](db::Writer& w) {
    return w->exec_script(
        "CREATE TRIGGER no_insert BEFORE INSERT ON settings BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END;"
        "CREATE TRIGGER no_update BEFORE UPDATE ON settings BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END;");
  });
  ASSERT_TRUE(broken);
  FakeProxy other;
  other.tunnel_to(check_.port());
  for (json password : {json("new"), json(nullptr)}) {
    ApiError error = refused(
        "play.proxy", {{"address", at("http://bob@127.0.0.1:{}", other)}, {"password", password}});
    EXPECT_EQ(error.code(), "DISK_FULL");
    EXPECT_EQ(secrets().peek(kPlayProxySecret), "old");
    EXPECT_EQ(engine().settings.copy().play_proxy, address);
  }
  // Removing the proxy fails the same way, and keeps its password with it.
  EXPECT_EQ(refused("play.proxy", {{"address", ""}}).code(), "DISK_FULL");
  EXPECT_EQ(secrets().peek(kPlayProxySecret), "old");

  // A store that refuses the new password refuses the change before the settings.
  secrets().fail_writes(true);
  ApiError kept = refused("play.proxy", {{"address", address}, {"password", "new"}});
  EXPECT_EQ(kept.code(), "VALIDATION_FAILED");
  EXPECT_EQ(kept.message, "the test store refuses writes");
}

TEST_F(ConnectMethods, ARemovalTheKeyringRefusesIsNeverAnsweredAsDone) {
  const std::string address = at("http://bob@127.0.0.1:{}", proxy_);
  ok("play.proxy", {{"address", address}, {"password", "old"}});
  ASSERT_TRUE(secrets().write("deepl", "key:fx"));
  secrets().fail_writes(true);  // as a locked keyring whose prompt was dismissed

  ApiError deepl = refused("deepl.set", {{"key", ""}});
  EXPECT_EQ(deepl.code(), "VALIDATION_FAILED");
  EXPECT_EQ(deepl.message, "the test store refuses writes");
  EXPECT_EQ(secrets().peek("deepl"), "key:fx");

  // The proxy goes only with its password, and a proxy given without one replaces it only
  // once the old password is gone.
  FakeProxy other;
  other.tunnel_to(check_.port());
  for (const std::string& given : {std::string(), at("http://127.0.0.1:{}", other)}) {
    ApiError proxy = refused("play.proxy", {{"address", given}});
    EXPECT_EQ(proxy.code(), "VALIDATION_FAILED") << given;
    EXPECT_EQ(proxy.message, "the test store refuses writes") << given;
    EXPECT_EQ(secrets().peek(kPlayProxySecret), "old") << given;
    EXPECT_EQ(engine().settings.copy().play_proxy, address) << given;
  }

  secrets().fail_writes(false);
  EXPECT_EQ(ok("deepl.set", {{"key", ""}}), (json{{"has", false}}));
  EXPECT_EQ(secrets().peek("deepl"), std::nullopt);
}

TEST_F(ConnectMethods, DeeplKeysAreCheckedByShapeThenByDeepl) {
  EXPECT_EQ(ok("deepl"), (json{{"has", false}}));
  // Blanks remove the key; nothing is sent.
  ASSERT_TRUE(secrets().write("deepl", "old"));
  EXPECT_EQ(ok("deepl.set", {{"key", " \t "}}), (json{{"has", false}}));
  ASSERT_TRUE(secrets().write("deepl", "old"));
  for (std::string bad : {std::string(101, 'k'), std::string("ab cd"), std::string("ab\x01"),
                          std::string("schl\xC3\xBCssel")}) {
    ApiError error = refused("deepl.set", {{"key", bad}});
    EXPECT_EQ(error.message, "That does not look like a DeepL key.") << bad;
    EXPECT_FALSE(error.detail);
  }
  EXPECT_TRUE(deepl_.requests().empty());
  EXPECT_EQ(refused("deepl.set", {{"key", 7}}).detail.value_or("").substr(0, 5), "key: ");

  // 100 printable characters are sent; white space around a key is not.
  EXPECT_EQ(ok("deepl.set", {{"key", std::string(100, 'k')}}), (json{{"has", true}}));
  EXPECT_EQ(ok("deepl.set", {{"key", "  abc:fx\n"}}), (json{{"has", true}}));
  EXPECT_EQ(secrets().peek("deepl"), "abc:fx");
  EXPECT_EQ(ok("deepl.set", {{"key", "abc:FX"}}), (json{{"has", true}}));
  auto seen = deepl_.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].host, "api.deepl.com");
  EXPECT_EQ(seen[1].host, "api-free.deepl.com");
  EXPECT_EQ(seen[1].header("authorization"), "DeepL-Auth-Key abc:fx");
  EXPECT_EQ(seen[2].host, "api.deepl.com");
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v2/usage");
  }

  const auto cases = research::deepl_status_cases();
  for (const research::DeeplCase& c : cases) {
    deepl_.on_usage(c.answer);
    ApiError error = refused("deepl.set", {{"key", "refused-key"}});
    EXPECT_EQ(error.code(), "DEEPL");
    EXPECT_EQ(error.message, c.message);
    if (c.detail) {
      EXPECT_EQ(error.detail, c.detail) << c.message;
    } else {
      EXPECT_EQ(error.detail.has_value(), error.message == "DeepL could not be reached.");
    }
    EXPECT_EQ(error.detail.value_or("").find("refused-key"), std::string::npos);
    EXPECT_FALSE(error.retry_at);
  }
  EXPECT_EQ(deepl_.requests().size(), 3u + cases.size());
  // A refused key leaves the stored one.
  EXPECT_EQ(secrets().peek("deepl"), "abc:FX");
  EXPECT_EQ(ok("deepl"), (json{{"has", true}}));

  // A store that cannot keep the key: refused with its own words, nothing kept.
  deepl_.on_usage(Response::text("{}", 200));
  secrets().fail_writes(true);
  ApiError unkept = refused("deepl.set", {{"key", "new-key"}});
  EXPECT_EQ(unkept.code(), "VALIDATION_FAILED");
  EXPECT_EQ(unkept.message, "the test store refuses writes");
  EXPECT_EQ(secrets().peek("deepl"), "abc:FX");
}

TEST_F(ConnectMethods, TheAiConnectionShowsAddressTokenProgramAndLastClient) {
  json answer = ok("ai");
  EXPECT_TRUE(answer["address"].is_null());  // the server is off
  EXPECT_EQ(answer["token"], engine().mcp_token.copy());
  EXPECT_EQ(answer["token"].get<std::string>().size(), 43u);
  EXPECT_FALSE(answer["program"].get<std::string>().empty());
  EXPECT_TRUE(answer["last"].is_null());

  engine().mcp_address.set("http://127.0.0.1:4790/mcp");
  EXPECT_EQ(ok("ai")["address"], "http://127.0.0.1:4790/mcp");

  struct Case {
    std::string_view row;
    json last;
  } cases[] = {
      {R"(["Claude","connected",1749999000])",
       {{"at", 1749999000}, {"client", "Claude"}, {"text", "connected"}}},
      {" [\"Claude\",\"connected\",-5] \n",
       {{"at", -5}, {"client", "Claude"}, {"text", "connected"}}},
      {R"(["Claude","connected"])", nullptr},
      {R"(["Claude","connected",1,2])", nullptr},
      {R"(["Claude","connected",1.5])", nullptr},
      {R"(["Claude","connected","1"])", nullptr},
      {R"(["Claude","connected",9223372036854775808])", nullptr},
      {R"([1,"connected",1])", nullptr},
      {R"(["Claude","connected",1] x)", nullptr},
      {R"({"client":"Claude"})", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    put_row(setting_key::kAiSeen, c.row);
    EXPECT_EQ(ok("ai")["last"], c.last) << c.row;
  }
  // What this run saw comes before the row.
  record_ai_seen(engine(), "Cursor", "used list_apps");
  EXPECT_EQ(ok("ai")["last"],
            (json{{"at", kNow}, {"client", "Cursor"}, {"text", "used list_apps"}}));
}

TEST_F(ConnectMethods, ANewTokenReplacesTheOldOneEverywhere) {
  const std::string first = engine().mcp_token.copy();
  EXPECT_TRUE(ok("ai.newToken").is_null());
  const std::string second = engine().mcp_token.copy();
  EXPECT_TRUE(ok("ai.newToken").is_null());
  const std::string third = engine().mcp_token.copy();
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_EQ(third.size(), 43u);
  EXPECT_EQ(secrets().peek("ai-token"), third);
  EXPECT_EQ(ok("ai")["token"], third);

  secrets().fail_writes(true);
  ApiError error = refused("ai.newToken", nullptr);
  EXPECT_EQ(error.code(), "INTERNAL");
  EXPECT_EQ(error.message, "the test store refuses writes");
  EXPECT_FALSE(error.detail);
  EXPECT_EQ(engine().mcp_token.copy(), third);
}

TEST_F(ConnectMethods, AiSetupNamesOnlyTheTwoKnownClients) {
  for (std::string_view client : {"Claude-Desktop", "vscode", ""}) {
    ApiError error = refused("ai.setup", {{"client", client}});
    EXPECT_EQ(error.code(), "VALIDATION_FAILED");
    EXPECT_EQ(error.message, "This app is set up with a command.") << client;
  }
  EXPECT_EQ(refused("ai.setup", json::object()).detail.value_or("").substr(0, 8), "client: ");
}

TEST_F(ConnectMethods, AnAiCallerIsRefusedWhatOnlyThePageMayDo) {
  const Caller claude = Caller::ai("Claude");
  struct Case {
    std::string_view method;
    json args;
  } cases[] = {
      {"ai", nullptr},
      {"ai.setup", {{"client", "cursor"}}},
      {"ai.newToken", nullptr},
      {"play.consent", {{"kind", "own"}}},
      {"play.proxy", {{"address", at("http://127.0.0.1:{}", proxy_)}}},
      {"deepl.set", {{"key", "abc:fx"}}},
  };
  const std::string token = engine().mcp_token.copy();
  for (const Case& c : cases) {
    ApiError error = refused(c.method, c.args, claude);
    EXPECT_EQ(error.code(), "FORBIDDEN") << c.method;
  }
  EXPECT_EQ(engine().mcp_token.copy(), token);
  EXPECT_FALSE(engine().settings.copy().play_consent);
  EXPECT_FALSE(engine().settings.copy().play_proxy);
  EXPECT_TRUE(proxy_.heads().empty());
  EXPECT_TRUE(deepl_.requests().empty());
  // Whether a key is set is no secret.
  auto has = call("deepl", nullptr, claude);
  ASSERT_TRUE(has);
  EXPECT_EQ(*has, (json{{"has", false}}));
}

}  // namespace
}  // namespace quorvix::engine::api

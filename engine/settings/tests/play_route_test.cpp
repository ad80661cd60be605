#include "engine/settings/play_route.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvix::engine {
namespace {

TEST(ProxyUrl, ReadsAndWritesAddressesAsBrowsersDo) {
  const std::optional<std::string> none;
  struct Case {
    std::string address;
    std::optional<std::string> password;
    std::optional<std::string> url;
  } cases[] = {
      // A special scheme with an empty path gains "/"; its default port goes.
      {"http://proxy.example:3128", none, "http://proxy.example:3128/"},
      {" HTTP://Proxy.Example:80\n", none, "http://proxy.example/"},
      {"socks5://10.0.0.1:1080", none, "socks5://10.0.0.1:1080"},
      {"http://user:pw@h:3128", none, "http://user:pw@h:3128/"},
      // The password is encoded with the userinfo set and replaces the address's own.
      {"socks5://10.0.0.1:1080", "p@ss:w/rd", "socks5://:p%40ss%3Aw%2Frd@10.0.0.1:1080"},
      {"socks5://bob:old@10.0.0.1:1080", "new", "socks5://bob:new@10.0.0.1:1080"},
      {"socks5h://user@h", "pw", "socks5h://user:pw@h"},
      // "%" as well: a password is sent as it was typed, never decoded on the way.
      {"http://h:3128", "a b\"<>%", "http://:a%20b%22%3C%3E%25@h:3128/"},
      {"http://h:3128", "a%41b", "http://:a%2541b@h:3128/"},
      {"socks5://u:p@ss@h:1080", none, "socks5://u:p%40ss@h:1080"},
      // An empty password removes the address's own.
      {"http://bob:old@h:3128", "", "http://bob@h:3128/"},
      {"http://:old@h", "", "http://h/"},
      // No scheme: not a URL, or one that cannot hold a password.
      {"10.0.0.1:3128", none, none},
      {"proxy.example:3128", none, "proxy.example:3128"},
      {"proxy.example:3128", "pw", none},
      {"", none, none},
      {"not a url", none, none},
      {"file:///tmp/x", none, "file:///tmp/x"},
      {"file:///tmp/x", "pw", none},
      {"socks5://", "pw", none},
      {"http://", none, none},
      {"http://h:65536", none, none},
      {"http://h:3x", none, none},
      {"http://user@:80", none, none},
      // Hosts: IPv6 compressed, IPv4 in any form, names to ASCII; paths, queries, fragments.
      {"http://[0:0::1]:8080", none, "http://[::1]:8080/"},
      {"http://[2001:db8:0:0:1:0:0:1]", none, "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]", none, "http://[::ffff:c0a8:1]/"},
      {"http://[1:2]", none, none},
      {"http://0x7f.1:8080", none, "http://127.0.0.1:8080/"},
      {"http://256.0.0.1", none, none},
      {"http://bücher.example", none, "http://xn--bcher-kva.example/"},
      // An "xn--" label is checked whatever its case.
      {"http://XN--BCHER-KVA.example", none, "http://xn--bcher-kva.example/"},
      {"http://xn--a/", none, none},
      {"http://XN--A/", none, none},
      {"http://Xn--a.example/", none, none},
      {"http://a b", none, none},
      {"http:\\\\h\\a", none, "http://h/a"},
      {"http://h/a/./b/../c?q=1 2#f g", none, "http://h/a/c?q=1%202#f%20g"},
      {"http://h/a/..", none, "http://h/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_url_with_password(c.address, c.password), c.url)
        << c.address << " / " << c.password.value_or("(none)");
  }
}

TEST(ProxyUrl, TypedPasswordsAreSplitOff) {
  struct Case {
    std::string typed;
    std::optional<std::string> address, password;
  } cases[] = {
      {"http://bob:s%40cret@h:3128", "http://bob@h:3128/", "s@cret"},
      {"socks5://:pw@h:1080", "socks5://h:1080", "pw"},
      {"bob:pw@10.0.0.1:3128", "http://bob@10.0.0.1:3128/", "pw"},
      {"socks5://h:1080", {}, {}},
      {"http://bob@h", {}, {}},
      {"not a url", {}, {}},
      // A password holding "/", "?" or "#" runs to the last "@".
      {"http://user:se/cret@proxy.example.com:8080", "http://user@proxy.example.com:8080/",
       "se/cret"},
      {"http://user:12/cret@proxy", "http://user@proxy/", "12/cret"},
      {"https://user:a#b?c@h:3128", "https://user@h:3128/", "a#b?c"},
      {"bob:p@s/s@10.0.0.1:3128", "http://bob@10.0.0.1:3128/", "p@s/s"},
      {"http://:x%2Fy@h", "http://h/", "x/y"},
      {"http://bob:@h", {}, {}},
  };
  for (const auto& c : cases) {
    auto split = split_proxy_password(c.typed);
    EXPECT_EQ(split.has_value(), c.address.has_value()) << c.typed;
    if (!split || !c.address) continue;
    EXPECT_EQ(split->address, *c.address);
    EXPECT_EQ(split->password, *c.password);
    // The address left holds no password any more.
    EXPECT_FALSE(split_proxy_password(split->address)) << split->address;
  }
}

TEST(PlayRoute, FollowsPlayRanksAndTheStoredPassword) {
  struct Case {
    const char* ranks;
    std::optional<std::string> proxy;
    std::optional<std::string> secret;
    bool client, own, proxy_only;
    std::optional<std::string> password;  // what the client sends
  } cases[] = {
      {"off", "http://h:3128", "pw", false, false, false, {}},
      {"own", "http://h:3128", "pw", false, true, false, {}},
      {"proxy", "http://h:3128", {}, true, false, true, {}},
      {"proxy", "http://h:3128", "pw", true, false, true, "pw"},
      {"proxy_then_own", "socks5://bob@h:1080", "p@ss", true, true, false, "p@ss"},
      {"proxy_then_own", "not a url", "pw", false, true, false, {}},
      {"proxy", {}, "pw", false, false, true, {}},
      // The stored password reaches the proxy as it was checked, "%" and all.
      {"proxy", "http://h:3128", "a%41b", true, false, true, "a%41b"},
      {"proxy", "socks5://bob@h:1080", "%%2F/", true, false, true, "%%2F/"},
  };
  for (const auto& c : cases) {
    MemorySecretStore secrets;
    if (c.secret) {
      ASSERT_TRUE(secrets.write(kPlayProxySecret, *c.secret));
    }
    Settings s;
    s.play_ranks = c.ranks;
    s.play_proxy = c.proxy;
    stores::PlayProxy route = play_route(s, secrets, {});
    EXPECT_EQ(route.client != nullptr, c.client) << c.ranks << " " << c.proxy.value_or("");
    EXPECT_EQ(route.own, c.own) << c.ranks;
    EXPECT_EQ(route.proxy_only, c.proxy_only) << c.ranks;
    if (route.client) {
      ASSERT_TRUE(route.client->options().proxy);
      EXPECT_EQ(route.client->options().proxy->password, c.password) << c.ranks;
    }
  }
}

TEST(PlayRoute, ApplyingPutsTheRouteInTheFetcher) {
  auto fetcher = stores::Fetcher::create();
  ASSERT_TRUE(fetcher);
  MemorySecretStore secrets;
  Settings s;
  s.play_ranks = "proxy_then_own";
  s.play_proxy = "http://h:3128";
  apply_play_proxy(s, secrets, *fetcher);
  EXPECT_TRUE(fetcher->play_proxy().client);
  EXPECT_TRUE(fetcher->play_proxy().own);
  s.play_ranks = "off";
  apply_play_proxy(s, secrets, *fetcher);
  EXPECT_FALSE(fetcher->play_proxy().client);
  EXPECT_FALSE(fetcher->play_proxy().own);
}

TEST(Secrets, ReadSecretNeverCreatesAndHidesFailures) {
  MemorySecretStore store;
  EXPECT_EQ(read_secret(store, "deepl"), std::nullopt);
  EXPECT_EQ(store.writes(), 0);
  ASSERT_TRUE(store.write("deepl", "key:fx"));
  EXPECT_EQ(read_secret(store, "deepl"), "key:fx");
  ASSERT_TRUE(store.write("deepl", "\xFF"));
  EXPECT_EQ(read_secret(store, "deepl"), std::nullopt);
  store.fail_reads(true);
  EXPECT_EQ(read_secret(store, "deepl"), std::nullopt);
}

}  // namespace
}  // namespace quorvix::engine

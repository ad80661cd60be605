#include "stores/proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "stores/fetcher.h"
#include "stores/hosts.h"
#include "stores/tests/support.h"

namespace quorvix::stores {
namespace {

TEST(ProxyAddress, ReadsSchemesPortsAndCredentials) {
  struct Case {
    std::string_view text;
    std::string url;
    std::optional<std::string> username, password;
  } cases[] = {
      {"10.0.0.1:3128", "http://10.0.0.1:3128", {}, {}},
      {"proxy.example.com", "http://proxy.example.com:80", {}, {}},
      {"proxy.example.com:8080", "http://proxy.example.com:8080", {}, {}},
      {"http://proxy.example.com", "http://proxy.example.com:80", {}, {}},
      {"https://proxy.example.com", "https://proxy.example.com:443", {}, {}},
      {"socks5://proxy.example.com", "socks5://proxy.example.com:1080", {}, {}},
      {"socks4://10.1.1.1", "socks4://10.1.1.1:1080", {}, {}},
      {"socks4a://h", "socks4a://h:1080", {}, {}},
      {"socks5h://user:pw@h:9050", "socks5h://h:9050", "user", "pw"},
      {"http://al%40ce:p%3Ass@[::1]:8080", "http://[::1]:8080", "al@ce", "p:ss"},
      {"alice:secret@10.0.0.1:3128", "http://10.0.0.1:3128", "alice", "secret"},
  };
  for (const Case& c : cases) {
    StoreResult<ProxyAddress> address = read_proxy_address(c.text);
    ASSERT_TRUE(address) << c.text << ": " << address.error().text;
    EXPECT_EQ(address->url, c.url) << c.text;
    EXPECT_EQ(address->username, c.username) << c.text;
    EXPECT_EQ(address->password, c.password) << c.text;
  }
}

TEST(ProxyAddress, RefusesWhatIsNoProxy) {
  for (std::string_view text : {"", "ftp://proxy.example.com", "http://bad host:1"}) {
    StoreResult<ProxyAddress> address = read_proxy_address(text);
    ASSERT_FALSE(address) << text;
    EXPECT_EQ(address.error().kind, StoreErrorKind::Unreadable) << text;
    EXPECT_TRUE(address.error().text.starts_with("proxy address: ")) << address.error().text;
  }
  EXPECT_FALSE(client_with_proxy("ftp://x"));
}

// Takes one connection on 127.0.0.1, keeps what the client sent up to the end
// of its head, and refuses the tunnel.
class ProxyListener {
 public:
  ProxyListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    timeval wait{.tv_sec = 20, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listener";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait_, sizeof wait_);
      char buffer[4096];
      while (head_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head_.append(buffer, static_cast<size_t>(n));
      }
      std::string_view refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
      (void)!::send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
      ::close(client);
    });
  }
  ~ProxyListener() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // The head of the request, once the client is done.
  const std::string& head() {
    if (thread_.joinable()) thread_.join();
    return head_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  timeval wait_{.tv_sec = 20, .tv_usec = 0};
  std::thread thread_;
  std::string head_;
};

TEST(ProxyClient, CredentialsTravelAsProxyAuthorization) {
  struct Case {
    std::string text;  // {} is the port
    std::optional<std::string> password;
    std::string_view authorization;
  } cases[] = {
      // alice:s3cret
      {"http://alice:s3cret@127.0.0.1:{}", std::nullopt, "Basic YWxpY2U6czNjcmV0"},
      // alice:other, the given password in place of the one in the text
      {"alice:s3cret@127.0.0.1:{}", "other", "Basic YWxpY2U6b3RoZXI="},
  };
  for (const Case& c : cases) {
    ProxyListener listener;
    std::string text = c.text;
    text.replace(text.find("{}"), 2, std::to_string(listener.port()));
    auto client = client_with_proxy(text, c.password);
    ASSERT_TRUE(client) << store_error_technical(client.error());
    EXPECT_EQ(client.value()->options().proxy->url,
              "http://127.0.0.1:" + std::to_string(listener.port()));
    StoreResult<std::string> answer =
        read_answer(**client, "https://" + std::string(kPlayHost) + "/store/search?q=a");
    ASSERT_FALSE(answer);
    std::string head = listener.head();
    EXPECT_TRUE(head.starts_with("CONNECT play.google.com:443 HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("Proxy-Authorization: " + std::string(c.authorization) + "\r\n"),
              std::string::npos)
        << head;
    // The failure never carries the secret.
    EXPECT_EQ(store_error_text(answer.error()).find("s3cret"), std::string::npos);
  }
}

TEST(ProxyClient, KeepsTheBaseOptions) {
  HttpClientOptions base;
  base.timeout = std::chrono::milliseconds(1234);
  base.connect_to = {"a:443:127.0.0.1:1"};
  auto client = client_with_proxy("socks5h://h", std::nullopt, base);
  ASSERT_TRUE(client);
  EXPECT_EQ(client.value()->options().timeout, base.timeout);
  EXPECT_EQ(client.value()->options().connect_to, base.connect_to);
  EXPECT_EQ(client.value()->options().proxy->url, "socks5h://h:1080");
}

TEST(PlayRoute, StartsEmptyAndIsReplacedWhole) {
  Fetcher fetcher = shared_fetcher();
  PlayProxy route = fetcher.play_proxy();
  EXPECT_EQ(route.client, nullptr);
  EXPECT_FALSE(route.own);
  EXPECT_FALSE(route.proxy_only);
  auto client = client_with_proxy("10.0.0.1:3128");
  ASSERT_TRUE(client);
  fetcher.with_burst(true).set_play_proxy({.client = *client, .own = true, .proxy_only = false});
  route = fetcher.play_proxy();
  EXPECT_EQ(route.client, *client);
  EXPECT_TRUE(route.own);
}

}  // namespace
}  // namespace quorvix::stores

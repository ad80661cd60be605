#include "stores/pictures.h"

#include <gtest/gtest.h>

#include "stores/hosts.h"
#include "stores/tests/support.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {
namespace {

using testing::FakeStoreServer;
using testing::Response;

const std::string kApplePicture = "https://is1-ssl.mzstatic.com";
const std::string kPlayPicture = "https://" + std::string(kPlayPictureHost);

TEST(PictureHosts, OnlyThePictureHosts) {
  struct Case {
    std::string_view address;
    bool allowed;
  } cases[] = {
      {"https://is1-ssl.mzstatic.com/image/a.jpg", true},
      {"https://a.b.mzstatic.com/x", true},
      {"https://IS1-SSL.MZSTATIC.COM/x", true},
      {"https://play-lh.googleusercontent.com/abc=w256", true},
      {"https://mzstatic.com/x", false},  // the domain itself, without a dot before it
      {"https://evilmzstatic.com/x", false},
      {"https://mzstatic.com.evil.net/x", false},
      {"https://is1.mzstatic.co/x", false},
      {"https://cdn.play-lh.googleusercontent.com/x", false},
      {"https://play-lx.googleusercontent.com/x", false},  // 29 letters, one differs
      {"https://lh3.googleusercontent.com/x", false},
      {"https://is1.mzstatic.com@evil.net/x", false},
  };
  for (const Case& c : cases) {
    StoreResult<Url> url = Url::parse(c.address);
    ASSERT_TRUE(url) << c.address;
    EXPECT_EQ(picture_host_allowed(*url), c.allowed) << c.address;
  }
}

class PictureTest : public ::testing::Test {
 protected:
  FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);
};

TEST_F(PictureTest, FetchesTheBytesAsSent) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\xff", 11);
  Response r = Response::text(png);
  r.content_type = "image/png";
  server.on("GET", "/image/icon.png", r);
  server.on("GET", "/pic=w256", Response::text("play picture"));
  EXPECT_EQ(fetch_picture(fetcher, kApplePicture + "/image/icon.png"), png);
  EXPECT_EQ(fetch_picture(fetcher, kPlayPicture + "/pic=w256"), "play picture");
  EXPECT_TRUE(time.sleeps.empty());  // no limiter
  EXPECT_EQ(server.requests().back().header("accept-language"), "");
}

TEST_F(PictureTest, ErrorStatusesAreHttp) {
  for (int status : {400, 403, 404, 410, 429, 500, 599}) {
    server.on("GET", "/s", Response::text("no", status));
    EXPECT_EQ(fetch_picture(fetcher, kApplePicture + "/s"),
              std::unexpected(StoreError::http(static_cast<uint16_t>(status))))
        << status;
  }
}

TEST_F(PictureTest, RefusedAddressesSendNothing) {
  struct Case {
    std::string address;
    StoreError expected;
  } cases[] = {
      {"https://" + std::string(kAppleWebHost) + "/x.png", StoreError::not_allowed()},
      {"https://mzstatic.com/x.png", StoreError::not_allowed()},
      {"no address", StoreError::unreadable("Bad scheme")},
      {"http://is1-ssl.mzstatic.com/x.png", StoreError::unreadable(std::string(kNotHttps))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch_picture(fetcher, c.address), std::unexpected(c.expected)) << c.address;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(PictureTest, RedirectsStayOnThePictureHosts) {
  server.on("GET", "/moved", Response::redirect(kPlayPicture + "/final"));
  server.on("GET", "/final", Response::text("picture"));
  server.on("GET", "/away", Response::redirect("https://" + std::string(kAppleWebHost) + "/final"));
  server.on("GET", "/plain", Response::redirect("http://is1-ssl.mzstatic.com/final"));
  EXPECT_EQ(fetch_picture(fetcher, kApplePicture + "/moved"), "picture");
  size_t before = server.requests().size();
  EXPECT_EQ(fetch_picture(fetcher, kApplePicture + "/away"),
            std::unexpected(StoreError::not_allowed()));
  EXPECT_EQ(fetch_picture(fetcher, kApplePicture + "/plain"),
            std::unexpected(StoreError::unreadable(std::string(kNotHttps))));
  EXPECT_EQ(server.requests().size(), before + 2);  // only the two first addresses
}

TEST_F(PictureTest, CapsAtTwelveMebibytes) {
  const auto too_large = std::unexpected(StoreError::unreadable("the picture is too large"));
  server.on("GET", "/cap", Response::text(std::string(kAnswerCap, 'p')));
  server.on("GET", "/over", Response::text(std::string(kAnswerCap + 1, 'p')));
  StoreResult<std::string> cap = fetch_picture(fetcher, kApplePicture + "/cap");
  ASSERT_TRUE(cap);
  EXPECT_EQ(cap->size(), kAnswerCap);
  EXPECT_EQ(fetch_picture(fetcher, kApplePicture + "/over"), too_large);
}

TEST_F(PictureTest, AHugePictureStopsTheTransferEarly) {
  Response huge;
  huge.filler_bytes = uint64_t{1} << 30;  // 1 GiB
  server.on("GET", "/huge", huge);
  EXPECT_EQ(fetch_picture(fetcher, kApplePicture + "/huge"),
            std::unexpected(StoreError::unreadable("the picture is too large")));
  // What the server got out before the client hung up: the cap and what the
  // socket buffers hold, far from the whole body.
  EXPECT_LT(server.body_bytes_sent(), uint64_t{64} << 20);
}

}  // namespace
}  // namespace quorvix::stores

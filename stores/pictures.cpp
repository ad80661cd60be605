/*
 * Fetches a picture by address once its host has passed the picture host check. The same check
 * goes to the client as picture_rule, and an error status becomes a StoreError instead of a body.
 */
#include "stores/pictures.h"

#include "stores/hosts.h"

namespace quorvix::stores {
namespace {

bool is_error_status(uint16_t status) { return status >= 400 && status <= 599; }

std::optional<StoreError> picture_rule(const Url& url) {
  if (picture_host_allowed(url)) return std::nullopt;
  return StoreError::not_allowed();
}

}  // namespace

bool picture_host_allowed(const Url& url) {
  std::string host = url.host();
  if (host == kPlayPictureHost) return true;
  // The size test comes first: it keeps the index below from wrapping and asks for at least one
  // character before the dot. With a domain "d.com", "a.d.com" passes, while "d.com", ".d.com" and
  // "xxd.com" do not.
  return host.size() > kApplePictureDomain.size() + 1 && host.ends_with(kApplePictureDomain) &&
         host[host.size() - kApplePictureDomain.size() - 1] == '.';
}

StoreResult<std::string> fetch_picture(const Fetcher& fetcher, std::string_view address) {
  StoreResult<Url> url = Url::parse(address);
  if (!url) return std::unexpected(url.error());
  if (!picture_host_allowed(*url)) return std::unexpected(StoreError::not_allowed());
  static const BodyRule kBody{[](uint16_t status) { return !is_error_status(status); }, kAnswerCap,
                              "the picture is too large"};
  StoreResult<HttpReply> reply = fetcher.client().get(*url, {}, &picture_rule, kBody);
  if (!reply) return std::unexpected(reply.error());
  if (is_error_status(reply->status)) return std::unexpected(StoreError::http(reply->status));
  return std::move(reply->body);
}

}  // namespace quorvix::stores

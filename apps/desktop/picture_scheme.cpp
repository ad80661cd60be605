/*
 * Serves pictures to the page through a custom URI scheme. on_picture_request takes a request on
 * the web view's side and passes the work to a task, where serve_picture reads the address from
 * the URI, tries the disk cache and then fetches. The answer travels back in a PendingPicture
 * through on_main_loop, and finish_picture turns it into a response. The request's reference and
 * the PendingPicture are both released in that last step.
 */
#include "apps/desktop/picture_scheme.h"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sodium.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/identity.h"
#include "apps/desktop/main_loop.h"
#include "stores/text.h"

namespace quorvix::desktop {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Written under a name of its own made with O_EXCL, then renamed over the cache name, so
// that a reader never sees half a picture and no other file is written through.
std::expected<void, std::string> store_picture(const std::filesystem::path& path,
                                               std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
  // The suffix is added to the full path, so the temporary file lies in the same folder and the
  // rename stays within one file system.
  const std::filesystem::path temporary = fmt::format("{}.{}", path.string(), randombytes_random());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return std::unexpected(fmt::format("{}: {}", temporary.string(), std::strerror(errno)));
  std::size_t done = 0;
  // write may take fewer bytes than offered, so done moves on by what was taken; an interrupted
  // call is simply repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return std::unexpected(fmt::format("{}: {}", temporary.string(), std::strerror(e)));
    }
    done += static_cast<std::size_t>(n);
  }
  // close can still report a failed write, so the file gets its cache name only after this
  // succeeds.
  if (::close(fd) != 0) {
    return std::unexpected(fmt::format("{}: {}", temporary.string(), std::strerror(errno)));
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path.string(), ec.message()));
  return {};
}

void finish_picture(WebKitURISchemeRequest* request, const PictureAnswer& answer) {
  const gsize size = answer.body.size();
  // Copies the body, so the answer may be destroyed as soon as this function returns.
  GBytes* bytes = g_bytes_new(answer.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The share image draws store icons on a canvas of the app's page.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(kAppOrigin).c_str());
  // A 404 gets no type and no max-age, so this code does not ask for a failed picture to be kept.
  if (answer.status == 200) {
    webkit_uri_scheme_response_set_content_type(response, answer.type.c_str());
    soup_message_headers_append(headers, "Content-Type", answer.type.c_str());
    soup_message_headers_append(headers, "Cache-Control", std::string(kPictureMaxAge).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's own references; WebKit and the stream hold theirs for as long
  // as they read.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Owns one reference to the request and is freed by the send step in on_picture_request.
struct PendingPicture {
  WebKitURISchemeRequest* request;
  PictureAnswer answer;
};

void on_picture_request(WebKitURISchemeRequest* request, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  // The extra reference keeps the request alive after this handler returns, until send has
  // answered it.
  auto* pending = new PendingPicture{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), {}};
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Captures nothing, so it converts to the plain function pointer GLib expects. G_SOURCE_REMOVE
  // makes it run once, which matters because it frees its data.
  auto send = [](gpointer data) -> gboolean {
    std::unique_ptr<PendingPicture> done(static_cast<PendingPicture*>(data));
    finish_picture(done->request, done->answer);
    g_object_unref(done->request);
    return G_SOURCE_REMOVE;
  };
  // The task holds the shell by reference, so the shell must outlive it; the URI is copied. Only
  // the task touches pending until it is handed to the main loop.
  const auto started = shell.pictures().spawn([&shell, pending, uri, send](std::stop_token) {
    pending->answer = serve_picture(shell, uri);
    on_main_loop(send, pending, nullptr);
  });
  // Without a task the untouched answer, a 404, is sent from here, so the request does not stay
  // open.
  if (!started) send(pending);
}

}  // namespace

std::string_view picture_content_type(std::string_view b) {
  if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (b.starts_with("\x89PNG")) return "image/png";
  if (b.starts_with("GIF8")) return "image/gif";
  // RIFF is a container for other formats too, so the form name at bytes 8 to 11 has to match;
  // bytes 4 to 7 hold a length.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return "application/octet-stream";
}

std::string picture_address(std::string_view uri) {
  const std::size_t question = uri.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = uri.substr(question + 1);
  if (const std::size_t hash = query.find('#'); hash != std::string_view::npos) {
    query = query.substr(0, hash);
  }
  // For "?a=1&u=x%2Fy" the first pair has the key "a" and is cut off with its "&"; the second
  // yields "x/y". Without a further "&" the pair is the whole rest.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    const std::string key = stores::form_decode(pair.substr(0, eq));
    if (key == "u") {
      // A "u" without "=" ends the search with an empty address; later pairs are not tried.
      return eq == std::string_view::npos ? std::string()
                                          : stores::form_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::filesystem::path picture_cache_path(const std::filesystem::path& data_dir,
                                         std::string_view address) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(address.data()),
                     address.size());
  std::string name;
  // The first 16 digest bytes make 32 hex digits, and the first two of those name the subfolder,
  // giving at most 256 of them.
  for (int i = 0; i < 16; ++i) name += fmt::format("{:02x}", digest[i]);
  return data_dir / "pictures" / name.substr(0, 2) / name;
}

PictureAnswer serve_picture(Shell& shell, std::string_view uri) {
  const std::string address = picture_address(uri);
  auto engine = engine_or_broken(shell);
  // A default PictureAnswer is a 404, here and after a failed fetch.
  if (!engine) return {};
  const auto path = picture_cache_path((*engine)->data_dir, address);
  if (auto cached = read_file(path)) {
    // The type is worked out from the bytes on each read, so the cache stores no type. This must
    // happen before the body is moved away.
    std::string type(picture_content_type(*cached));
    return {200, std::move(*cached), std::move(type)};
  }
  auto fetched = shell.picture_fetch()(**engine, address);
  if (!fetched) return {};
  std::string type(picture_content_type(*fetched));
  // Bytes of an unknown type are answered but not cached, so the next request that reaches here
  // fetches them again. A failed store costs only a warning, and the picture is still sent.
  if (type != "application/octet-stream") {
    if (auto stored = store_picture(path, *fetched); !stored) {
      spdlog::warn("picture: {}", stored.error());
    }
  }
  return {200, std::move(*fetched), std::move(type)};
}

void register_picture_scheme(Shell& shell, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(kPictureScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Lets the page, which has another origin, make CORS requests to this scheme; finish_picture's
  // allow-origin header is the other half.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The context keeps a bare pointer to the shell, with no destroy callback, so the shell must
  // outlive its requests.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_picture_request, &shell,
                                         nullptr);
}

}  // namespace quorvix::desktop

#pragma once
// The core's one HTTP client, over libcurl: a request is described whole and performed on the
// caller's thread. Only http and https are spoken, for the address and every redirect; peers and host
// names are always verified; nothing here logs (requests carry tokens and cookies).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tav {

struct WebRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent as one Cookie header, "name=value" pairs joined by "; ".
  std::vector<std::pair<std::string, std::string>> cookies;
  std::string bearer;           // "" sends no Authorization header of its own
  std::optional<std::string> body;  // set: a POST of these bytes; empty: a GET
  long connect_timeout_ms = 0;  // 0: libcurl's default
  long timeout_ms = 0;          // the whole request; 0: none
  int max_redirects = 0;        // 0: a redirect answer is the answer
  size_t max_body = 0;          // 0: unbounded; larger answers fail with body_too_large
  std::string connect_to;       // "" or libcurl's "host:port:connect-host:connect-port"
  std::string ca_file;          // "" for the system's trust store
  std::function<bool()> abort;  // polled during the transfer; true ends it
};

struct WebResponse {
  // 0 when no HTTP answer came (transport failure, refused redirect, abort, time-out).
  long status = 0;
  std::string reason;  // the status line's reason phrase
  std::string body;
  // Header names in lower case, of the last answer (after redirects).
  std::vector<std::pair<std::string, std::string>> headers;
  bool body_too_large = false;
  std::string error;  // libcurl's description of a failed transfer

  bool Ok() const { return status >= 200 && status <= 299; }
  const std::string* Header(std::string_view lowerName) const;
};

WebResponse PerformWebRequest(const WebRequest& request);

// The seam through which a user's HTTP traffic can be replaced (tests, recordings).
class IWebFetch {
 public:
  virtual ~IWebFetch() = default;
  virtual WebResponse Get(const WebRequest& request) = 0;
};

class WebFetch final : public IWebFetch {
 public:
  WebResponse Get(const WebRequest& request) override { return PerformWebRequest(request); }
};

// Up to `limit` bytes of the text with control bytes, quotes, backslashes and bytes above 0x7E
// written as \xNN: safe for one log line.
std::string EscapeForLog(std::string_view text, size_t limit = 200);

// Seconds since 1970 of an HTTP date (RFC 9110 forms); empty when it does not read as one.
std::optional<int64_t> ParseHttpDate(const std::string& text);

// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string PercentEncode(std::string_view text);

}  // namespace tav

#include "tavcore/runtime/WebFetch.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <mutex>

namespace tav {
namespace {

struct CurlEasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;

// A header list that owns its nodes; a failed append leaves the list as it was.
class CurlHeaderList {
 public:
  bool Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (grown == nullptr) return false;
    list_.release();
    list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlListFree> list_;
};

struct TransferState {
  const WebRequest* request = nullptr;
  WebResponse* response = nullptr;
};

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t ReceiveBody(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  const size_t limit = state.request->max_body;
  if (limit != 0 && state.response->body.size() + length > limit) {
    state.response->body_too_large = true;
    return 0;  // ends the transfer with a write error
  }
  state.response->body.append(data, length);
  return length;
}

std::string TrimmedHeaderPart(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                         text[end - 1] == '\n'))
    --end;
  return std::string(text.substr(begin, end - begin));
}

size_t ReceiveHeader(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after a redirect or an interim 1xx): only the last one's headers count.
    state.response->headers.clear();
    state.response->reason.clear();
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) state.response->reason = TrimmedHeaderPart(line.substr(second + 1));
    return length;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name(line.substr(0, colon));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  state.response->headers.emplace_back(std::move(name), TrimmedHeaderPart(line.substr(colon + 1)));
  return length;
}

int CheckAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& state = *static_cast<TransferState*>(user);
  return state.request->abort && state.request->abort() ? 1 : 0;
}

bool HasControlBytes(std::string_view text) {
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

}  // namespace

const std::string* WebResponse::Header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return &value;
  return nullptr;
}

WebResponse PerformWebRequest(const WebRequest& request) {
  WebResponse response;
  InitialiseCurlOnce();
  CurlEasy curl(curl_easy_init());
  if (!curl) {
    response.error = "no transfer handle";
    return response;
  }
  CurlHeaderList headers;
  bool headersValid = true;
  // A header value with a line break would smuggle a header of its own: such requests are not sent.
  for (const auto& [name, value] : request.headers) {
    headersValid = headersValid && !HasControlBytes(name) && !HasControlBytes(value);
    headersValid = headersValid && headers.Append(name + ": " + value);
  }
  if (!request.bearer.empty()) {
    headersValid = headersValid && !HasControlBytes(request.bearer);
    headersValid = headersValid && headers.Append("Authorization: Bearer " + request.bearer);
  }
  if (!request.cookies.empty()) {
    std::string line = "Cookie: ";
    for (size_t i = 0; i < request.cookies.size(); ++i) {
      if (i) line += "; ";
      line += request.cookies[i].first + "=" + request.cookies[i].second;
    }
    headersValid = headersValid && !HasControlBytes(line) && headers.Append(line);
  }
  if (!headersValid) {
    response.error = "invalid header";
    return response;
  }
  CurlHeaderList connectTo;
  if (!request.connect_to.empty() && !connectTo.Append(request.connect_to)) {
    response.error = "invalid connect-to";
    return response;
  }

  TransferState state{&request, &response};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.connect_timeout_ms > 0) curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  if (request.timeout_ms > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  if (request.body) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  if (headers.get()) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (connectTo.get()) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
  if (!request.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ReceiveBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, ReceiveHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);
  if (request.abort) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CheckAbort);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
  }

  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    // A half-received answer is no answer.
    response.error = curl_easy_strerror(result);
    response.status = 0;
    response.reason.clear();
    if (response.body_too_large) response.body.clear();
    return response;
  }
  response.status = status;
  return response;
}

std::string EscapeForLog(std::string_view text, size_t limit) {
  std::string out;
  const size_t shown = text.size() < limit ? text.size() : limit;
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\' || c == '%') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (shown < text.size()) out += "...";
  return out;
}

std::optional<int64_t> ParseHttpDate(const std::string& text) {
  const time_t when = curl_getdate(text.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  return static_cast<int64_t>(when);
}

std::string PercentEncode(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace tav

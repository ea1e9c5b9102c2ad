#include "tavcore/datalinks/PlanningCenterLive.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <thread>

#include "tavcore/runtime/HostDoor.h"

namespace pco {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct LiveAddress {
  bool secure = false;
  std::string host, port, target;
};

bool ParseLiveAddress(const std::string& url, LiveAddress& out) {
  size_t rest = 0;
  if (url.rfind("wss://", 0) == 0) {
    out.secure = true;
    rest = 6;
  } else if (url.rfind("ws://", 0) == 0) {
    rest = 5;
  } else {
    return false;
  }
  const size_t slash = url.find_first_of("/?", rest);
  const std::string authority = url.substr(rest, slash == std::string::npos ? std::string::npos : slash - rest);
  out.target = slash == std::string::npos ? "/" : url.substr(slash);
  if (out.target[0] == '?') out.target = "/" + out.target;
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']') == std::string::npos) {
    out.host = authority.substr(0, colon);
    out.port = authority.substr(colon + 1);
  } else {
    out.host = authority;
    out.port = out.secure ? "443" : "80";
  }
  return !out.host.empty() && !out.port.empty();
}

template <typename Stream>
class BeastLiveSocket : public LiveSocket {
 public:
  template <typename... Args>
  explicit BeastLiveSocket(MessageSink sink, Args&&... args)
      : sink_(std::move(sink)), ws_(std::forward<Args>(args)...) {}
  ~BeastLiveSocket() override { Close(); }

  Stream& ws() { return ws_; }

  void Start() {
    ws_.read_message_max(kMaxMessageBytes);
    Read();
    thread_ = std::thread(tav::BoundToStartersDoor([this] { Context().run(); }));
  }

  void Send(std::string text) override {
    asio::post(Context(), [this, text = std::move(text)]() mutable {
      if (ended_) return;
      outgoing_.push_back(std::move(text));
      if (outgoing_.size() == 1) Write();
    });
  }

  void Close() override {
    if (!thread_.joinable()) return;
    asio::post(Context(), [this] {
      closing_ = true;
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(ws_).socket().close(ignored);
    });
    thread_.join();
  }

 private:
  asio::io_context& Context() { return static_cast<asio::io_context&>(ws_.get_executor().context()); }

  void Read() {
    ws_.async_read(buffer_, [this](beast::error_code error, size_t) {
      if (error || !ws_.got_text()) {
        if (error) return End();
        buffer_.consume(buffer_.size());
        return Read();
      }
      const std::string message = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      if (!closing_) sink_(&message);
      Read();
    });
  }

  void Write() {
    ws_.text(true);
    ws_.async_write(asio::buffer(outgoing_.front()), [this](beast::error_code error, size_t) {
      if (error) return End();
      outgoing_.pop_front();
      if (!outgoing_.empty()) Write();
    });
  }

  void End() {
    if (ended_) return;
    ended_ = true;
    outgoing_.clear();
    if (!closing_) sink_(nullptr);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  MessageSink sink_;
  Stream ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outgoing_;
  bool ended_ = false;
  bool closing_ = false;
  std::thread thread_;
};

// Each socket has its I/O context of its own: it lives exactly as long as the socket.
struct OwnedContext {
  asio::io_context ownedIo{1};
};

template <typename Stream>
struct ContextAndSocket : OwnedContext, BeastLiveSocket<Stream> {
  template <typename... Args>
  ContextAndSocket(LiveSocket::MessageSink sink, Args&&... args)
      : OwnedContext(), BeastLiveSocket<Stream>(std::move(sink), ownedIo, std::forward<Args>(args)...) {}
};

template <typename Stream>
void DecorateHandshake(Stream& ws, const std::string& origin) {
  ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
    request.set(beast::http::field::origin, origin);
  }));
}

constexpr auto kLiveConnectLimit = std::chrono::seconds(10);

}  // namespace

std::unique_ptr<LiveSocket> LiveSocket::Open(const std::string& url, const std::string& origin, MessageSink sink,
                                             std::string& reason) {
  LiveAddress address;
  if (!ParseLiveAddress(url, address)) {
    reason = "not a websocket address";
    return nullptr;
  }
  try {
    if (!address.secure) {
      using Stream = websocket::stream<beast::tcp_stream>;
      auto socket = std::make_unique<ContextAndSocket<Stream>>(std::move(sink));
      tcp::resolver resolver(socket->ownedIo);
      auto& lowest = beast::get_lowest_layer(socket->ws());
      lowest.expires_after(kLiveConnectLimit);
      lowest.connect(resolver.resolve(address.host, address.port));
      DecorateHandshake(socket->ws(), origin);
      socket->ws().handshake(address.host + ":" + address.port, address.target);
      lowest.expires_never();
      socket->Start();
      return socket;
    }
    using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
    static asio::ssl::context tls = [] {
      asio::ssl::context context(asio::ssl::context::tls_client);
      context.set_default_verify_paths();
      context.set_verify_mode(asio::ssl::verify_peer);
      return context;
    }();
    auto socket = std::make_unique<ContextAndSocket<Stream>>(std::move(sink), tls);
    tcp::resolver resolver(socket->ownedIo);
    auto& lowest = beast::get_lowest_layer(socket->ws());
    lowest.expires_after(kLiveConnectLimit);
    lowest.connect(resolver.resolve(address.host, address.port));
    auto& tlsStream = socket->ws().next_layer();
    if (!SSL_set_tlsext_host_name(tlsStream.native_handle(), address.host.c_str())) {
      reason = "no server name";
      return nullptr;
    }
    tlsStream.set_verify_callback(asio::ssl::host_name_verification(address.host));
    tlsStream.handshake(asio::ssl::stream_base::client);
    DecorateHandshake(socket->ws(), origin);
    socket->ws().handshake(address.host, address.target);
    lowest.expires_never();
    socket->Start();
    return socket;
  } catch (const std::exception& error) {
    reason = error.what();
    return nullptr;
  }
}

}  // namespace pco

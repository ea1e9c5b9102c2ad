#pragma once
// The live-update websocket of the Planning Center client: Boost.Beast over Asio, TLS with verified
// peers and host names for wss, whole text messages up to 1 MiB. One I/O thread receives; sends come
// from any thread through it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pco {

class LiveSocket {
 public:
  static constexpr size_t kMaxMessageBytes = 1u << 20;

  // Called on the I/O thread with each whole text message, and once with nothing when the
  // connection has ended (closed, failed, or a message above the limit).
  using MessageSink = std::function<void(const std::string* message)>;

  // Connects and upgrades (headers "Upgrade" and "Origin"); empty with `reason` set on failure.
  static std::unique_ptr<LiveSocket> Open(const std::string& url, const std::string& origin, MessageSink sink,
                                          std::string& reason);
  virtual ~LiveSocket() = default;
  // Queues one text frame; nothing happens once the connection has ended.
  virtual void Send(std::string text) = 0;
  // Ends the connection and joins the I/O thread; the sink is not called after it returns.
  virtual void Close() = 0;
};

}  // namespace pco

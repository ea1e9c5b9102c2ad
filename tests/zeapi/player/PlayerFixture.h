#pragma once
// Media made once per test program by make_media.sh (ffmpeg), players on a real OpenGL device, the
// engine's log lines, and the reference tools' answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gl/GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/player/zeManualAudioClient.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace playertest {

// The fixtures make_media.sh wrote when the tests were built.
inline std::string Media(const std::string& name) { return std::string(PLAYER_MEDIA_DIR) + "/" + name; }

// Straight RGBA rows (a PNG's, as zeapi-cli writes every picture) premultiplied as the GPU's
// conversion holds them: 8-bit premultiplied colour made straight comes back exactly, where a faint
// pixel's straight colour says little.
inline std::string Premultiplied(std::string rgba) {
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const int alpha = static_cast<unsigned char>(rgba[i + 3]);
    for (size_t c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<char>(std::lround(static_cast<unsigned char>(rgba[i + c]) * alpha / 255.0));
  }
  return rgba;
}

// zeapi-cli's standard output for the arguments.
inline std::string Cli(const std::string& arguments) {
  return tavtest::RunCommand(std::string(ZEAPI_CLI_PATH) + " " + arguments + " 2>/dev/null").output;
}

// The engine's log lines while the object lives.
class LogCapture {
 public:
  LogCapture() { zeSetLogCallback(&LogCapture::Take, this); }
  ~LogCapture() { zeSetLogCallback(nullptr, nullptr); }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const auto& line : lines_)
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  static void Take(zeMessageType, const char* text, void* self) {
    auto* capture = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> guard(capture->lock_);
    capture->lines_.emplace_back(text);
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// Waits (bounded) until the condition holds; the workers run on their own.
inline bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000) {
  for (int waited = 0; waited < milliseconds; waited += 2) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

// Waits (bounded) until the demux thread has set the run's in and out points (a crossfade loop's out
// point comes the crossfade before the end): it sets them just after it tells it started, then reads
// the packets of the first frame decoded.
inline bool WaitForRunPoints(zeMediaPlayer& player, int milliseconds = 5000) {
  return WaitFor(
      [&] {
        zeBufferQueue* queue = player.FrameQueue(player.currentSet.load());
        return player.demuxStarted.load() && queue && queue->GetCount() >= 1;
      },
      milliseconds);
}

// Holds a crossfade loop's demux thread where it turns to the next pass (the player's beforeNextPass,
// which calls Hold), at the turn named (counted from 1), until opened. A test that fails while it is
// held opens it on the way out; the wait is bounded besides, so a test never leaves the demuxer held.
class NextPassGate {
 public:
  explicit NextPassGate(int heldTurn = 1, int milliseconds = 20000)
      : heldTurn_(heldTurn), milliseconds_(milliseconds) {}
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++turns_ != heldTurn_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds_), [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_ && !open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int heldTurn_, milliseconds_, turns_ = 0;
  bool held_ = false, open_ = false;
};

class PlayerTest : public GLTest {
 protected:
  std::unique_ptr<zeMediaPlayer> Open(const std::string& name, int expected = 0) {
    auto player = std::make_unique<zeMediaPlayer>(device.get());
    player->handToGPU = false;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Decoding under a sanitizer on a loaded machine can take longer than an exact seek waits.
    player->seekWaitMs = 30000;
#endif
    const int result = player->Open(Media(name));
    EXPECT_EQ(result, expected) << name;
    return player;
  }
  zeManualAudioClient* Client() { return clients.last.load(); }

  ze::ScopedManualAudioClients clients;
};

inline std::string Field(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  const size_t at = json.find(quoted);
  if (at == std::string::npos) return "";
  size_t begin = at + quoted.size();
  size_t end = begin;
  if (json[begin] == '"') {
    end = json.find('"', begin + 1);
    return json.substr(begin + 1, end - begin - 1);
  }
  while (end < json.size() && json[end] != ',' && json[end] != '}') ++end;
  return json.substr(begin, end - begin);
}

}  // namespace playertest

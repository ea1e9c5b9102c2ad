#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "RecordFixture.h"
#include "platform/clock/Clock.h"
#include "support/ScratchDir.h"
#include "zeapi/record/zeMediaEncoder.h"

extern char** environ;

namespace {

using recordtest::FrameFeeder;
using recordtest::MakeProps;
using recordtest::Probe;

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// True once something listens on 127.0.0.1:port (read from the kernel's table, so the one
// connection the listener accepts is not spent on a probe).
bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof(wanted), "0100007F:%04X", port);
  while (std::getline(table, line)) {
    if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos) return true;
  }
  return false;
}

// An RTMP receiver stand-in: ffmpeg listening on 127.0.0.1, copying what it gets into a file.
class RtmpReceiver {
 public:
  // It keeps what comes before the first key frame, so a stream that starts elsewhere shows. With
  // `seconds`, the receiver hangs up once it has that much of the stream (after its 5 s of
  // probing).
  RtmpReceiver(int port, const std::string& output, int seconds = 0) {
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/test";
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-listen", "1", "-timeout", "20",
                                     "-i", url, "-c", "copy", "-copyinkf"};
    if (seconds > 0) args.insert(args.end(), {"-t", std::to_string(seconds)});
    args.push_back(output);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 5000 && pid_ > 0 && !Listening(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Waits (bounded) for the receiver to finish its file after the sender hung up.
  bool Finish() {
    for (int i = 0; i < 10000 && pid_ > 0; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  ~RtmpReceiver() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(zeMediaEncoderStream, RtmpReachesAListener) {
  tavtest::ScratchDir dir;
  const int port = FreePort();
  const std::string received = (dir.path() / "received.flv").string();
  RtmpReceiver receiver(port, received);
  ASSERT_TRUE(receiver.Started());
  const std::string mov = (dir.path() / "local.mov").string();
  {
    zeMediaEncoder encoder;
    auto props = MakeProps(kEncoderH264Software, 160, 90, 30.0, {});
    props.destinationCount = 2;
    props.destinations[0].kind = kDestinationRtmp;
    std::snprintf(props.destinations[0].url, sizeof(props.destinations[0].url), "rtmp://127.0.0.1:%d/live", port);
    std::snprintf(props.destinations[0].name, sizeof(props.destinations[0].name), "test");
    props.destinations[1].kind = kDestinationMov;
    std::snprintf(props.destinations[1].url, sizeof(props.destinations[1].url), "%s", mov.c_str());
    ASSERT_EQ(encoder.SetProps(props), 0);
    EXPECT_EQ(encoder.GetStreamState(0), 2);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(60, 30.0);
    ASSERT_TRUE(feeder.Drain());
  }
  ASSERT_TRUE(receiver.Finish());
  EXPECT_EQ(Probe(received, "v:0", "codec_name")["codec_name"], "h264");
  EXPECT_EQ(Probe(received, "a:0", "codec_name")["codec_name"], "aac");
  EXPECT_EQ(Probe(mov, "v:0", "codec_name,nb_read_frames")["nb_read_frames"], "60");
}

// A destination nobody listens on fails alone: the file beside it is written whole, and the
// failed stream reports "starting" (never opened) with no trailer.
TEST(zeMediaEncoderStream, FailingStreamLeavesFilesAlone) {
  tavtest::ScratchDir dir;
  const std::string mp4 = (dir.path() / "local.mp4").string();
  {
    zeMediaEncoder encoder;
    auto props = MakeProps(kEncoderH264Software, 160, 90, 30.0, {});
    props.destinationCount = 2;
    props.destinations[0].kind = kDestinationRtmp;
    std::snprintf(props.destinations[0].url, sizeof(props.destinations[0].url), "rtmp://127.0.0.1:%d/live", FreePort());
    std::snprintf(props.destinations[0].name, sizeof(props.destinations[0].name), "none");
    props.destinations[1].kind = kDestinationMp4;
    std::snprintf(props.destinations[1].url, sizeof(props.destinations[1].url), "%s", mp4.c_str());
    ASSERT_EQ(encoder.SetProps(props), 0);
    EXPECT_EQ(encoder.GetStreamState(0), 3);
    EXPECT_EQ(encoder.GetStreamState(1), 2);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(30, 30.0);
    ASSERT_TRUE(feeder.Drain());
  }
  EXPECT_EQ(Probe(mp4, "v:0", "nb_read_frames")["nb_read_frames"], "30");
}

// HLS writes its playlist at URL/name.m3u8; FFmpeg's DASH muxer writes a manifest with the
// preset's segment length.
TEST(zeMediaEncoderStream, SegmentSetsReadByFFprobe) {
  tavtest::ScratchDir dir;
  const std::string mpd = (dir.path() / "dash" / "set.mpd").string();
  std::filesystem::create_directories(dir.path() / "dash");
  std::filesystem::create_directories(dir.path() / "hls");
  {
    zeMediaEncoder encoder;
    auto props = MakeProps(kEncoderH264Software, 160, 90, 25.0, {{kDestinationDash, mpd}});
    props.destinationCount = 2;
    props.destinations[1].kind = kDestinationHls;
    std::snprintf(props.destinations[1].url, sizeof(props.destinations[1].url), "%s",
                  (dir.path() / "hls").c_str());
    std::snprintf(props.destinations[1].name, sizeof(props.destinations[1].name), "show");
    ASSERT_EQ(encoder.SetProps(props), 0);
    EXPECT_EQ(encoder.GetGopSize(), 80);
    FrameFeeder feeder(encoder);
    feeder.PushSeconds(100, 25.0);
    ASSERT_TRUE(feeder.Drain());
  }
  const std::string m3u8 = (dir.path() / "hls" / "show.m3u8").string();
  ASSERT_TRUE(std::filesystem::exists(m3u8));
  EXPECT_EQ(Probe(m3u8, "v:0", "codec_name")["codec_name"], "h264");
  std::ifstream manifest(mpd);
  const std::string text((std::istreambuf_iterator<char>(manifest)), {});
  EXPECT_NE(text.find("maxSegmentDuration=\"PT3.2S\""), std::string::npos) << text;
  EXPECT_EQ(Probe(mpd, "v:0", "codec_name")["codec_name"], "h264");
}

// An RTMP stream on the manual clock whose first listener hangs up after its probing.
class RtmpOnManualClock {
 public:
  RtmpOnManualClock() : useClock_(clock), port_(FreePort()) {
    first = std::make_unique<RtmpReceiver>(port_, (dir.path() / "first.flv").string(), 1);
    auto props = MakeProps(kEncoderH264Software, 160, 90, 30.0, {});
    props.destinationCount = 1;
    props.destinations[0].kind = kDestinationRtmp;
    std::snprintf(props.destinations[0].url, sizeof(props.destinations[0].url), "rtmp://127.0.0.1:%d/live", port_);
    std::snprintf(props.destinations[0].name, sizeof(props.destinations[0].name), "test");
    opened = encoder.SetProps(props) == 0 && encoder.GetStreamState(0) == 2;
    if (opened) feeder = std::make_unique<FrameFeeder>(encoder);
  }
  void Push(int frames) {
    feeder->PushSeconds(frames, 30.0, next_);
    next_ += frames;
    EXPECT_TRUE(feeder->Drain());
  }
  // One frame at a time, each followed by 30 ms of the clock (the sender's pause between
  // attempts), until the stream reports `state` (bounded).
  int FeedUntil(int state) {
    for (int i = 0; i < 900 && encoder.GetStreamState(0) != state; ++i) {
      Push(1);
      clock.AdvanceMs(30);
    }
    return encoder.GetStreamState(0);
  }
  // Until the first listener has hung up and the stream reconnects.
  bool LoseListener() {
    Push(200);
    return first->Finish() && FeedUntil(4) == 4;
  }
  int Port() const { return port_; }

  tavplatform::clock::ManualClock clock;

 private:
  tavplatform::clock::ScopedClock useClock_;  // until the encoder's threads have ended
  int port_;

 public:
  tavtest::ScratchDir dir;
  std::unique_ptr<RtmpReceiver> first;
  zeMediaEncoder encoder;
  std::unique_ptr<FrameFeeder> feeder;
  bool opened = false;

 private:
  int next_ = 0;
};

// The listener goes away and comes back: the stream reports reconnecting (4), then streaming (2)
// again, and the new connection starts with the stream header and a key frame.
TEST(zeMediaEncoderStream, RtmpReconnects) {
  tavtest::ScratchDir out;
  const std::string second = (out.path() / "second.flv").string();
  auto stream = std::make_unique<RtmpOnManualClock>();
  ASSERT_TRUE(stream->opened);
  ASSERT_TRUE(stream->LoseListener());
  RtmpReceiver receiver(stream->Port(), second);
  ASSERT_TRUE(receiver.Started());
  ASSERT_EQ(stream->FeedUntil(2), 2);
  stream->Push(90);
  stream.reset();  // hangs up: the listener finishes its file
  ASSERT_TRUE(receiver.Finish());
  EXPECT_EQ(Probe(second, "v:0", "codec_name,width")["width"], "160");
  EXPECT_EQ(Probe(second, "a:0", "codec_name")["codec_name"], "aac");
  const auto flags = tavtest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                                         second + "' | head -1");
  EXPECT_EQ(flags.output.substr(0, 1), "K") << flags.output;
}

// A listener that never comes back makes the stream give up (5) once 300 s of the clock have
// passed since the failure, not before.
TEST(zeMediaEncoderStream, RtmpGivesUpAfter300Seconds) {
  RtmpOnManualClock stream;
  ASSERT_TRUE(stream.opened);
  ASSERT_TRUE(stream.LoseListener());
  stream.clock.Advance(299'000'000'000);
  stream.Push(3);
  EXPECT_EQ(stream.encoder.GetStreamState(0), 4);
  stream.clock.Advance(2'000'000'000);
  EXPECT_EQ(stream.FeedUntil(5), 5);
}

}  // namespace

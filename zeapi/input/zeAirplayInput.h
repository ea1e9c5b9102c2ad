#pragma once
// A screen-mirroring receiver as a live input: the receiver helper's messages (a 20-byte big-endian
// header, the target's UUID and a payload) carry H.264 and sound, decoded with libavcodec on the
// caller's thread; two workers per input release the decoded frames at the pace of their time stamps
// on the engine clock, pictures as R,G,B,A and sound as it came, to the input's renderers.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "zeapi/input/zeBaseAVInput.h"

struct AVCodecContext;
struct AVFrame;
struct SwsContext;
class IInputFinder;

enum zeAirplayMessageType : uint32_t {
  kAirplaySignalOn = 0,
  kAirplaySignalOff = 1,
  kAirplayVideoStart = 2,
  kAirplayVideoStop = 3,
  kAirplayVideoDataNoBase = 4,
  kAirplayVideoData = 5,
  kAirplayAudioStart = 6,
  kAirplayAudioStop = 7,
  kAirplayAudioFormat = 8,
  kAirplayAudioData = 9,
};

class zeAirplayInput : public zeBaseAVInput {
 public:
  static constexpr size_t kHeaderBytes = 20;
  static constexpr int kVideoPreroll = 12;
  static constexpr uint32_t kCompressionPCM = 1;
  static constexpr uint32_t kCompressionALAC = 2;
  static constexpr uint32_t kCompressionAACLC = 4;
  static constexpr uint32_t kCompressionAACELD = 8;

  zeAirplayInput(std::string_view uuid, std::string_view name);
  ~zeAirplayInput() override;

  // The finder RouteData looks receivers up in; null drops every message. Waits for messages being
  // handled, so a finder cleared here may go afterwards.
  static void SetDataTarget(IInputFinder* finder);
  // Clears the target only while it is this finder.
  static void ClearDataTarget(IInputFinder* finder);
  static void RouteData(const char* data, uint64_t length);
  void HandleMessage(const char* data, uint64_t length);

  // The codec configurations the audio decoders are opened with.
  static std::vector<uint8_t> AlacConfig(uint32_t samplesPerFrame, uint32_t sampleRate);
  static std::vector<uint8_t> AacConfig(bool eld, uint32_t sampleRate);

 private:
  struct Context {
    std::mutex mutex;
    AVCodecContext* decoder = nullptr;
    std::deque<AVFrame*> frames;
    std::condition_variable changed;
    int64_t baseTime = 0;
    bool pcm = false;  // audio without decoder, running
  };

  void StartVideo();
  void StopVideo();
  void StartAudio();
  void StopAudio();
  void PushData(Context& context, int64_t timestamp, const uint8_t* data, size_t length);
  void PushPcm(Context& context, int64_t timestamp, const uint8_t* data, size_t length);
  void UpdateScaler(const AVFrame* frame);
  void VideoThreadProc(std::stop_token stop);
  void AudioThreadProc(std::stop_token stop, size_t preroll);
  template <typename Prepare, typename Deliver>
  void ThreadProcCommon(std::stop_token stop, Context& context, size_t preroll, Prepare prepare, Deliver deliver);
  static void ClearQueue(Context& context);
  // Ends a worker whose stream has no decoder; false (and nothing done) while one is open.
  static bool TakeStoppedWorker(Context& context, std::jthread& worker);

  Context video_;
  Context audio_;
  SwsContext* scaler_ = nullptr;
  int32_t delivered_ = 0;
  int32_t scalerWidth_ = 0;
  int32_t scalerHeight_ = 0;
  // Written under the audio context's mutex, read at delivery.
  uint32_t sampleRate_ = 0;
  uint32_t samplesPerFrame_ = 0;
  uint32_t compression_ = kCompressionAACELD;
  std::vector<uint8_t> rgba_;
  int rgbaStride_ = 0;
  std::mutex messageLock_;
  std::jthread videoWorker_;
  std::jthread audioWorker_;
};

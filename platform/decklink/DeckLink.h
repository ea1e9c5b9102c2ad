#pragma once
// Virtual DeckLink cards: what the engine asks of an SDI card (names, attributes, display modes,
// keyer, configuration, scheduled playback with completions, embedded audio pulled every 20 ms,
// capture of frames, sound and format changes), with a discovery that reports cards as they are
// added and removed. Scheduled playback runs on
// the engine clock: a frame due at n x duration is shown then, completes when its duration is over
// (late when it was scheduled after its time), and is flushed at a stop. Tests add cards from a
// description, read the frames shown and the audio written, feed the capture side (handed to the
// input's callback on the feeding thread, as the card's capture thread would) and remove cards
// while they play.
// Interfaces a card lacks answer null; calls answer 0 on success (HRESULT-like), else non-zero.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavplatform::decklink {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

inline constexpr uint32_t kPersistentID = FourCC('p', 'e', 'i', 'd');
inline constexpr uint32_t kTopologicalID = FourCC('t', 'o', 'i', 'd');
inline constexpr uint32_t kDualLink = FourCC('s', 'd', 'l', 's');
inline constexpr uint32_t kQuadLink = FourCC('s', 'q', 'l', 's');
inline constexpr uint32_t kPlaybackGroupSync = FourCC('s', 't', 'p', 'g');
inline constexpr uint32_t kInternalKeying = FourCC('k', 'e', 'y', 'i');
inline constexpr uint32_t kExternalKeying = FourCC('k', 'e', 'y', 'e');
inline constexpr uint32_t kReferenceLocked = FourCC('r', 'e', 'f', 'l');
inline constexpr uint32_t kPlaybackGroup = FourCC('p', 'l', 'g', 'r');
inline constexpr uint32_t kPixelYUV8 = FourCC('2', 'v', 'u', 'y');
inline constexpr uint32_t kPixelBGRA = FourCC('B', 'G', 'R', 'A');
inline constexpr uint32_t kFrameFlipVertical = 1;
inline constexpr uint32_t kVideoOutputPlaybackGroup = 64;
inline constexpr uint32_t kSupportsInputFormatDetection = FourCC('i', 'n', 'f', 'd');
inline constexpr uint32_t kCapturePassThroughMode = FourCC('c', 'a', 'p', 't');
inline constexpr int64_t kCapturePassthroughDisabled = FourCC('p', 'd', 'i', 's');
inline constexpr uint32_t kModeUnknown = FourCC('i', 'u', 'n', 'k');
inline constexpr uint32_t kFrameHasNoInputSource = 0x80000000u;
inline constexpr uint32_t kVideoInputEnableFormatDetection = 1;
inline constexpr uint32_t kAudioSampleType16 = 16;
enum VideoConnection : uint32_t { kConnectionUnspecified = 0, kConnectionSDI = 1, kConnectionHDMI = 2,
                                  kConnectionOpticalSDI = 4 };
enum FormatChangedEvents : uint32_t { kDisplayModeChanged = 1, kFieldDominanceChanged = 2, kColorspaceChanged = 4 };
enum DetectedFormatFlags : uint32_t { kDetectedYCbCr422 = 1, kDetectedRGB444 = 2 };

enum CompletionResult : uint32_t { kCompleted = 0, kDisplayedLate = 1, kDropped = 2, kFlushed = 3 };
enum FieldDominance : uint32_t { kProgressive = FourCC('p', 'r', 'o', 'g'), kUpperFirst = FourCC('u', 'p', 'p', 'r'),
                                 kLowerFirst = FourCC('l', 'o', 'w', 'r'), kUnknownDominance = 0,
                                 kProgressiveSegmented = FourCC('p', 's', 'f', ' ') };

// A frame the card reads: the engine's own implementation.
class IDeckLinkVideoFrame {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetRowBytes() = 0;
  virtual uint32_t GetPixelFormat() = 0;
  virtual uint32_t GetFlags() = 0;
  virtual int GetBytes(void** bytes) = 0;

 protected:
  ~IDeckLinkVideoFrame() = default;
};

// A frame and a sound packet as the card captured them.
class IDeckLinkVideoInputFrame : public IDeckLinkVideoFrame {
 protected:
  ~IDeckLinkVideoInputFrame() = default;
};

class IDeckLinkAudioInputPacket {
 public:
  virtual int64_t GetSampleFrameCount() = 0;
  virtual int GetBytes(void** bytes) = 0;

 protected:
  ~IDeckLinkAudioInputPacket() = default;
};

struct DisplayMode;

class IDeckLinkInputCallback {
 public:
  virtual int VideoInputFormatChanged(uint32_t events, const DisplayMode* mode, uint32_t detected) = 0;
  // Either may be null.
  virtual int VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* packet) = 0;

 protected:
  ~IDeckLinkInputCallback() = default;
};

class IDeckLinkVideoOutputCallback {
 public:
  virtual int ScheduledFrameCompleted(IDeckLinkVideoFrame* frame, uint32_t result) = 0;
  virtual int ScheduledPlaybackHasStopped() = 0;

 protected:
  ~IDeckLinkVideoOutputCallback() = default;
};

class IDeckLinkAudioOutputCallback {
 public:
  virtual int RenderAudioSamples(bool preroll) = 0;

 protected:
  ~IDeckLinkAudioOutputCallback() = default;
};

struct DisplayMode {
  std::string name;
  int32_t width = 0, height = 0;
  int64_t frameDuration = 1001, timeScale = 60000;
  uint32_t fieldDominance = kProgressive;
  uint32_t code = 0;
};

// What a card is made from.
struct CardSpec {
  std::string displayName;  // empty: the name call fails
  std::string modelName;    // empty: the name call fails
  std::optional<int64_t> persistentId, topologicalId;
  bool hasAttributes = true;
  std::vector<uint32_t> flags;  // attribute flags that answer true
  bool hasKeyer = false;
  bool hasOutput = true;
  bool hasModeIterator = true;
  std::vector<DisplayMode> modes;
  // The capture side: the same display modes, captured in these (connection, pixel format) pairs.
  bool hasInput = false;
  std::vector<std::pair<uint32_t, uint32_t>> inputFormats;
};

// What a test feeds the capture side.
struct InputFrame {
  int32_t width = 0, height = 0, rowBytes = 0;
  uint32_t pixelFormat = kPixelYUV8;
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;
};
struct InputAudio {
  int64_t frames = 0;
  std::vector<int16_t> samples;  // interleaved, as many channels as the input enabled
};

// A frame the card showed, as the card read it (rows from the top of the picture).
struct ShownFrame {
  int64_t displayTime = 0;  // in the time scale it was scheduled in
  int32_t width = 0, height = 0, rowBytes = 0;
  uint32_t pixelFormat = 0;
  std::vector<uint8_t> bytes;
};

class IDeckLinkOutput {
 public:
  virtual ~IDeckLinkOutput() = default;
  virtual std::vector<DisplayMode> DisplayModes() = 0;  // empty with the iterator failing: see HasModeIterator
  virtual bool HasModeIterator() = 0;
  virtual int EnableVideoOutput(uint32_t modeCode, uint32_t flags) = 0;
  virtual int DisableVideoOutput() = 0;
  virtual int DisplayVideoFrameSync(IDeckLinkVideoFrame* frame) = 0;
  virtual int ScheduleVideoFrame(IDeckLinkVideoFrame* frame, int64_t displayTime, int64_t duration, int64_t timeScale) = 0;
  virtual int SetScheduledFrameCompletionCallback(IDeckLinkVideoOutputCallback* callback) = 0;
  virtual int GetBufferedVideoFrameCount(uint32_t* count) = 0;
  virtual int StartScheduledPlayback(int64_t startTime, int64_t timeScale, double speed) = 0;
  virtual int StopScheduledPlayback() = 0;
  virtual int GetScheduledStreamTime(int64_t timeScale, int64_t* streamTime, double* speed) = 0;
  virtual int EnableAudioOutput(uint32_t sampleRate, uint32_t sampleType, uint32_t channels) = 0;
  virtual int DisableAudioOutput() = 0;
  virtual int SetAudioCallback(IDeckLinkAudioOutputCallback* callback) = 0;
  virtual int WriteAudioSamplesSync(const void* buffer, uint32_t frames, uint32_t* written) = 0;
  virtual int GetBufferedAudioSampleFrameCount(uint32_t* count) = 0;
};

class IDeckLinkInput {
 public:
  virtual ~IDeckLinkInput() = default;
  virtual std::vector<DisplayMode> DisplayModes() = 0;
  virtual bool HasModeIterator() = 0;
  virtual int DoesSupportVideoMode(uint32_t connection, uint32_t modeCode, uint32_t pixelFormat, bool* supported) = 0;
  virtual int EnableVideoInput(uint32_t modeCode, uint32_t pixelFormat, uint32_t flags) = 0;
  virtual int EnableAudioInput(uint32_t sampleRate, uint32_t sampleType, uint32_t channels) = 0;
  // No callback runs once a call that replaces it has returned.
  virtual int SetCallback(IDeckLinkInputCallback* callback) = 0;
  virtual int StartStreams() = 0;
  virtual int StopStreams() = 0;
  virtual int PauseStreams() = 0;
  virtual int FlushStreams() = 0;
};

class IDeckLinkKeyer {
 public:
  virtual ~IDeckLinkKeyer() = default;
  virtual int Enable(bool external) = 0;
  virtual int SetLevel(uint8_t level) = 0;
  virtual int Disable() = 0;
};

class IDeckLink {
 public:
  virtual ~IDeckLink() = default;
  // Null when the card has no such interface.
  virtual IDeckLinkOutput* Output() = 0;
  virtual IDeckLinkInput* Input() = 0;
  virtual IDeckLinkKeyer* Keyer() = 0;
  virtual bool HasAttributes() = 0;
  virtual int GetInt(uint32_t attribute, int64_t* value) = 0;
  virtual int GetFlag(uint32_t attribute, bool* value) = 0;
  virtual int SetInt(uint32_t setting, int64_t value) = 0;  // the configuration
  virtual int GetDisplayName(std::string* name) = 0;
  virtual int GetModelName(std::string* name) = 0;
};

// What tests read of a card.
struct CardView {
  bool present = false;
  std::vector<ShownFrame> shown;       // frames shown by playback and by DisplayVideoFrameSync
  std::vector<int32_t> audio;          // every 32-bit sample written, interleaved
  uint32_t audioChannels = 0;
  std::vector<std::pair<uint32_t, uint32_t>> enables;  // EnableVideoOutput (mode, flags), in order
  int32_t disables = 0;
  std::vector<std::pair<uint32_t, int64_t>> settings;  // SetInt calls
  std::vector<std::string> keyer;      // "enable internal", "enable external", "level N", "disable"
  std::vector<uint32_t> completions;   // results reported, in order
  bool playing = false;
  int64_t audioPulls = 0;
  // Capture: EnableVideoInput (mode, pixel format, flags) in order, EnableAudioInput channels,
  // the stream calls ("start", "stop", "pause", "flush") in order, and whether a callback is set.
  std::vector<std::array<uint32_t, 3>> inputEnables;
  std::vector<uint32_t> audioInputEnables;
  std::vector<std::string> streamCalls;
  bool inputCallback = false;
};

class Discovery {
 public:
  using Listener = std::function<void(IDeckLink*, bool arrived)>;
  static Discovery& Instance();
  // Returns the card; it stays valid for the life of the process, also once removed.
  IDeckLink* AddCard(const CardSpec& spec);
  void RemoveCard(IDeckLink* card);
  std::vector<IDeckLink*> Cards();
  // Listeners hear of every card present now (read under the lock, told after it) and of later
  // changes, on the thread that adds or removes the card.
  int Subscribe(Listener listener);
  void Unsubscribe(int token);
  CardView View(IDeckLink* card);
  // Sets a flag attribute of a card while it lives (a reference that locks later, say).
  void SetFlag(IDeckLink* card, uint32_t attribute, bool value);
  // Hands a frame and/or a sound packet to the card's input callback on this thread, as the card's
  // capture thread would: only while its streams run, a frame only with video capture enabled, a
  // packet only with sound enabled. True when the callback got something.
  bool FeedInput(IDeckLink* card, const InputFrame* frame, const InputAudio* audio);
  // Tells the input callback the signal changed (while video capture is enabled with detection).
  bool ChangeInputFormat(IDeckLink* card, uint32_t events, const DisplayMode& mode, uint32_t detected);
  // Removes every card (tests).
  void Reset();
};

}  // namespace tavplatform::decklink

#pragma once
// The NDI runtime the engine calls, as a loopback inside the process: senders register by name,
// finders list them (groups and the local-sources switch filter), receivers connect by name and
// get copies of what their sender sends. A clocked send waits for its frame's time on the engine
// clock; every other wait is on that clock too. A wait for sources answers whether they changed
// since the finder's last wait, whoever fetched the list meanwhile. Records handed out by a fetch or
// a capture stay valid until the matching free or the next fetch on the same finder.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t NdiFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t kNdiFourCCUYVY = NdiFourCC('U', 'Y', 'V', 'Y');
inline constexpr uint32_t kNdiFourCCUYVA = NdiFourCC('U', 'Y', 'V', 'A');
inline constexpr uint32_t kNdiFourCCBGRA = NdiFourCC('B', 'G', 'R', 'A');
inline constexpr uint32_t kNdiFourCCBGRX = NdiFourCC('B', 'G', 'R', 'X');
inline constexpr uint32_t kNdiFourCCRGBA = NdiFourCC('R', 'G', 'B', 'A');
inline constexpr uint32_t kNdiFourCCRGBX = NdiFourCC('R', 'G', 'B', 'X');
inline constexpr uint32_t kNdiFourCCFLTp = NdiFourCC('F', 'L', 'T', 'p');
inline constexpr int64_t kNdiSynthesizeTimecode = INT64_MAX;

enum NDIlib_frame_type_e : int32_t {
  NDIlib_frame_type_none = 0,
  NDIlib_frame_type_video = 1,
  NDIlib_frame_type_audio = 2,
  NDIlib_frame_type_metadata = 3,
  NDIlib_frame_type_error = 4,
  NDIlib_frame_type_status_change = 100,
};

enum NDIlib_frame_format_type_e : int32_t {
  NDIlib_frame_format_type_interleaved = 0,
  NDIlib_frame_format_type_progressive = 1,
  NDIlib_frame_format_type_field_0 = 2,
  NDIlib_frame_format_type_field_1 = 3,
};

struct NDIlib_source_t {
  const char* name = nullptr;
  const char* address = nullptr;
};

struct NDIlib_send_create_t {
  const char* name = nullptr;
  const char* groups = nullptr;
  bool clockVideo = true;
  bool clockAudio = false;
};

struct NDIlib_video_frame_v2_t {
  int32_t xres = 0, yres = 0;
  uint32_t fourCC = kNdiFourCCUYVY;
  int32_t rateN = 30000, rateD = 1001;
  float aspect = 0.0f;
  int32_t formatType = NDIlib_frame_format_type_progressive;
  int64_t timecode = kNdiSynthesizeTimecode;
  uint8_t* data = nullptr;
  int32_t stride = 0;
  const char* metadata = nullptr;
  int64_t timestamp = 0;
};

// Planar 32-bit float, as senders give it.
struct NDIlib_audio_frame_v2_t {
  int32_t sampleRate = 48000, channels = 2, samples = 0;
  int64_t timecode = kNdiSynthesizeTimecode;
  float* data = nullptr;
  int32_t channelStride = 0;
  const char* metadata = nullptr;
  int64_t timestamp = 0;
};

// What a receiver gets: planar float (FLTp).
struct NDIlib_audio_frame_v3_t {
  int32_t sampleRate = 48000, channels = 2, samples = 0;
  int64_t timecode = kNdiSynthesizeTimecode;
  uint32_t fourCC = kNdiFourCCFLTp;
  uint8_t* data = nullptr;
  int32_t channelStride = 0;
  const char* metadata = nullptr;
  int64_t timestamp = 0;
};

struct NDIlib_metadata_frame_t {
  int32_t length = 0;
  int64_t timecode = kNdiSynthesizeTimecode;
  char* data = nullptr;
};

struct NDIlib_find_create_t {
  bool showLocalSources = true;
  const char* groups = nullptr;
  const char* extraIPs = nullptr;
};

struct NDIlib_recv_create_v3_t {
  NDIlib_source_t source;
  int32_t colorFormat = 100;
  int32_t bandwidth = 100;
  bool allowVideoFields = true;
  const char* name = nullptr;
};

struct NDIlib_tally_t {
  bool onProgram = false;
  bool onPreview = false;
};

struct NdiSender;
struct NdiFinder;
struct NdiReceiver;
using NDIlib_send_instance_t = NdiSender*;
using NDIlib_find_instance_t = NdiFinder*;
using NDIlib_recv_instance_t = NdiReceiver*;

const char* NDIlib_version();

NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* settings);
void NDIlib_send_destroy(NDIlib_send_instance_t sender);
void NDIlib_send_send_video_v2(NDIlib_send_instance_t sender, const NDIlib_video_frame_v2_t* frame);
void NDIlib_send_send_audio_v2(NDIlib_send_instance_t sender, const NDIlib_audio_frame_v2_t* frame);

NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t* settings);
void NDIlib_find_destroy(NDIlib_find_instance_t finder);
bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t finder, uint32_t timeoutMs);
const NDIlib_source_t* NDIlib_find_get_current_sources(NDIlib_find_instance_t finder, uint32_t* count);

NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t* settings);
void NDIlib_recv_destroy(NDIlib_recv_instance_t receiver);
NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t receiver, NDIlib_video_frame_v2_t* video,
                                           NDIlib_audio_frame_v3_t* audio, NDIlib_metadata_frame_t* metadata,
                                           uint32_t timeoutMs);
void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t receiver, const NDIlib_video_frame_v2_t* frame);
void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t receiver, const NDIlib_audio_frame_v3_t* frame);
void NDIlib_recv_free_metadata(NDIlib_recv_instance_t receiver, const NDIlib_metadata_frame_t* frame);
bool NDIlib_recv_set_tally(NDIlib_recv_instance_t receiver, const NDIlib_tally_t* tally);
bool NDIlib_recv_add_connection_metadata(NDIlib_recv_instance_t receiver, const NDIlib_metadata_frame_t* frame);

// What tests and hosts see of the runtime beyond the engine's calls.
namespace tavplatform::ndi {

// A sender as receivers see it; `local` false plays a source on another machine.
NDIlib_send_instance_t CreateSender(const std::string& name, const std::string& groups, bool clockVideo, bool local);
// While set, NDIlib_send_create gives null (a runtime that cannot make senders).
void SetSenderCreationFails(bool fails);
// The registered sender of that name (null when none).
NDIlib_send_instance_t FindSender(const std::string& name);

struct SenderView {
  bool exists = false;
  NDIlib_tally_t tally;                    // over the receivers connected now
  int32_t connections = 0;                 // receivers connected now
  std::vector<std::string> connectionMetadata;  // what they announced, in order
  int64_t videoFrames = 0, audioFrames = 0;
  NDIlib_video_frame_v2_t lastVideo;       // its data points into `lastVideoBytes`
  std::vector<uint8_t> lastVideoBytes;
  std::vector<float> audio;                // every sample sent, interleaved by frame
  int32_t audioChannels = 0;
};
SenderView ViewSender(const std::string& name);
// Receivers made so far that are still alive.
int32_t LiveReceivers();
// Sends that are waiting for their frame time now.
int32_t WaitingSends();
// Ends the finder's wait for sources now and makes its later waits return at once: an engine going
// away need not wait out a search's time-out, which on a manual clock only passes when moved.
void EndWaits(NDIlib_find_instance_t finder);

}  // namespace tavplatform::ndi

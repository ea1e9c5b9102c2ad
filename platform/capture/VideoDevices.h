#pragma once
// Stand-in for the capture-device half of DirectShow: the V4L2 nodes of a device folder, what each
// one says of itself (card name, capture formats, frame sizes, frame intervals) and the folder's
// arrivals and removals. Every ioctl goes through one seam, so tests script devices in a folder of
// plain files.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavplatform::capture {

// The folder the nodes live in: this variable, else "/dev".
inline constexpr const char* kDeviceFolderVariable = "TAV_VIDEO_DEVICE_DIR";
std::string DeviceFolder();

// The seam: the system calls by default; a test installs its own with ScopedVideoDeviceIo.
class VideoDeviceIo {
 public:
  virtual ~VideoDeviceIo() = default;
  // A descriptor, or -1 with errno set.
  virtual int Open(const std::string& path);
  // 0, or -1 with errno set (EINVAL ends an enumeration, as the kernel's does).
  virtual int Ioctl(int descriptor, unsigned long request, void* argument);
  virtual void Close(int descriptor);
};

VideoDeviceIo& CurrentIo();

class ScopedVideoDeviceIo {
 public:
  explicit ScopedVideoDeviceIo(VideoDeviceIo& io);
  ~ScopedVideoDeviceIo();
  ScopedVideoDeviceIo(const ScopedVideoDeviceIo&) = delete;
  ScopedVideoDeviceIo& operator=(const ScopedVideoDeviceIo&) = delete;

 private:
  VideoDeviceIo* previous_;
};

// One capture capability: a pixel format (V4L2 four-character code) at one size and interval.
struct CaptureFormat {
  uint32_t fourcc = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // Seconds a frame as a fraction; a numerator of 0 is an unbounded rate.
  uint32_t intervalNumerator = 0;
  uint32_t intervalDenominator = 0;
};

struct NodeDescription {
  std::string card;
  std::vector<CaptureFormat> formats;  // in the order the device lists them
};

// "video<digits>" entries of the folder, in number order.
std::vector<std::string> ListVideoNodes(const std::string& folder);
bool IsVideoNodeName(std::string_view name);

// Nothing when the node cannot be opened, does not answer the capability query or cannot capture
// video. Stepwise sizes give their smallest and largest size, stepwise intervals their shortest.
std::optional<NodeDescription> DescribeNode(const std::string& path);

// inotify on one folder; the callback runs on the watcher's own thread with an entry's name and
// whether it was created (true) or removed (false).
class FolderWatcher {
 public:
  using Callback = std::function<void(const std::string& name, bool created)>;
  FolderWatcher(const std::string& folder, Callback callback);
  // Returns once the watcher's thread has ended: no callback runs after it.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  bool Watching() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavplatform::capture

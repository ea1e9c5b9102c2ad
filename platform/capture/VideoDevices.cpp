#include "platform/capture/VideoDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tavplatform::capture {

namespace {

VideoDeviceIo& SystemIo() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static VideoDeviceIo& io = *new VideoDeviceIo;
  return io;
}

std::atomic<VideoDeviceIo*> g_currentIo{nullptr};

// Calls the seam, repeating what a signal interrupted.
int QueryDevice(VideoDeviceIo& io, int descriptor, unsigned long request, void* argument) {
  int result = 0;
  do {
    result = io.Ioctl(descriptor, request, argument);
  } while (result < 0 && errno == EINTR);
  return result;
}

void AddIntervals(VideoDeviceIo& io, int descriptor, uint32_t fourcc, uint32_t width, uint32_t height,
                  std::vector<CaptureFormat>& formats) {
  bool any = false;
  for (uint32_t index = 0;; ++index) {
    v4l2_frmivalenum interval{};
    interval.index = index;
    interval.pixel_format = fourcc;
    interval.width = width;
    interval.height = height;
    if (QueryDevice(io, descriptor, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0) break;
    const v4l2_fract& fraction =
        interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
    formats.push_back({fourcc, width, height, fraction.numerator, fraction.denominator});
    any = true;
    if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
  }
  // A size without intervals is still a mode; its rate is unknown (0).
  if (!any) formats.push_back({fourcc, width, height, 1, 0});
}

void AddSizes(VideoDeviceIo& io, int descriptor, uint32_t fourcc, std::vector<CaptureFormat>& formats) {
  for (uint32_t index = 0;; ++index) {
    v4l2_frmsizeenum size{};
    size.index = index;
    size.pixel_format = fourcc;
    if (QueryDevice(io, descriptor, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      AddIntervals(io, descriptor, fourcc, size.discrete.width, size.discrete.height, formats);
      continue;
    }
    AddIntervals(io, descriptor, fourcc, size.stepwise.min_width, size.stepwise.min_height, formats);
    if (size.stepwise.max_width != size.stepwise.min_width || size.stepwise.max_height != size.stepwise.min_height) {
      AddIntervals(io, descriptor, fourcc, size.stepwise.max_width, size.stepwise.max_height, formats);
    }
    break;
  }
}

}  // namespace

std::string DeviceFolder() {
  const char* setting = std::getenv(kDeviceFolderVariable);
  return setting != nullptr && *setting != '\0' ? setting : "/dev";
}

int VideoDeviceIo::Open(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
int VideoDeviceIo::Ioctl(int descriptor, unsigned long request, void* argument) {
  return ::ioctl(descriptor, request, argument);
}
void VideoDeviceIo::Close(int descriptor) { ::close(descriptor); }

VideoDeviceIo& CurrentIo() {
  VideoDeviceIo* io = g_currentIo.load();
  return io != nullptr ? *io : SystemIo();
}

ScopedVideoDeviceIo::ScopedVideoDeviceIo(VideoDeviceIo& io) : previous_(g_currentIo.exchange(&io)) {}
ScopedVideoDeviceIo::~ScopedVideoDeviceIo() { g_currentIo.store(previous_); }

bool IsVideoNodeName(std::string_view name) {
  constexpr std::string_view kPrefix = "video";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> ListVideoNodes(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory)) {
    if (IsVideoNodeName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

std::optional<NodeDescription> DescribeNode(const std::string& path) {
  VideoDeviceIo& io = CurrentIo();
  const int descriptor = io.Open(path);
  if (descriptor < 0) return std::nullopt;
  std::optional<NodeDescription> description;
  v4l2_capability capability{};
  if (QueryDevice(io, descriptor, VIDIOC_QUERYCAP, &capability) == 0) {
    // A node of a multi-node device speaks for itself through its own capabilities.
    const uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) != 0) {
      description.emplace();
      const char* card = reinterpret_cast<const char*>(capability.card);
      description->card.assign(card, strnlen(card, sizeof(capability.card)));
      for (uint32_t index = 0;; ++index) {
        v4l2_fmtdesc format{};
        format.index = index;
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (QueryDevice(io, descriptor, VIDIOC_ENUM_FMT, &format) < 0) break;
        AddSizes(io, descriptor, format.pixelformat, description->formats);
      }
    }
  }
  io.Close(descriptor);
  return description;
}

struct FolderWatcher::State {
  int inotify = -1;
  int wake = -1;
  Callback callback;
  std::thread thread;

  void Run() {
    pthread_setname_np(pthread_self(), "Video Node Watch");
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      pollfd descriptors[2] = {{inotify, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(descriptors, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((descriptors[1].revents & POLLIN) != 0) return;
      const ssize_t length = ::read(inotify, buffer, sizeof buffer);
      if (length <= 0) continue;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        const bool created = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
        const bool removed = (event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
        if (created || removed) callback(event->name, created);
      }
    }
  }
};

FolderWatcher::FolderWatcher(const std::string& folder, Callback callback) : state_(std::make_unique<State>()) {
  state_->callback = std::move(callback);
  state_->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  state_->wake = ::eventfd(0, EFD_CLOEXEC);
  if (state_->inotify < 0 || state_->wake < 0 ||
      ::inotify_add_watch(state_->inotify, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
    return;
  }
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

FolderWatcher::~FolderWatcher() {
  if (state_->thread.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(state_->wake, &one, sizeof one);
    state_->thread.join();
  }
  if (state_->inotify >= 0) ::close(state_->inotify);
  if (state_->wake >= 0) ::close(state_->wake);
}

bool FolderWatcher::Watching() const { return state_->thread.joinable(); }

}  // namespace tavplatform::capture

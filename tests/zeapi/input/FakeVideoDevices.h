#pragma once
// Scripted V4L2 nodes behind the platform's ioctl seam: each path answers the capability query, the
// format, size and interval enumerations from a table, as a driver would (EINVAL past the end).
#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/VideoDevices.h"

namespace tavtest {

struct FakeSize {
  uint32_t width = 0;
  uint32_t height = 0;
  // (numerator, denominator) seconds a frame, in the driver's order.
  std::vector<std::pair<uint32_t, uint32_t>> intervals;
};

struct FakeFormat {
  uint32_t fourcc = 0;
  std::vector<FakeSize> sizes;
};

struct FakeNode {
  std::string card;
  uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<FakeFormat> formats;
};

class FakeVideoDevices : public tavplatform::capture::VideoDeviceIo {
 public:
  void Set(const std::string& path, FakeNode node) {
    std::lock_guard lock(mutex_);
    nodes_[path] = std::move(node);
  }

  int Open(const std::string& path) override {
    std::lock_guard lock(mutex_);
    if (nodes_.count(path) == 0) {
      errno = ENOENT;
      return -1;
    }
    open_[next_] = path;
    return next_++;
  }

  void Close(int descriptor) override {
    std::lock_guard lock(mutex_);
    open_.erase(descriptor);
  }

  int Ioctl(int descriptor, unsigned long request, void* argument) override {
    std::lock_guard lock(mutex_);
    const auto open = open_.find(descriptor);
    if (open == open_.end()) return Fail(EBADF);
    const FakeNode& node = nodes_[open->second];
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* capability = static_cast<v4l2_capability*>(argument);
        std::memset(capability, 0, sizeof *capability);
        std::strncpy(reinterpret_cast<char*>(capability->card), node.card.c_str(), sizeof capability->card - 1);
        capability->capabilities = node.capabilities | V4L2_CAP_DEVICE_CAPS;
        capability->device_caps = node.capabilities;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* format = static_cast<v4l2_fmtdesc*>(argument);
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || format->index >= node.formats.size()) return Fail(EINVAL);
        format->pixelformat = node.formats[format->index].fourcc;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        const FakeFormat* format = Find(node, size->pixel_format);
        if (format == nullptr || size->index >= format->sizes.size()) return Fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete.width = format->sizes[size->index].width;
        size->discrete.height = format->sizes[size->index].height;
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        const FakeFormat* format = Find(node, interval->pixel_format);
        if (format == nullptr) return Fail(EINVAL);
        for (const FakeSize& size : format->sizes) {
          if (size.width != interval->width || size.height != interval->height) continue;
          if (interval->index >= size.intervals.size()) return Fail(EINVAL);
          interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          interval->discrete.numerator = size.intervals[interval->index].first;
          interval->discrete.denominator = size.intervals[interval->index].second;
          return 0;
        }
        return Fail(EINVAL);
      }
      default: return Fail(ENOTTY);
    }
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  static const FakeFormat* Find(const FakeNode& node, uint32_t fourcc) {
    for (const FakeFormat& format : node.formats) {
      if (format.fourcc == fourcc) return &format;
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::map<std::string, FakeNode> nodes_;
  std::map<int, std::string> open_;
  int next_ = 100;
};

}  // namespace tavtest

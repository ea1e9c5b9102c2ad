#pragma once
// The engine's list of video outputs: hardware ones (one display output per monitor of the display
// platform, found here; those of the device modules' families, which they report) and software ones
// the facade hands over. Looks outputs up by
// index, UUID or NDI name (case-free) and turns device arrivals and removals into availability
// changes and notifications of its parent.
#include <atomic>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/Display.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/public/zeFacadeTypes.h"

// What the finder tells of changes: the facade.
class zeOutputFinderParent {
 public:
  virtual ~zeOutputFinderParent() = default;
  virtual void ConfigurationChange(int deviceType, zeBaseOutput* output, uint32_t flags) = 0;
  virtual void RenderClockSourceChange() = 0;
};

class zeOutputFinder {
 public:
  using DisplayOutputMaker = std::function<zeBaseOutput*()>;
  static constexpr int kTypeSyphon = kOutputTypeSyphon;

  // The display outputs it makes come from the maker (by default an OpenGL display output).
  explicit zeOutputFinder(DisplayOutputMaker maker = nullptr);
  ~zeOutputFinder();
  zeOutputFinder(const zeOutputFinder&) = delete;
  zeOutputFinder& operator=(const zeOutputFinder&) = delete;

  // A family of hardware outputs a device module finds (DeckLink cards): `made` runs as each finder
  // is made; `follow` once it has its first parent (the discovery tells of the devices present at
  // once, and those need a parent to be told to), returning what stops the following when the
  // finder goes.
  struct HardwareFamily {
    std::function<void()> made;
    std::function<std::function<void()>(zeOutputFinder&)> follow;
  };
  static void RegisterHardwareFamily(HardwareFamily family);

  // The registered families are followed from the first parent on.
  void SetParent(zeOutputFinderParent* parent);
  bool HasParent() const { return parent_ != nullptr; }
  // A family's device came (`made`: its output is new and goes into the hardware list; else the
  // known output came back) or went: availability, and the parent told.
  void HardwareArrived(zeBaseOutput* output, bool made);
  void HardwareLeft(zeBaseOutput* output);
  void SetNewMonitorsAvailable() { newMonitors_.exchange(1); }
  // Walks the monitors when new ones may be there; the number of hardware entries.
  int FindDevices();
  void AddDevice(const std::string& deviceName, const std::string& displayName, const std::string& uuid,
                 const tavplatform::display::Rect& rect, bool primary);
  int AddHardDevice(zeBaseOutput* output);
  void AddSoftDevice(zeBaseOutput* output);
  void DestroySoftDevice(zeBaseOutput* output);
  // The hardware entries go to the caller, who deletes them (the finder never frees them itself).
  std::vector<zeBaseOutput*> TakeHardDevices();
  int GetNumHardDevices();
  int GetNumKnownDevices();
  zeBaseOutput* GetHardDevice(int n);
  zeBaseOutput* GetDevice(int n);
  zeBaseOutput* GetDevice(std::string_view uuid);
  zeBaseOutput* GetNDIDevice(const char* name);
  std::vector<std::string> GetAllNDIDeviceNames();
  void HandleDeviceChange(zeBaseOutput* output, uint32_t flags);
  void HandleDisplayChange(unsigned, uint32_t) {}
  // The device-change side of the display platform: a monitor arriving with a new interface path
  // is walked in and reported (0x10); a known one comes back available, a removed one goes
  // unavailable.
  void OnMonitorChange(const tavplatform::display::Monitor& monitor, bool arrived);
  int MonitorWalks() const { return walks_; }

 private:
  void EnumMonitor(const tavplatform::display::Monitor& monitor);
  zeBaseOutput* FindHardware(std::string_view uuid);

  std::atomic<uint8_t> newMonitors_{1};
  DisplayOutputMaker maker_;
  zeOutputFinderParent* parent_ = nullptr;
  std::shared_mutex hardwareLock_;
  std::vector<zeBaseOutput*> hardware_;
  std::shared_mutex softwareLock_;
  std::vector<zeBaseOutput*> software_;
  int walks_ = 0;
  bool following_ = false;
  std::vector<std::function<void()>> unfollow_;
};

#pragma once
// A virtual display platform: the monitors the engine sees (one primary 1920 x 1080 at 60 Hz by
// default), hot-plug notifications, a vertical blank per monitor on the engine clock, and virtual
// windows with an event queue pumped on their owning thread, a present count and the last
// presented picture. Tests add and remove monitors, inject clicks and keys, and read what was shown.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavplatform::display {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct Monitor {
  std::string interfacePath;  // a UUID, like a device interface path
  std::string deviceName;     // the adapter output that shows it, "\\.\DISPLAY1"
  std::string description;    // the display device's description
  std::optional<std::string> edidName;
  Rect rect{0, 0, 1920, 1080};
  bool primary = false;
  int dpi = 96;
  double refreshHz = 60.0;
  // False: the monitor has no active display device (its device name stands in for its path).
  bool hasDisplayDevice = true;
};

// A monitor's 128-byte base EDID block carrying a monitor-name descriptor (at most 13 characters).
std::vector<uint8_t> MakeEdid(const std::string& name);
// The monitor name of an EDID block: the first descriptor whose bytes 0 and 1 are 0 and byte 3 is
// 0xFC, up to the first line feed; nothing without one.
std::optional<std::string> EdidMonitorName(const std::vector<uint8_t>& edid);

enum class EventType { Timer, Mouse, Focus, Size, Key, Destroy };

struct Event {
  EventType type = EventType::Timer;
  int x = 0, y = 0;         // mouse: client position; size: new width and height
  int button = 0;           // mouse: 0 move, 1 left down, 2 left up
  int key = 0;              // key: a key code (0x73 is F4)
  bool alt = false;         // key: with Alt held
  bool focused = false;     // focus
  int timerId = 0;          // timer
};

class Window {
 public:
  explicit Window(std::string title);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  int Id() const { return id_; }
  void Show();
  void Hide();
  bool IsVisible();
  void Move(int x, int y);
  void Size(int width, int height);
  Rect Bounds();
  std::string Title();

  // Any thread queues; the owning thread pumps (the handler runs there, without the lock).
  void Post(const Event& event);
  size_t Pump(const std::function<void(const Event&)>& handler);
  // Waits on the engine clock for an event; false at the deadline.
  bool WaitForEvent(int64_t deadlineNs);
  void InjectClick(int x, int y);
  void InjectKey(int key, bool alt);

  // A picture of RGBA rows from the top.
  void Present(const uint8_t* rgba, int width, int height);
  uint64_t PresentCount();
  // The last presented picture (RGBA rows from the top) and its size; empty before any present.
  std::vector<uint8_t> LastPicture(int* width, int* height);
  void SetCursorVisible(bool visible);
  bool IsCursorVisible();

 private:
  int id_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string title_;
  Rect bounds_;
  bool visible_ = false;
  bool cursorVisible_ = true;
  std::deque<Event> events_;
  uint64_t presents_ = 0;
  std::vector<uint8_t> lastPicture_;
  int lastWidth_ = 0, lastHeight_ = 0;
};

class Platform {
 public:
  using Listener = std::function<void(const Monitor& monitor, bool arrived)>;
  // Hears every picture any window presents, on the presenting thread once the window keeps it.
  using PresentHook = std::function<void(Window& window, const uint8_t* rgba, int width, int height)>;

  // The process's display platform.
  static Platform& Instance();

  std::vector<Monitor> Monitors();
  std::optional<Monitor> FindMonitor(const std::string& interfacePath);
  // Plugs a monitor in; listeners hear of it at once (on this thread).
  void AddMonitor(const Monitor& monitor);
  bool RemoveMonitor(const std::string& interfacePath);
  // Back to the one default primary monitor; listeners are kept.
  void Reset();
  int Subscribe(Listener listener);
  void Unsubscribe(int token);

  // The vertical blank of a monitor: ticks at whole periods of the engine clock. Waits for the
  // next one and returns its number.
  uint64_t WaitForVerticalBlank(const std::string& interfacePath);
  // The tick number the clock is in now.
  uint64_t VerticalBlankCount(const std::string& interfacePath);

  // Windows in creation order (live ones only).
  std::vector<Window*> Windows();

  // One hook at a time; an empty one removes it. A test records what the outputs showed with it.
  void SetPresentHook(PresentHook hook);

 private:
  friend class Window;
  Platform();
  int64_t PeriodNs(const std::string& interfacePath);
  void Register(Window* window);
  void Unregister(Window* window);

  std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextToken_ = 1;
  std::vector<Window*> windows_;
  std::shared_ptr<const PresentHook> presentHook_;  // under mutex_
};

Monitor DefaultMonitor();

}  // namespace tavplatform::display

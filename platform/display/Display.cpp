#include "platform/display/Display.h"

#include <algorithm>
#include <atomic>

#include "platform/clock/Clock.h"

namespace tavplatform::display {

namespace {
std::atomic<int> g_nextWindowId{1};
constexpr int kDescriptorOffsets[] = {54, 72, 90, 108};
}  // namespace

Monitor DefaultMonitor() {
  Monitor monitor;
  monitor.interfacePath = "\\\\?\\DISPLAY#TAV0001#1&0&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
  monitor.deviceName = "\\\\.\\DISPLAY1";
  monitor.description = "Virtual Monitor";
  monitor.primary = true;
  return monitor;
}

std::vector<uint8_t> MakeEdid(const std::string& name) {
  std::vector<uint8_t> edid(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, edid.begin());
  uint8_t* descriptor = &edid[kDescriptorOffsets[1]];
  descriptor[3] = 0xFC;
  const size_t length = std::min<size_t>(name.size(), 13);
  for (size_t i = 0; i < 13; ++i) descriptor[5 + i] = i < length ? static_cast<uint8_t>(name[i]) : (i == length ? 0x0A : 0x20);
  uint8_t sum = 0;
  for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + edid[i]);
  edid[127] = static_cast<uint8_t>(256 - sum);
  return edid;
}

std::optional<std::string> EdidMonitorName(const std::vector<uint8_t>& edid) {
  if (edid.size() < 128) return std::nullopt;
  for (int offset : kDescriptorOffsets) {
    const uint8_t* d = &edid[offset];
    if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC) continue;
    std::string name;
    for (int i = 5; i < 18 && d[i] != 0x0A; ++i) name.push_back(static_cast<char>(d[i]));
    return name;
  }
  return std::nullopt;
}

Window::Window(std::string title) : id_(g_nextWindowId++), title_(std::move(title)) {
  Platform::Instance().Register(this);
}

Window::~Window() { Platform::Instance().Unregister(this); }

void Window::Show() {
  std::lock_guard<std::mutex> guard(mutex_);
  visible_ = true;
}

void Window::Hide() {
  std::lock_guard<std::mutex> guard(mutex_);
  visible_ = false;
}

bool Window::IsVisible() {
  std::lock_guard<std::mutex> guard(mutex_);
  return visible_;
}

void Window::Move(int x, int y) {
  std::lock_guard<std::mutex> guard(mutex_);
  const int w = bounds_.Width(), h = bounds_.Height();
  bounds_ = Rect{x, y, x + w, y + h};
}

void Window::Size(int width, int height) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    bounds_.right = bounds_.left + width;
    bounds_.bottom = bounds_.top + height;
  }
  Event event;
  event.type = EventType::Size;
  event.x = width;
  event.y = height;
  Post(event);
}

Rect Window::Bounds() {
  std::lock_guard<std::mutex> guard(mutex_);
  return bounds_;
}

std::string Window::Title() {
  std::lock_guard<std::mutex> guard(mutex_);
  return title_;
}

void Window::Post(const Event& event) {
  std::lock_guard<std::mutex> guard(mutex_);
  events_.push_back(event);
  changed_.notify_all();
}

size_t Window::Pump(const std::function<void(const Event&)>& handler) {
  size_t handled = 0;
  for (;;) {
    Event event;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (events_.empty()) return handled;
      event = events_.front();
      events_.pop_front();
    }
    handler(event);
    ++handled;
  }
}

bool Window::WaitForEvent(int64_t deadlineNs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return clock::WaitUntil(lock, changed_, deadlineNs, [this] { return !events_.empty(); });
}

void Window::InjectClick(int x, int y) {
  Event down;
  down.type = EventType::Mouse;
  down.x = x, down.y = y, down.button = 1;
  Post(down);
  Event up = down;
  up.button = 2;
  Post(up);
}

void Window::InjectKey(int key, bool alt) {
  Event event;
  event.type = EventType::Key;
  event.key = key;
  event.alt = alt;
  Post(event);
}

void Window::Present(const uint8_t* rgba, int width, int height) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++presents_;
    lastPicture_.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    lastWidth_ = width;
    lastHeight_ = height;
    changed_.notify_all();
  }
  Platform& platform = Platform::Instance();
  std::shared_ptr<const Platform::PresentHook> hook;
  {
    std::lock_guard<std::mutex> guard(platform.mutex_);
    hook = platform.presentHook_;
  }
  if (hook) (*hook)(*this, rgba, width, height);
}

uint64_t Window::PresentCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return presents_;
}

std::vector<uint8_t> Window::LastPicture(int* width, int* height) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (width) *width = lastWidth_;
  if (height) *height = lastHeight_;
  return lastPicture_;
}

void Window::SetCursorVisible(bool visible) {
  std::lock_guard<std::mutex> guard(mutex_);
  cursorVisible_ = visible;
}

bool Window::IsCursorVisible() {
  std::lock_guard<std::mutex> guard(mutex_);
  return cursorVisible_;
}

Platform::Platform() : monitors_{DefaultMonitor()} {}

void Platform::SetPresentHook(PresentHook hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  presentHook_ = hook ? std::make_shared<const PresentHook>(std::move(hook)) : nullptr;
}

Platform& Platform::Instance() {
  // Never destroyed: a display thread of an engine the host did not stop still asks it during exit.
  static Platform* platform = new Platform;
  return *platform;
}

std::vector<Monitor> Platform::Monitors() {
  std::lock_guard<std::mutex> guard(mutex_);
  return monitors_;
}

std::optional<Monitor> Platform::FindMonitor(const std::string& interfacePath) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const Monitor& monitor : monitors_) {
    if (monitor.interfacePath == interfacePath) return monitor;
  }
  return std::nullopt;
}

void Platform::AddMonitor(const Monitor& monitor) {
  std::vector<Listener> listeners;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    monitors_.push_back(monitor);
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  for (const Listener& listener : listeners) listener(monitor, true);
}

bool Platform::RemoveMonitor(const std::string& interfacePath) {
  std::optional<Monitor> removed;
  std::vector<Listener> listeners;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = std::find_if(monitors_.begin(), monitors_.end(),
                              [&](const Monitor& monitor) { return monitor.interfacePath == interfacePath; });
    if (found == monitors_.end()) return false;
    removed = *found;
    monitors_.erase(found);
    for (const auto& entry : listeners_) listeners.push_back(entry.second);
  }
  for (const Listener& listener : listeners) listener(*removed, false);
  return true;
}

void Platform::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  monitors_ = {DefaultMonitor()};
}

int Platform::Subscribe(Listener listener) {
  std::lock_guard<std::mutex> guard(mutex_);
  listeners_.emplace_back(nextToken_, std::move(listener));
  return nextToken_++;
}

void Platform::Unsubscribe(int token) {
  std::lock_guard<std::mutex> guard(mutex_);
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [&](const auto& entry) { return entry.first == token; }),
                   listeners_.end());
}

int64_t Platform::PeriodNs(const std::string& interfacePath) {
  std::optional<Monitor> monitor = FindMonitor(interfacePath);
  const double hz = monitor && monitor->refreshHz > 0 ? monitor->refreshHz : 60.0;
  return static_cast<int64_t>(1e9 / hz);
}

uint64_t Platform::VerticalBlankCount(const std::string& interfacePath) {
  return static_cast<uint64_t>(clock::NowNs() / PeriodNs(interfacePath));
}

uint64_t Platform::WaitForVerticalBlank(const std::string& interfacePath) {
  const int64_t period = PeriodNs(interfacePath);
  const uint64_t next = static_cast<uint64_t>(clock::NowNs() / period) + 1;
  clock::SleepUntil(static_cast<int64_t>(next) * period);
  return next;
}

std::vector<Window*> Platform::Windows() {
  std::lock_guard<std::mutex> guard(mutex_);
  return windows_;
}

void Platform::Register(Window* window) {
  std::lock_guard<std::mutex> guard(mutex_);
  windows_.push_back(window);
}

void Platform::Unregister(Window* window) {
  std::lock_guard<std::mutex> guard(mutex_);
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

}  // namespace tavplatform::display

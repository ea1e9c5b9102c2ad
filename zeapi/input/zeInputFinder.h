#pragma once
// The engine's list of live input devices of one class (mode 0 video, 1 audio): descriptors
// (plain zeBaseInput placeholders) that the device finders of each technology feed in, kept for the
// finder's life, marked available and unavailable as devices come and go, each change told to the
// facade. Inputs are never taken out of the list.
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zeapi/public/zeFacadeTypes.h"

class zeBaseInput;
namespace zeNDIHelper {
class FindInstance;
}

// What the finder tells of changes: the facade (its IBHRender operation of the same name).
class zeInputChangeListener {
 public:
  virtual void ConfigurationChange(zeDeviceType type, void* device, zeDeviceChangeFlags flags) = 0;

 protected:
  ~zeInputChangeListener() = default;
};

// Looks for devices of its kind now and feeds them to its input finder.
class IDeviceFinder {
 public:
  virtual ~IDeviceFinder() = default;
  virtual void Find() = 0;
};

class IInputFinder {
 public:
  virtual ~IInputFinder() = default;
  // The first input whose UUID equals it without regard to case, available or not.
  virtual zeBaseInput* FindInput(std::string_view uuid) = 0;
  // True when the passed input itself went into the list (appended, or replacing the entry of its
  // UUID); false leaves it with the caller unless it is the listed entry.
  virtual bool AddInput(zeBaseInput* input, bool replace) = 0;
  // True when the entry of the input's UUID was available and now is not.
  virtual bool RemoveInput(zeBaseInput* input) = 0;
  // Under the shared lock, in list order, until the function returns true.
  virtual void ForEachInput(const std::function<bool(zeBaseInput*)>& function) = 0;
};

// A device finder that calls the function.
std::unique_ptr<IDeviceFinder> methodFinder(std::function<void()> function);

class zeInputFinder : public IInputFinder {
 public:
  static constexpr int kModeVideo = 0;
  static constexpr int kModeAudio = 1;
  // The device finders of a mode, made on the finder-building task; tests replace them.
  using DeviceFinderFactory =
      std::function<std::vector<std::unique_ptr<IDeviceFinder>>(zeInputFinder&, int mode)>;

  // Returns at once: the device finders are built on a task of their own. The video list's NDI
  // finder follows the engine's source search.
  zeInputFinder(zeInputChangeListener* facade, int mode, DeviceFinderFactory factory = nullptr,
                std::weak_ptr<zeNDIHelper::FindInstance> ndiSearch = {});
  ~zeInputFinder() override;
  zeInputFinder(const zeInputFinder&) = delete;
  zeInputFinder& operator=(const zeInputFinder&) = delete;

  zeBaseInput* FindInput(std::string_view uuid) override;
  bool AddInput(zeBaseInput* input, bool replace) override;
  bool RemoveInput(zeBaseInput* input) override;
  void ForEachInput(const std::function<bool(zeBaseInput*)>& function) override;

  // Waits until the device finders are made and ends the thread that made them.
  void FinishStart();
  // Waits for the device finders, runs each once on this thread; the number of inputs listed.
  int Refresh();
  // The index-th available input in list order; null outside them.
  zeBaseInput* GetInput(int index);

  // The finders the engine builds for a mode: video, the capture-device finder and the registered
  // finders of the device modules (NDI, DeckLink); audio, the wave input finder and the registered
  // finders of other audio kinds.
  static std::vector<std::unique_ptr<IDeviceFinder>> DefaultDeviceFinders(zeInputFinder& finder, int mode);
  // Lists every wave input device, adds the ones not listed yet and makes known ones available.
  int FindWaveInDevices();
  // A layer above adds audio-input finders of its own kinds (the ASIO driver's).
  using AudioFinderFactory = std::function<std::unique_ptr<IDeviceFinder>(zeInputFinder&)>;
  static void RegisterAudioFinder(AudioFinderFactory factory);
  // A device module adds its video-input finder (made after those registered before it).
  using VideoFinderFactory = AudioFinderFactory;
  static void RegisterVideoFinder(VideoFinderFactory factory);
  // The engine's NDI source search, which the NDI module's finder follows.
  std::weak_ptr<zeNDIHelper::FindInstance> NdiSearch() const { return ndiSearch_; }

  // The device object of an input a list shows (the listed object only describes it), made by the
  // maker of its kind, which the layer knowing the kind registers (the device modules, the audio
  // back ends); `video` is the video list (its NDI search). Null when the maker fails. A kind with
  // no maker is used as listed.
  using DeviceMaker =
      std::function<zeBaseInput*(zeBaseInput& listed, const std::string& id, const zeInputFinder& video)>;
  // Returns the maker it replaces (empty when the kind had none).
  static DeviceMaker RegisterDeviceMaker(int kind, DeviceMaker maker);
  zeBaseInput* MakeDevice(zeBaseInput& listed, const std::string& id) const;

 private:
  void AddDeviceFinderThread(DeviceFinderFactory factory);
  void Notify(zeBaseInput* input, zeDeviceChangeFlags flags);

  std::vector<zeBaseInput*> inputs_;
  std::shared_mutex listLock_;
  zeInputChangeListener* facade_;
  std::vector<std::unique_ptr<IDeviceFinder>> deviceFinders_;
  bool ready_ = false;
  std::mutex readyMutex_;
  std::condition_variable readyChanged_;
  int mode_;
  std::weak_ptr<zeNDIHelper::FindInstance> ndiSearch_;
  std::mutex taskMutex_;
  std::future<void> task_;
};

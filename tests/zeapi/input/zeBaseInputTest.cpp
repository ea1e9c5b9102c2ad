// The live input base: defaults, mode selection and signal changes with their log lines and status
// callbacks, the renderer table's limit, the kinds with alpha, copying from a placeholder, and the
// status callback called outside its lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../base/LogCapture.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/slide/zeInputRenderer.h"
#include "zeapi/slide/zeTexObjInput.h"

namespace {

constexpr const char* kStatusLine = "[BaseInput] Status Callback.";
constexpr const char* kModeLine = "Updating input mode from";

// Opens the protected state the subclasses fill to the tests.
class ProbeInput : public zeBaseInput {
 public:
  explicit ProbeInput(inputDeviceType type = kInputDeckLink) : zeBaseInput(type) {}
  using zeBaseInput::audioChannelCount_;
  using zeBaseInput::audioFormatCount_;
  using zeBaseInput::audioFormats_;
  using zeBaseInput::channelNames_;
  using zeBaseInput::formatDetection_;
  using zeBaseInput::rendererCount_;
  using zeBaseInput::renderers_;
  using zeBaseInput::SetChannelName;
};

// Records what an input hands its renderers, in order.
class RendererDouble : public zeInputRenderer {
 public:
  explicit RendererDouble(std::vector<std::string>* calls = nullptr, std::string name = "") :
      calls_(calls), name_(std::move(name)) {}
  zeTexture* GetVideoTexture(int, int*, int*) override { return nullptr; }
  int GetFieldOrder() override { return -1; }
  int AddAudioObj(zeAudioObj* object) override {
    Record("add", object);
    return 0;
  }
  bool RemoveAudioObj(zeAudioObj* object) override {
    Record("remove", object);
    return false;
  }
  void SetAudioInput(zeBaseInput*) override {}
  void SetVideoInput(zeBaseInput*) override {}
  zeBaseInput* GetAudioInput() override { return nullptr; }
  zeBaseInput* GetVideoInput() override { return nullptr; }
  std::string GetVideoInputName() override { return std::string(); }
  void ReleaseGpuObjects() override {}

  zeAudioObj* lastObject = nullptr;

 private:
  void Record(const char* what, zeAudioObj* object) {
    lastObject = object;
    if (calls_) calls_->push_back(name_ + " " + what);
  }
  std::vector<std::string>* calls_;
  std::string name_;
};

class SignalMonitor : public zeSignalChangeMonitor {
 public:
  void RenderClockSourceChange() const override { ++changes; }
  mutable int changes = 0;
};

// The statuses the process-wide callback received; the fixture owns it and clears the callback
// before it goes.
struct StatusLog {
  static void Receive(const void* context, const zeIODeviceStatus* status) {
    auto* self = const_cast<StatusLog*>(static_cast<const StatusLog*>(context));
    std::lock_guard lock(self->mutex);
    self->statuses.push_back(*status);
  }
  std::vector<zeIODeviceStatus> Statuses() {
    std::lock_guard lock(mutex);
    return statuses;
  }
  std::mutex mutex;
  std::vector<zeIODeviceStatus> statuses;
};

class BaseInputTest : public ::testing::Test {
 protected:
  void SetUp() override { zeBaseInput::SetStatusChangeCallback(&status, &StatusLog::Receive); }
  void TearDown() override { zeBaseInput::ClearModeChangeCallback(); }

  LogCapture log;
  StatusLog status;
};

TEST_F(BaseInputTest, ANewInputIsAnUnavailablePlaceholderWithSignalAndNoModes) {
  ProbeInput input(kInputDirectShowVideo);
  EXPECT_TRUE(input.HasSignal());
  EXPECT_FALSE(input.IsAvailable());
  EXPECT_EQ(input.GetCurrentModeIndex(), 0);
  EXPECT_EQ(input.GetNumModes(), 0);
  EXPECT_EQ(input.GetCurrentMode(), nullptr);
  EXPECT_EQ(input.GetMode(0), nullptr);
  EXPECT_EQ(input.GetType(), kInputDirectShowVideo);
  EXPECT_EQ(input.GetName(), "generic Input");
  EXPECT_EQ(input.GetInputQueue(), nullptr);
  EXPECT_FALSE(input.HasAudio());
  EXPECT_FALSE(input.formatDetection_);
  EXPECT_TRUE(input.IsReadyForRelease());
  EXPECT_EQ(input.StartInput(), 0);
  EXPECT_EQ(input.StopInput(), 0);
  EXPECT_EQ(input.rendererCount_, 0);
  for (int channel = 0; channel < zeBaseInput::kChannelNameSlots; ++channel) {
    const std::string expected = channel < 16 ? "Channel " + std::to_string(channel) : "";
    EXPECT_EQ(input.channelNames_[channel], expected) << channel;
  }
  EXPECT_EQ(input.audioFormatCount_, 1);
  EXPECT_EQ(input.audioFormats_[0].sampleRate, 48000);
  EXPECT_EQ(input.audioFormats_[0].bitsPerSample, 32);
  EXPECT_EQ(input.audioFormats_[0].isFloat, 1);
  EXPECT_EQ(input.audioFormats_[1].sampleRate, zeAudioFormat().sampleRate);
  input.audioChannelCount_ = 2;
  EXPECT_TRUE(input.HasAudio());
  input.SetAvailable(true);
  EXPECT_TRUE(input.IsAvailable());
  EXPECT_TRUE(status.Statuses().empty());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(BaseInputTest, ModesGetGeneratedNamesAndIdenticalModesAreKept) {
  ProbeInput input;
  EXPECT_EQ(input.AddMode(1920, 1080, 60.0f, kFieldProgressive, "", kPixelUYVY), 1);
  EXPECT_EQ(input.AddMode(1920, 1080, 59.94f, kFieldUpperFirst, "Studio", kPixelYUY2), 2);
  EXPECT_EQ(input.AddMode(input.GetMode(0)), 3);
  EXPECT_EQ(input.AddMode(nullptr), -1);
  ASSERT_EQ(input.GetNumModes(), 3);
  EXPECT_EQ(input.GetMode(0)->name, "1080p60");
  EXPECT_EQ(input.GetMode(1)->name, "Studio");
  EXPECT_EQ(input.GetMode(1)->height, 1080);
  EXPECT_EQ(input.GetMode(1)->fieldDominance, kFieldUpperFirst);
  EXPECT_EQ(input.GetMode(1)->pixelFormat, kPixelYUY2);
  EXPECT_EQ(input.GetMode(2)->name, "1080p60");
  EXPECT_EQ(input.GetMode(3), nullptr);
  EXPECT_EQ(input.GetMode(-1), nullptr);
  ASSERT_EQ(input.SetMode(2), 0);
  input.ClearModes();
  EXPECT_EQ(input.GetNumModes(), 0);
  EXPECT_EQ(input.GetCurrentModeIndex(), 2);
  EXPECT_EQ(input.GetCurrentMode(), nullptr);
}

// Each step on one input, with the status callbacks and mode lines counted so far.
TEST_F(BaseInputTest, SetModeReportsAChangeOnceAndRefusesIndicesOutsideTheModes) {
  ProbeInput input;
  input.SetUUID("CAM-1");
  input.AddMode(1280, 720, 50.0f, kFieldProgressive, "", kPixelUYVY);
  struct Step {
    int index;
    int result;
    size_t callbacks;
  };
  const Step steps[] = {{0, 0, 1}, {0, 0, 1}, {1, -1, 1}, {-1, -1, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.index);
    EXPECT_EQ(input.SetMode(step.index), step.result);
    EXPECT_EQ(status.Statuses().size(), step.callbacks);
    EXPECT_EQ(log.Count(kMessageTypeDebug, kModeLine), step.callbacks);
    EXPECT_EQ(log.Count(kMessageTypeDebug, kStatusLine), step.callbacks);
  }
  const std::vector<std::string> lines = log.Texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Updating input mode from 0\tto: 0");
  EXPECT_EQ(lines[1], "[BaseInput] Status Callback. name: 720p50\tmode: 0\tsignal: 1\tuuid: CAM-1");
  const zeIODeviceStatus reported = status.Statuses().at(0);
  EXPECT_EQ(reported.uuid, "CAM-1");
  EXPECT_EQ(reported.mode, 0);
  EXPECT_EQ(reported.name, "720p50");
  EXPECT_EQ(reported.signal, 1);
}

TEST_F(BaseInputTest, SetHasSignalReportsOnlyChangesAndFollowsTheClockSourceStability) {
  ProbeInput input;
  input.SetIsStable(false);
  input.SetHasSignal(true);
  EXPECT_TRUE(input.IsStable());
  EXPECT_TRUE(status.Statuses().empty());

  input.SetHasSignal(false);
  EXPECT_FALSE(input.HasSignal());
  EXPECT_FALSE(input.IsStable());
  ASSERT_EQ(status.Statuses().size(), 1u);
  // No mode: the index is out of range and the name stays empty.
  EXPECT_EQ(status.Statuses()[0].signal, 0);
  EXPECT_EQ(status.Statuses()[0].name, "");
  EXPECT_EQ(log.Texts().at(0), "[BaseInput] Status Callback. name: \tmode: 0\tsignal: 0\tuuid: ");

  input.SetHasSignal(false);
  EXPECT_EQ(status.Statuses().size(), 1u);
  input.SetHasSignal(true);
  ASSERT_EQ(status.Statuses().size(), 2u);
  EXPECT_EQ(status.Statuses()[1].signal, 1);
}

TEST_F(BaseInputTest, TheMonitorHearsSignalChangesOfInputsThatCanDriveTheClock) {
  struct Case {
    bool monitorSet;
    bool canDrive;
    int changes;
  };
  const Case cases[] = {{true, true, 2}, {true, false, 0}, {false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.monitorSet << c.canDrive);
    ProbeInput input;
    SignalMonitor monitor;
    if (c.monitorSet) input.SetSignalChangeMonitor(&monitor);
    input.SetCanDriveRenderClock(c.canDrive);
    input.SetHasSignal(false);
    input.SetHasSignal(false);
    input.SetHasSignal(true);
    EXPECT_EQ(monitor.changes, c.changes);
  }
}

TEST_F(BaseInputTest, WithoutACallbackStatusChangesStillLog) {
  zeBaseInput::ClearModeChangeCallback();
  ProbeInput input;
  input.AddMode(720, 576, 25.0f, kFieldUpperFirst, "", kPixelUYVY);
  input.SetHasSignal(false);
  input.SetMode(0);
  EXPECT_EQ(log.Count(kMessageTypeDebug, kStatusLine), 2u);
  EXPECT_EQ(log.Texts().back(), "[BaseInput] Status Callback. name: 625i25 PAL\tmode: 0\tsignal: 0\tuuid: ");
  EXPECT_TRUE(status.Statuses().empty());
}

TEST_F(BaseInputTest, TheRendererTableHoldsFifteenDistinctRenderersInOrder) {
  ProbeInput input;
  std::vector<RendererDouble> renderers(17);
  // The limit and both neighbours: the fourteenth and fifteenth are taken, the sixteenth is not.
  for (int i = 0; i < 16; ++i) {
    input.AddRenderer(&renderers[i]);
    EXPECT_EQ(input.rendererCount_, std::min(i + 1, 15)) << i;
  }
  EXPECT_EQ(input.renderers_[14], &renderers[14]);
  EXPECT_EQ(input.renderers_[15], nullptr);

  input.RemoveRenderer(&renderers[3]);
  EXPECT_EQ(input.rendererCount_, 14);
  EXPECT_EQ(input.renderers_[3], &renderers[4]);
  EXPECT_EQ(input.renderers_[13], &renderers[14]);
  EXPECT_EQ(input.renderers_[14], nullptr);
  input.RemoveRenderer(&renderers[16]);
  input.AddRenderer(nullptr);
  EXPECT_EQ(input.rendererCount_, 14);

  // A renderer already attached stays once.
  input.AddRenderer(&renderers[0]);
  EXPECT_EQ(input.rendererCount_, 14);
  input.AddRenderer(&renderers[3]);
  EXPECT_EQ(input.rendererCount_, 15);
  EXPECT_EQ(input.renderers_[14], &renderers[3]);
}

TEST_F(BaseInputTest, ClientsReachEveryAttachedRendererAsAudioObjects) {
  ProbeInput input;
  std::vector<std::string> calls;
  RendererDouble first(&calls, "first"), second(&calls, "second");
  input.AddRenderer(&first);
  input.AddRenderer(&second);
  // Never dereferenced: only its address travels.
  alignas(16) unsigned char storage[16] = {};
  auto* client = reinterpret_cast<zeTexObjInput*>(storage);
  EXPECT_EQ(input.AddClient(client), 0);
  input.RemoveRenderer(&first);
  input.RemoveClient(client);
  EXPECT_EQ(calls, (std::vector<std::string>{"first add", "second add", "second remove"}));
  EXPECT_EQ(second.lastObject, static_cast<zeAudioObj*>(client));
}

TEST_F(BaseInputTest, OnlyKindsFiveAndSixSupportAlpha) {
  for (int kind = 0; kind <= 13; ++kind) {
    ProbeInput input(static_cast<inputDeviceType>(kind));
    EXPECT_EQ(input.SupportsAlpha(), kind == 5 || kind == 6) << kind;
  }
}

TEST_F(BaseInputTest, CopyFromOtherTakesThePlaceholdersIdentityAndMode) {
  ProbeInput placeholder(kInputDeckLink);
  placeholder.SetUUID("DL-7");
  placeholder.AddMode(1920, 1080, 25.0f, kFieldProgressive, "", kPixelUYVY);
  placeholder.AddMode(1920, 1080, 50.0f, kFieldUpperFirst, "", kPixelUYVY);
  ASSERT_EQ(placeholder.SetMode(1), 0);
  status.statuses.clear();

  ProbeInput device(kInputDeckLink);
  device.AddMode(1920, 1080, 25.0f, kFieldProgressive, "", kPixelUYVY);
  device.AddMode(1920, 1080, 50.0f, kFieldUpperFirst, "", kPixelUYVY);
  device.CopyFromOther(&placeholder);
  EXPECT_EQ(device.GetUUID(), "DL-7");
  EXPECT_EQ(device.GetCurrentModeIndex(), 1);
  ASSERT_EQ(status.Statuses().size(), 1u);
  EXPECT_EQ(status.Statuses()[0].name, "1080i50");

  // From itself: no identity to take, the mode is already set.
  device.CopyFromOther(&device);
  device.CopyFromOther(nullptr);
  EXPECT_EQ(device.GetUUID(), "DL-7");
  EXPECT_EQ(status.Statuses().size(), 1u);

  // Before any mode was set, selecting the current index still reports.
  ProbeInput fresh;
  fresh.AddMode(1280, 720, 60.0f, kFieldProgressive, "", kPixelUYVY);
  fresh.SetUUID("OWN");
  fresh.CopyFromOther(&fresh);
  EXPECT_EQ(fresh.GetUUID(), "OWN");
  EXPECT_EQ(status.Statuses().size(), 2u);
}

// While the callback runs, another thread replaces it: it must not wait for the callback to end.
struct Reregistration {
  static void Callback(const void* context, const zeIODeviceStatus*) {
    auto* self = const_cast<Reregistration*>(static_cast<const Reregistration*>(context));
    self->helper = std::thread([self] {
      zeBaseInput::SetStatusChangeCallback(self, &Reregistration::Second);
      std::lock_guard lock(self->mutex);
      self->registered = true;
      self->changed.notify_all();
    });
    std::unique_lock lock(self->mutex);
    self->registeredInside = self->changed.wait_for(lock, std::chrono::seconds(30), [self] { return self->registered; });
  }
  static void Second(const void* context, const zeIODeviceStatus*) {
    ++const_cast<Reregistration*>(static_cast<const Reregistration*>(context))->secondCalls;
  }
  ~Reregistration() {
    if (helper.joinable()) helper.join();
  }
  std::thread helper;
  std::mutex mutex;
  std::condition_variable changed;
  bool registered = false;
  bool registeredInside = false;
  int secondCalls = 0;
};

TEST_F(BaseInputTest, TheCallbackRunsAfterItsLockIsReleased) {
  auto reregistration = std::make_unique<Reregistration>();
  zeBaseInput::SetStatusChangeCallback(reregistration.get(), &Reregistration::Callback);
  ProbeInput input;
  input.SetHasSignal(false);
  reregistration->helper.join();
  EXPECT_TRUE(reregistration->registeredInside);
  input.SetHasSignal(true);
  EXPECT_EQ(reregistration->secondCalls, 1);
  zeBaseInput::ClearModeChangeCallback();
}

TEST(InputChannelNames, LongNamesAreCutToTheSlotAtACharacterBoundary) {
  struct Case {
    std::string name;
    std::string stored;
  };
  const std::string fits(255, 'a');
  const Case cases[] = {
      {"Left", "Left"},
      {fits, fits},
      {fits + "b", fits},
      {std::string(254, 'a') + "\xC3\xA9", std::string(254, 'a')},
      {std::string(253, 'a') + "\xC3\xA9", std::string(253, 'a') + "\xC3\xA9"},
  };
  ProbeInput input;
  for (const Case& c : cases) {
    input.SetChannelName(3, c.name);
    EXPECT_EQ(std::string(input.channelNames_[3]), c.stored) << c.name.size();
  }
  input.SetChannelName(64, "outside");
  input.SetChannelName(-1, "outside");
  EXPECT_EQ(std::string(input.channelNames_[63]), "");
}

TEST(InputRecords, DominanceAndPixelFormatNames) {
  const std::pair<int, const char*> dominances[] = {
      {-1, "Unknown"}, {0, "Progressive"}, {1, "Lower First"}, {2, "Upper First"},
      {3, "Unknown"},  {4, "Segmented Frame"}, {5, "Unknown"}};
  for (const auto& [value, name] : dominances) EXPECT_EQ(to_string(static_cast<zeIOFieldDominance>(value)), name);
  const std::pair<int, const char*> formats[] = {{-1, "Unknown"}, {0, "YUY2"}, {1, "UYVY"},   {2, "RGB24"},
                                                 {3, "RGBA32"},   {4, "BGRA32"}, {5, "YUVA"}, {6, "Unknown"}};
  for (const auto& [value, name] : formats) EXPECT_EQ(to_string(static_cast<zeIOPixelFormat>(value)), name);
}

}  // namespace

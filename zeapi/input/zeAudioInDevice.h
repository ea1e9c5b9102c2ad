#pragma once
// Base of the audio capture devices (wave input, driver inputs): a live input whose subclass opens
// the hardware, starts and stops capture and hands every captured block to DeliverSamples, which
// passes it to the input renderers attached to it and to the queues of the mixer clients it feeds
// (audio objects made from the device). Also the one process-wide observer through which audio input
// devices tell the facade of configuration changes.
#include <memory>
#include <string>
#include <vector>

#include "zeapi/afx/zeAudioClientFeed.h"
#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/public/zeFacadeTypes.h"

class zeAudioClient;
class zeBufferQueue;

class zeAudioInDevice : public zeBaseInput, public zeAudioClientFeed {
 public:
  // The facade's configuration-change signature.
  using ConfigurationChangeCallback = void (*)(const void* context, zeDeviceType type, void* device,
                                               zeDeviceChangeFlags flags);

  explicit zeAudioInDevice(inputDeviceType type);
  ~zeAudioInDevice() override;

  int StopInput() override;
  int StartInput() override;
  // 0 on success, -1 on failure.
  virtual int Open(const std::string& id, int channels, zeAudioInputFormat format);
  virtual void StartDevice() = 0;
  virtual void StopDevice() = 0;

  // Called by the capture thread for every block; planar formats pass the array of plane pointers.
  // The clients' queues get interleaved blocks only (every device here delivers those).
  void DeliverSamples(const void* data, int bytes, int channels, zeAudioInputFormat format);

  int AddAudioClient(zeAudioClient* client) override;
  void RemoveAudioClient(zeAudioClient* client) override;
  zeBufferQueue* GetClientQueue(int index) override;
  zeBufferQueue* GetClientQueue(const zeAudioClient* client) override;
  std::string FeedUUID() const override { return GetUUID(); }
  std::string FeedName() const override { return GetName(); }
  int FeedChannelCount() const override { return channelCount_; }

  // A new device of the kind: wave inputs here, other kinds from the layer that registered them.
  static zeAudioInDevice* Create(inputDeviceType kind);
  static void RegisterKind(inputDeviceType kind, zeAudioInDevice* (*make)());

  static void SetConfigurationChangeObserver(const void* context, ConfigurationChangeCallback callback);
  static void ClearConfigurationChangeObserver();
  static void NotifyDeviceChange(zeAudioInDevice* device);

  int GetChannelCount() const { return channelCount_; }
  zeAudioInputFormat GetSampleFormat() const { return sampleFormat_; }

 protected:
  int channelCount_ = 16;
  zeAudioInputFormat sampleFormat_ = AUDIO_IN_FORMAT_INT16;

 private:
  struct Client;
  void FeedClients(const void* data, int frames, int channels, zeAudioInputFormat format);
  zeCriticalSection clientLock_;
  std::vector<std::unique_ptr<Client>> clients_;
};

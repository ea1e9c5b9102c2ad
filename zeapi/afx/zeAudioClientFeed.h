#pragma once
// What an audio input device is to the mixer clients it feeds: it registers each one (the client
// gets a queue of its own, which the device fills with every block it captures) and takes back the
// ones released, freeing their queues and deleting them. The devices themselves live above the
// audio engine, which knows them only by this face.
#include <string>

class zeAudioClient;
class zeBufferQueue;

class zeAudioClientFeed {
 public:
  // 0; the client's input device becomes this one.
  virtual int AddAudioClient(zeAudioClient* client) = 0;
  // Frees the client's queue and deletes the client, registered or not.
  virtual void RemoveAudioClient(zeAudioClient* client) = 0;
  // The queue of the client at that registration index; null outside them.
  virtual zeBufferQueue* GetClientQueue(int index) = 0;
  // The queue made for that client; null when it is not registered.
  virtual zeBufferQueue* GetClientQueue(const zeAudioClient* client) = 0;
  // The device's identity and its channels, which an audio object made from it takes.
  virtual std::string FeedUUID() const = 0;
  virtual std::string FeedName() const = 0;
  virtual int FeedChannelCount() const = 0;

 protected:
  ~zeAudioClientFeed() = default;
};

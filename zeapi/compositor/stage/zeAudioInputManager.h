#pragma once
// The audio-input manager: the book of audio inputs (zeAudioInputs) with its behaviour. A mode change
// ramps the input's audio object over the input-mode transition time; once a frame, auto-off turns
// an input down while its source video covers the screen and auto-on turns it up while the video
// of a listed video input is on air, then the input's audio object renders.
#include <functional>
#include <optional>

#include "zeapi/compositor/stage/zeAudioInputs.h"

class zeAudioObj;

// What the compositor knows of an auto-off source object.
class zeAudioInputSources {
 public:
  virtual ~zeAudioInputSources() = default;
  // False when the object is no longer tracked.
  virtual bool IsPlaced(zeTexObj* object) = 0;
  // The object's video transition multiplier plus that of the foreground object it replaces while
  // their transition runs; none when the object is no longer tracked.
  virtual std::optional<double> Coverage(zeTexObj* object) = 0;
};

class zeAudioInputManager : public zeAudioInputs {
 public:
  // Receives the audio object of a removed input (still in its renderer's first slot).
  using ObjectRelease = std::function<void(zeInputRenderer* renderer, zeAudioObj* object)>;

  explicit zeAudioInputManager(zeAudioInputSources* sources) : m_Sources(sources) {}

  void SetObjectRelease(ObjectRelease release) { m_Release = std::move(release); }
  void Remove(zeInputRenderer* renderer) override;
  void UpdateObject(zeInputRenderer* renderer, const _audioChannelInfo* channels, int count, double level,
                    int mode, bool foregroundVideoActive, double time) override;
  void Update(double time, int frame, zeInputRenderer* const* videoInputs, int count) override;

 private:
  void UpdateAutoOff(Entry& entry, zeAudioObj& object, double time);
  static void UpdateAutoOn(const Entry& entry, zeAudioObj& object, double time,
                           zeInputRenderer* const* videoInputs, int count);

  zeAudioInputSources* m_Sources;
  ObjectRelease m_Release;
};

#pragma once
// The live inputs' audio as the compositor registers it: one entry per registered input renderer
// (at most 64; a renderer added twice has two), each with its behaviour mode, a first-update mark
// and the auto-off source object or auto-on video inputs that decide when its audio is mixed in. The
// update of an input and the frame pass are the audio-input manager's (zeAudioInputManager); by
// itself the book keeps the mode.
#include <cstddef>
#include <mutex>
#include <vector>

class zeBaseInput;
class zeInputRenderer;
class zeTexObj;
struct _audioChannelInfo;

class zeAudioInputs {
 public:
  static constexpr size_t kMaxEntries = 64;

  virtual ~zeAudioInputs() = default;

  struct Entry {
    zeInputRenderer* renderer = nullptr;
    int mode = 0;
    bool firstUpdate = true;  // the first update applies the mode without a transition
    zeTexObj* autoOffSource = nullptr;
    // Becomes the source once the compositor has placed it on a layer.
    zeTexObj* pendingAutoOffSource = nullptr;
    // Video-input slot numbers (0 to 63), not layers.
    std::vector<int> autoOnInputs;
  };

  // False (and nothing added) when all entries are taken.
  bool Add(zeInputRenderer* renderer);
  // Detaches the renderer from its audio input, then drops its first entry (none: only the detach).
  virtual void Remove(zeInputRenderer* renderer);
  // Detaches every registered renderer whose audio comes from the device.
  void DetachDevice(zeBaseInput* device);
  // Auto-off and auto-on exclude each other; a renderer that is not registered is ignored.
  void EnableAutoOff(zeInputRenderer* renderer, zeTexObj* source);
  void DisableAutoOff(zeInputRenderer* renderer);
  void EnableAutoOn(zeInputRenderer* renderer, const int* videoInputs, int count);
  void DisableAutoOn(zeInputRenderer* renderer);
  // Clears every reference to an object about to be released.
  void Forget(const zeTexObj* object);
  // An input's channels, level and behaviour mode at render time `time`; a renderer that is not
  // registered is ignored.
  virtual void UpdateObject(zeInputRenderer* renderer, const _audioChannelInfo* channels, int count,
                            double level, int mode, bool foregroundVideoActive, double time);
  // Once per frame on the render thread, with the video-input slots held: auto-on and auto-off.
  virtual void Update(double /*time*/, int /*frame*/, zeInputRenderer* const* /*videoInputs*/,
                      int /*count*/) {}

  size_t Count() const;
  // A copy of the renderer's first entry; false when it has none.
  bool Find(const zeInputRenderer* renderer, Entry* out) const;

  void SetTransitionDuration(double seconds) { m_TransitionDuration = seconds; }
  double TransitionDuration() const { return m_TransitionDuration; }

 protected:
  Entry* FindLocked(const zeInputRenderer* renderer);
  const Entry* FindLocked(const zeInputRenderer* renderer) const;

  mutable std::mutex m_Lock;
  std::vector<Entry> m_Entries;
  double m_TransitionDuration = 0.0;
};

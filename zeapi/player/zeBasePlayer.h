#pragma once
// The common base of the engine's players: a texture object whose picture and sound follow a
// playback clock. It adds the player operations (defaults that do nothing), the player's copies of
// its playback and end behaviour, the published playback position, sound fades at both ends of the
// in-out range and the transport status published each frame.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/player/zePlayerAudio.h"
#include "zeapi/public/zePlayerRecords.h"
#include "zeapi/texobj/zeTexObj.h"

class zeBasePlayer : public zeTexObj {
 public:
  explicit zeBasePlayer(zeGfxDevice* device);
  ~zeBasePlayer() override;

  // Texture-object operations the base answers.
  double CalculateAudioLevel(double time) override;
  double GetPlaybackPosition() override { return playbackPosition.load(); }
  double GetPlaybackDuration() const override { return 0.0; }
  void OnTransitionIn() override;

  // The player operations, in slot order.
  virtual int Open(const std::string& path) { (void)path; return 0; }
  int TogglePlayback();
  virtual int Play() { return 0; }
  virtual int Pause() { return 0; }
  virtual int Stop() { return 0; }
  virtual int Seek(double seconds, bool exact) { (void)seconds, (void)exact; return 0; }
  virtual int BeginScrub(double) { return 0; }
  virtual int EndScrub(double) { return 0; }
  virtual int ReservedA() { return 0; }
  virtual int SetPlaybackBehavior(const _playbackBehaviorProps* record);
  virtual int SetEndBehavior(const _endBehaviorProps* record);
  virtual int ReservedB() { return 0; }
  virtual int ReservedC() { return 0; }
  virtual int SeekToFrame(int64_t) { return 0; }
  virtual int StepByCount(int) { return 0; }
  virtual int StepForward() { return 0; }
  virtual int StepBackward() { return 0; }
  virtual int IsPlaying() { return 0; }
  virtual float GetFrameRate() { return 30.0f; }
  virtual bool WaitUntilReady() { return true; }
  virtual float GetPlayRate() { return 1.0f; }
  virtual void SetPlayRate(float) {}
  virtual int SetClockOffset(double) { return 0; }
  virtual double GetClockOffset() { return 0.0; }
  virtual void ReservedD() {}
  virtual void SeekToTime(double) {}
  virtual int IsPlayingNoLock() { return 0; }
  virtual void UpdatePlayback();

  _playbackBehaviorProps GetPlaybackBehavior() const;
  _endBehaviorProps GetEndBehavior() const;
  // The loop mode, read by the workers while the caller may change it.
  int LoopBehavior() const;
  void SetAudioFade(double fadeIn, double fadeOut);
  double GetAudioFadeIn();
  double GetAudioFadeOut();
  double GetAudioFadeFactor(double seconds);
  bool IsScrubbing() const { return (scrubbing.load() & 1) != 0; }
  void UpdatePlaybackPosition();
  void PublishTransportStatus();
  void RefreshStatusLevels();
  void ReadPeakLevels(double* levels64);
  void ReadRMSLevels(double* levels64);
  void SetAudioPlayerMode(int mode) { audioPlayerMode = mode; }
  const _transportStatus& TransportStatus() const { return transportStatus; }
  const std::string& GetCodecName() const { return codecName; }

  // For a process that exits with players running: ends every listed player's workers and closes its
  // decoders (FFmpeg's threads belong to them), waiting no later than the deadline. Nothing of a
  // player may run once the process's statics begin to go.
  static void StopAllForExit(std::chrono::steady_clock::time_point deadline);

  int loopIteration = 0;
  _playbackBehaviorProps playbackBehavior;
  _endBehaviorProps endBehavior;
  void* audioPlayerData = nullptr;
  int audioPlayerMode = 0;
  bool streamInfoRead = false;
  std::atomic<bool> endReached{false};
  std::atomic<double> playbackPosition{0.0};
  double audioFadeIn = 0.0;
  double audioFadeOut = 0.0;
  std::atomic<uint8_t> scrubbing{0};
  std::atomic<double> seekTarget{0.0};
  std::string codecName;

 protected:
  // The current time of the object's clock (the texture object's `position`).
  std::atomic<double> position{0.0};
  // Guards the in and out points, the fades and both behaviours.
  mutable zeCriticalSection inOutLock;
  std::unique_ptr<zePlayerAudioClient> audioClient;
  _transportStatus transportStatus;

  // The routing the facade gives the audio object (when it changed) and the level at the playback
  // position, handed to the player's mixer input: on every update, and when play starts (an object
  // shown outside the layers gets no frames).
  void ApplyAudioRouting();

  // A player with threads is listed from their start until its own destructor begins; the most
  // derived destructor unlists it first, so the exit stop never meets a half-destroyed player.
  void ListLive();
  void UnlistLive();
  // The exit stop of one player; it runs on a thread of its own, with the list held.
  virtual void StopForExit() {}

 private:
  double FadeFactorLocked(double p);

  std::mutex routingLock;
  uint64_t routingSerial = 0;
};

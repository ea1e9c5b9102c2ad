#include "zeapi/player/zeBasePlayer.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "zeapi/base/zeEventManager.h"
#include "zeapi/base/zeThread.h"

namespace {

// Never destroyed: the exit stop may still run on its own thread while the statics go.
struct LivePlayerList {
  std::mutex mutex;
  std::unordered_set<zeBasePlayer*> players;
};
LivePlayerList& LivePlayers() {
  static auto* list = new LivePlayerList;
  return *list;
}

}  // namespace

zeBasePlayer::zeBasePlayer(zeGfxDevice* device) : zeTexObj(device) { SetChannelCount(0); }

zeBasePlayer::~zeBasePlayer() = default;

void zeBasePlayer::ListLive() {
  std::lock_guard lock(LivePlayers().mutex);
  LivePlayers().players.insert(this);
}

void zeBasePlayer::UnlistLive() {
  std::lock_guard lock(LivePlayers().mutex);
  LivePlayers().players.erase(this);
}

// The list stays held until the stops end or the deadline passes, so no player goes meanwhile.
void zeBasePlayer::StopAllForExit(std::chrono::steady_clock::time_point deadline) {
  LivePlayerList& live = LivePlayers();
  std::lock_guard lock(live.mutex);
  if (live.players.empty()) return;
  ze::RunUntil(
      [players = std::vector<zeBasePlayer*>(live.players.begin(), live.players.end())] {
        for (zeBasePlayer* player : players) player->StopForExit();
      },
      deadline);
}

int zeBasePlayer::TogglePlayback() {
  if (IsPlaying() != 0) {
    Pause();
  } else {
    Play();
  }
  return 0;
}

int zeBasePlayer::SetPlaybackBehavior(const _playbackBehaviorProps* record) {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  if (record) playbackBehavior = *record;
  return 0;
}

int zeBasePlayer::SetEndBehavior(const _endBehaviorProps* record) {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  if (record) endBehavior = *record;
  return 0;
}

_playbackBehaviorProps zeBasePlayer::GetPlaybackBehavior() const {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  return playbackBehavior;
}

_endBehaviorProps zeBasePlayer::GetEndBehavior() const {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  return endBehavior;
}

int zeBasePlayer::LoopBehavior() const {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  return playbackBehavior.behavior;
}

void zeBasePlayer::UpdatePlayback() { UpdateAudioLevel(GetPlaybackPosition()); }

void zeBasePlayer::ApplyAudioRouting() {
  std::lock_guard<std::mutex> guard(routingLock);
  if (!audioClient) return;
  const uint64_t serial = ChannelInfoSerial();
  if (serial != routingSerial) {
    routingSerial = serial;
    const std::vector<_audioChannelInfo> routing = CopyChannelInfo();
    audioClient->SetChannelInfo(routing.data(), static_cast<int>(routing.size()));
  }
  audioClient->SetLevel(CalculateAudioLevel(GetPlaybackPosition()));
}

void zeBasePlayer::OnTransitionIn() {
  if (triggerProps.autoPlay) Play();
}

void zeBasePlayer::SetAudioFade(double fadeIn, double fadeOut) {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  audioFadeIn = fadeIn;
  audioFadeOut = fadeOut;
}

double zeBasePlayer::GetAudioFadeIn() {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  return audioFadeIn;
}

double zeBasePlayer::GetAudioFadeOut() {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  return audioFadeOut;
}

// In the looping modes 2 and 3 the published position runs on across passes, so the fades measure
// the whole run (fade-in at its start, fade-out at the end of GetPlaybackDuration); measured per
// pass, every pass after the first would be silent.
double zeBasePlayer::FadeFactorLocked(double p) {
  const bool wholeRun = playbackBehavior.behavior == 2 || playbackBehavior.behavior == 3;
  const double length = wholeRun ? GetPlaybackDuration() : outPoint.load() - inPoint.load();
  if (p < 0.0) return audioFadeIn > 0.0 ? 0.0 : 1.0;
  if (p >= length) return audioFadeOut > 0.0 ? 0.0 : 1.0;
  if (p < audioFadeIn) return audioFadeIn > 0.0 ? p / audioFadeIn : 1.0;
  if (audioFadeOut > 0.0 && p > length - audioFadeOut) return 1.0 - (p - (length - audioFadeOut)) / audioFadeOut;
  return 1.0;
}

double zeBasePlayer::GetAudioFadeFactor(double seconds) {
  std::lock_guard<zeCriticalSection> guard(inOutLock);
  return FadeFactorLocked(seconds);
}

double zeBasePlayer::CalculateAudioLevel(double time) {
  const double level = zeAudioObj::CalculateAudioLevel(time);
  return level * GetAudioFadeFactor(GetPlaybackPosition());
}

void zeBasePlayer::UpdatePlaybackPosition() {
  double p = (scrubbing.load() & 1) ? seekTarget.load() : position.load();
  p -= inPoint.load();
  const int mode = LoopBehavior();
  if (mode == 2 || mode == 3)
    p += (outPoint.load() - inPoint.load()) * loopIteration;
  playbackPosition.store(p);
}

void zeBasePlayer::RefreshStatusLevels() {
  for (int i = 0; i < 64; ++i) transportStatus.peakLevels[i] = transportStatus.rmsLevels[i] = -100.0;
  if (audioClient) {
    audioClient->GetPeakLevels(transportStatus.peakLevels);
    audioClient->GetRMSLevels(transportStatus.rmsLevels);
  }
}

void zeBasePlayer::ReadPeakLevels(double* levels64) {
  if (audioClient) audioClient->GetPeakLevels(levels64);
}

void zeBasePlayer::ReadRMSLevels(double* levels64) {
  if (audioClient) audioClient->GetRMSLevels(levels64);
}

void zeBasePlayer::PublishTransportStatus() {
  const double pos = GetPlaybackPosition();
  const double duration = GetPlaybackDuration();
  const double rate = GetPlayRate();
  const double fps = GetFrameRate();
  const int playing = IsPlayingNoLock();
  const int scrub = scrubbing.load() & 1;
  const int channels = GetAudioChannelCount();
  const double remaining = duration - pos > 0.0 ? duration - pos : 0.0;
  _transportStatus& s = transportStatus;
  bool changed = false;
  bool levels = false;
  auto set = [&changed](auto& field, auto value) {
    if (field != value) {
      field = value;
      changed = true;
    }
  };
  if (s.position != pos || s.remaining != remaining || s.channelCount != channels) levels = true;
  set(s.position, pos);
  set(s.remaining, remaining);
  set(s.playRate, rate);
  set(s.frameRate, fps);
  set(s.playing, playing);
  set(s.scrubbing, scrub);
  set(s.channelCount, channels);
  set(s.loopIteration, loopIteration);
  if (levels) RefreshStatusLevels();
  if (changed) ProcessEvent(zeBaseEvent::kTransportStatus, 0, &transportStatus);
}

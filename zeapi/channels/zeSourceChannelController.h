#pragma once
// Numbered source channels of one compositor: per channel the current source object and the
// targets it renders into, one per distinct size that fills asked for. Callers switch sources from
// any thread; the compositor's render thread drives the sources and reads the targets. One
// recursive lock guards it all, so a frame's pass never sees the lists change.
#include <memory>
#include <mutex>
#include <vector>

#include "zeapi/compositor/types/zeSourceChannelDriver.h"
#include "zeapi/gfx/fx/zeTargetTypes.h"

class zeGfxDevice;
class zeRenderTexture;
class zeTexObj;
class zeTexObjRenderer;
class zeTexture;

class zeSourceChannelFill;

// Its sources belong to it once set: they go to the compositor's collector when they leave, when
// this object goes (it then also stops being driven) or when the compositor goes first.
class zeSourceChannelController : public zeSourceChannelDriver {
 public:
  explicit zeSourceChannelController(zeTexObjRenderer* renderer);
  ~zeSourceChannelController() override;
  zeSourceChannelController(const zeSourceChannelController&) = delete;
  zeSourceChannelController& operator=(const zeSourceChannelController&) = delete;

  // The channel's target of that size, made (and given to the channel's source) when none matches;
  // empty for a negative channel.
  std::shared_ptr<_targetTexture> GetTargetTexture(int channel, float width, float height);
  // False (the source not taken) for a negative channel, no source, or no compositor.
  bool SetSource(int channel, zeTexObj* source);
  // The source plays its out transition and stays in the channel.
  void ClearSource(int channel);
  void ClearAllSources();
  // The target's picture, or the compositor's blank texture when the channel has no source.
  zeTexture* GetChannelTexture(int channel, std::shared_ptr<_targetTexture> target);

  void RenderSetupAll(double time, long frame) override;
  void PreRenderAll(double time, long frame) override;
  void FlattenAll(double time, float value, long frame) override;
  void RenderForTargetsAll(double time, long frame, bool first) override;
  void CompositorClosing() override;

  int ChannelCount();
  int TargetCount(int channel);
  zeTexObj* Source(int channel);

 private:
  friend class zeSourceChannelFill;
  // Guards the links between controllers and fills, which may go in either order.
  static std::mutex& LinkLock();
  void Grow(int channel);
  // Every source and the partners they draw, to the collector.
  void CollectAll();
  // `own`: the source gets render targets of its own of the channel's sizes.
  void UpdateSourceTargets(zeTexObj* source, int channel, bool own = false);
  std::shared_ptr<zeRenderTexture> MakeRenderTarget(int width, int height);
  // The out transition of the new source's in transition, as the facade clones one.
  static void GiveOutTransition(zeTexObj* old, zeTexObj* source);
  // Sources leaving without a partner to draw them: driven until their out transition ends, then
  // collected.
  void Retire(zeTexObj* source, int channel);
  void CollectFinished();
  template <typename Step>
  void ForEachSource(Step step);

  std::recursive_mutex lock_;
  zeGfxDevice* device_ = nullptr;
  zeTexObjRenderer* renderer_ = nullptr;
  std::vector<std::vector<std::shared_ptr<_targetTexture>>> channelTargets_;
  std::vector<zeTexObj*> channelSources_;
  struct Leaving {
    zeTexObj* source;
    int channel;
  };
  std::vector<Leaving> leaving_;
  std::vector<zeSourceChannelFill*> fills_;  // under LinkLock()
};

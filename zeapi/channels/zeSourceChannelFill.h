#pragma once
// A scene object showing one source channel at its own size: its picture is the channel target it
// asked for, looked up again every frame. On a layer the compositor never calls Render, so the
// per-frame look-up is in PreRender too (where the picture goes through the object's effects).
#include <atomic>
#include <memory>

#include "zeapi/texobj/zeTexObj.h"

class zeSourceChannelController;

class zeSourceChannelFill : public zeTexObj {
 public:
  explicit zeSourceChannelFill(zeGfxDevice* device);
  ~zeSourceChannelFill() override;

  using zeTexObj::Create;
  void Create(int channel, zeSourceChannelController* controller, int x, int y, int width, int height,
              float rotation, zeTexScaleMode mode);
  void PreRender(double time, long frame) override;
  void Render(double time, long frame) override;

  int Channel() const { return channel_; }
  const std::shared_ptr<_targetTexture>& Target() const { return target_; }

 private:
  friend class zeSourceChannelController;
  void Link(zeSourceChannelController* controller);
  // Cleared by the controller when it goes first.
  std::atomic<zeSourceChannelController*> controller_{nullptr};
  int channel_ = 0;
  std::shared_ptr<_targetTexture> target_;
};

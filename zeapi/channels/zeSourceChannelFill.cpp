#include "zeapi/channels/zeSourceChannelFill.h"

#include "zeapi/channels/zeSourceChannelController.h"

zeSourceChannelFill::zeSourceChannelFill(zeGfxDevice* device) : zeTexObj(device) {}

zeSourceChannelFill::~zeSourceChannelFill() { target_.reset(); }

void zeSourceChannelFill::Create(int channelNumber, zeSourceChannelController* owner, int x, int y, int w,
                                 int h, float rot, zeTexScaleMode mode) {
  controller_ = owner;
  channel_ = channelNumber;
  zeTexObj::Create(x, y, w, h, rot, mode);
  target_.reset();
  if (controller_)
    target_ = controller_->GetTargetTexture(channel_, static_cast<float>(w), static_cast<float>(h));
}

void zeSourceChannelFill::PreRender(double time, long frame) {
  if (controller_) baseTexture = controller_->GetChannelTexture(channel_, target_);
  zeTexObj::PreRender(time, frame);
}

void zeSourceChannelFill::Render(double time, long frame) {
  if (controller_) currentTexture = controller_->GetChannelTexture(channel_, target_);
  zeTexObj::Render(time, frame);
}

#include "zeapi/channels/zeSourceChannelFill.h"

#include <algorithm>
#include <mutex>

#include "zeapi/channels/zeSourceChannelController.h"

zeSourceChannelFill::zeSourceChannelFill(zeGfxDevice* device) : zeTexObj(device) {}

zeSourceChannelFill::~zeSourceChannelFill() {
  Link(nullptr);
  target_.reset();
}

void zeSourceChannelFill::Link(zeSourceChannelController* controller) {
  std::lock_guard links(zeSourceChannelController::LinkLock());
  if (zeSourceChannelController* before = controller_.load()) std::erase(before->fills_, this);
  controller_ = controller;
  if (controller) controller->fills_.push_back(this);
}

void zeSourceChannelFill::Create(int channelNumber, zeSourceChannelController* owner, int x, int y, int w,
                                 int h, float rot, zeTexScaleMode mode) {
  Link(owner);
  channel_ = channelNumber;
  zeTexObj::Create(x, y, w, h, rot, mode);
  target_.reset();
  if (owner) target_ = owner->GetTargetTexture(channel_, static_cast<float>(w), static_cast<float>(h));
}

// Without its controller (gone first) the fill shows nothing rather than the last picture.
void zeSourceChannelFill::PreRender(double time, long frame) {
  zeSourceChannelController* controller = controller_.load();
  baseTexture = controller ? controller->GetChannelTexture(channel_, target_) : blankTexture;
  zeTexObj::PreRender(time, frame);
}

void zeSourceChannelFill::Render(double time, long frame) {
  zeSourceChannelController* controller = controller_.load();
  currentTexture = controller ? controller->GetChannelTexture(channel_, target_) : blankTexture;
  zeTexObj::Render(time, frame);
}

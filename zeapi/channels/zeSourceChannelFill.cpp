#include "zeapi/channels/zeSourceChannelFill.h"

#include "zeapi/channels/zeSourceChannelController.h"

zeSourceChannelFill::zeSourceChannelFill(zeGfxDevice* device) : zeTexObj(device) {}

zeSourceChannelFill::~zeSourceChannelFill() { target.reset(); }

void zeSourceChannelFill::Create(int channelNumber, zeSourceChannelController* owner, int x, int y, int w,
                                 int h, float rot, zeTexScaleMode mode) {
  controller = owner;
  channel = channelNumber;
  zeTexObj::Create(x, y, w, h, rot, mode);
  target.reset();
  if (controller)
    target = controller->GetTargetTexture(channel, static_cast<float>(w), static_cast<float>(h));
}

void zeSourceChannelFill::Render(double time, long frame) {
  if (controller) currentTexture = controller->GetChannelTexture(channel, target);
  zeTexObj::Render(time, frame);
}

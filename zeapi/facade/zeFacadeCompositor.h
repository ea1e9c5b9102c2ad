#pragma once
// The compositor as the facade owns it: what the facade's objects and outputs need of it.
#include <atomic>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"

namespace zefacade {
// The compositor's record of a public target: the fields the layer targets read, and a private
// copy of the picture when one is given.
_targetProps ToTargetProps(const zeTarget& target);
// Runs the transport codes of a layer command on a media or audio player; false for any other object.
bool RunPlayerCommand(zeTexObj* object, const zeTexObjRenderer::ControlCommand::Entry& command);
}  // namespace zefacade

class zeBHRender::Compositor : public zeTexObjRenderer {
 public:
  using zeTexObjRenderer::zeTexObjRenderer;

  // Takes a triggered object back out of the queues before a frame puts it on its layer.
  bool RemovePendingObject(zeTexObj* object) { return TakeBackPendingObject(object); }
};

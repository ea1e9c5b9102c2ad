#pragma once
// What the compositor's target pass calls on the source-channel controller each frame. The
// controller sits above the compositor (it asks it for the render time, the blank texture and the
// collector), so the compositor knows it only through this face.
class zeSourceChannelDriver {
 public:
  virtual ~zeSourceChannelDriver() = default;
  virtual void RenderSetupAll(double time, long frame) = 0;
  virtual void PreRenderAll(double time, long frame) = 0;
  virtual void FlattenAll(double time, float value, long frame) = 0;
  virtual void RenderForTargetsAll(double time, long frame, bool first) = 0;
  // The compositor is going: its collector and device still exist, with the device's context
  // current; after this call the compositor is never reached again.
  virtual void CompositorClosing() {}
};

#pragma once
// What a scene object's draw needs of whoever draws it: whether a target is cleared before a pass
// draws into it, the output program of a display for one of its fans, and the draw of a fan. The
// mixer hands its own in for the layers; an object drawn outside them (a thumbnail, a source
// channel's picture) is drawn through zeDirectDrawer. The object's owner keeps only the library.
struct _targetProps;
struct targetFan;
class zeTexture;

class zeTexObjDrawer {
 public:
  virtual ~zeTexObjDrawer() = default;
  // Whether a target texture is cleared before a transition pass draws into it.
  virtual bool ShouldClearTarget(int layer, const _targetProps& target) = 0;
  // Binds the output program of the row's display for the fan; whether the fan is to be drawn.
  virtual bool SetTargetShader(targetFan* fan, int row, int textureFlag, int blendMode) = 0;
  // Draws one of an object's target fans showing `texture` (bound on unit 0 for it): through
  // SetTargetShader here; a drawer may hold it back and draw it with others.
  virtual void DrawTargetFan(targetFan* fan, int row, int textureFlag, int blendMode, zeTexture* texture);
};

// The drawer of objects drawn without a mixer: every target is cleared before its pass, and no
// display program is bound, so no fan is drawn into a display.
class zeDirectDrawer final : public zeTexObjDrawer {
 public:
  bool ShouldClearTarget(int, const _targetProps&) override { return true; }
  bool SetTargetShader(targetFan*, int, int, int) override { return false; }
  // One for everyone: it holds nothing.
  static zeDirectDrawer& Instance();
};

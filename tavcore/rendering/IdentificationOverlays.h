#pragma once
// Pictures over the outputs while the operator sets them up, drawn by the 2D renderer into
// externally rendered engine objects: a screen's name with its outputs, or a caption over each
// layer that the live look enables.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/rendering/LayerKinds.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "zeapi/public/zeFXTypes.h"

class IBHRender;
class zeTexObj;

namespace rendering {

// A caption is a format text given no arguments: a conversion in it is reported, and the text is
// used as far as it formats.
std::string FormatCaption(const std::string& text);

// The cross-fade looks use when their captions come and go; none for a duration of 0.
std::optional<zeTransition> LookFade(double duration);

class IdentificationOverlay {
 public:
  using Outputs = std::function<bool(const TavScreenInfo&, const OutputFunction&)>;
  explicit IdentificationOverlay(IBHRender* engine) : engine_(engine) {}

  // False without the 2D renderer or an engine object: there is nothing to show.
  bool Create(const TavScreenInfo& screen, const Outputs& outputs);
  void Show(int32_t slot, int32_t layer);
  void Hide();

 private:
  IBHRender* engine_;
  zeTexObj* object_ = nullptr;
  int32_t slot_ = -1;
  int32_t layer_ = -1;
};

class LayerIdentificationOverlay {
 public:
  explicit LayerIdentificationOverlay(IBHRender* engine) : engine_(engine) {}

  // False for a kind without a caption, or without the 2D renderer or an engine object.
  bool Create(TavLayerIndex kind, const TavUUID& screen, int32_t width, int32_t height);
  void Show(int32_t slot, int32_t layer, double duration);
  void Hide(double duration);

  TavLayerIndex Kind() const { return kind_; }
  const TavUUID& Screen() const { return screen_; }
  // The caption of a kind, formatted as a text without arguments; empty for a kind without one.
  static std::optional<std::string> Caption(TavLayerIndex kind);

 private:
  IBHRender* engine_;
  zeTexObj* object_ = nullptr;
  int32_t slot_ = -1;
  int32_t layer_ = -1;
  TavLayerIndex kind_ = TavLayerIndexLiveVideo;
  TavUUID screen_{};
};

}  // namespace rendering

#pragma once
// The indexed colour table of an RTF document. The reader fills it in order from the colour
// table and then overwrites the same entries from Cocoa's expanded colour table; the writer
// reserves entry 0 for the default colour and appends colours as the body names them.
#include <cstdint>
#include <optional>
#include <vector>

#include "tavcore/text/base/Color.h"

namespace bhtext::rtf {

class ColorList {
 public:
  void Clear();
  int32_t Size() const { return static_cast<int32_t>(entries_.size()); }
  void ResetPosition() { position_ = 0; }
  int32_t AddEmpty();
  void AddRGBA(float red, float green, float blue, float alpha);
  void AddGray(float gray, float alpha) { AddRGBA(gray, gray, gray, alpha); }
  void AddCMYK(float cyan, float magenta, float yellow, float black, float alpha);
  // The index of a colour within 1e-6 in every component, appending it when there is none.
  int32_t IndexOf(const Color& color);
  // The colour at `index`, or transparent (fallback true) or opaque black when there is none.
  Color Get(int32_t index, bool transparentFallback) const;
  int32_t Position() const { return position_; }

 private:
  int32_t position_ = 0;
  std::vector<std::optional<Color>> entries_;
};

}  // namespace bhtext::rtf

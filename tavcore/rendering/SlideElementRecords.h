#pragma once
// A slide element's image or video fill as the engine's video element record: where the picture is
// drawn inside the element (always handed over as a custom rectangle), playback and audio.
#include <cstdint>

#include "zeapi/public/zeFacadeTypes.h"

namespace bh::data {
class Media;
class Media_DrawingProperties;
class Slide_Element;
}  // namespace bh::data

namespace rendering {

class RenderEngineController;

// Scale modes of the engine: 0 fit, 1 fill, 2 custom, 3 stretch, 4 fit over a blurred copy.
// `rect` is x, y, width, height relative to the element; `flips` bit 1 vertical, bit 2 horizontal.
void FitCustomRect(float (&rect)[4], float& rotation, int32_t& scaleMode, int32_t alignment, int32_t flips,
                   float nativeRotation, const float (&crop)[4], float elementWidth, float elementHeight,
                   float mediaWidth, float mediaHeight);
void VideoElementPictureFromDrawing(zeSlideVideoElement& record, const bh::data::Slide_Element& element,
                                    const bh::data::Media_DrawingProperties& drawing, float mediaWidth = 0,
                                    float mediaHeight = 0);
void VideoElementFromMediaFill(zeSlideVideoElement& record, const bh::data::Slide_Element& element,
                               const bh::data::Media& media, const RenderEngineController* controller);

}  // namespace rendering

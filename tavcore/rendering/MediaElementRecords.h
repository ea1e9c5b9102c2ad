#pragma once
// Image and video fills of slide elements as the engine's element records: the media is always
// handed over in a custom rectangle relative to the element, worked out here from the document's
// scale behaviour, alignment, flips, crop and natural size.
#include <cstdint>
#include <string>
#include <vector>

#include "url.pb.h"
#include "zeapi/public/zeFacadeTypes.h"

namespace bh::data {
class Graphics_Rect;
class Graphics_Size;
class Media;
class Media_DrawingProperties;
class Slide_Element;
}  // namespace bh::data

namespace rendering {

class RenderEngineController;

// Everything the engine needs to make a media element, in one bundle.
struct MediaElementRecords {
  zeSlideVideoElement video;
  zeSlideElement outline;
  std::vector<zeEffect> effects;
  bh::data::URL url;
  std::string text;
  float naturalSize[2] = {};
};

// x, y, width, height; an absent message reads as zero.
void RectFromProto(float (&out)[4], const bh::data::Graphics_Rect& rect);
void SizeFromProto(float (&out)[2], const bh::data::Graphics_Size& size);

// The rectangle (x, y, width, height) and rotation the media is drawn in inside an element of
// `element` size, for scale modes 0 fit, 1 fill, 3 stretch and 4 fit over a blurred copy; the mode
// becomes 2 (custom). Fit and fill need a media size; mode 2 is reported and left alone. `flips`:
// bit 1 mirrors across, bit 0 up and down. `crop` holds edges (left, top, right, bottom).
void FitCustomRect(float (&rect)[4], float& rotation, int32_t& scaleMode, int32_t alignment, int32_t flips,
                   float nativeRotation, const float (&crop)[4], const float (&element)[2], const float (&media)[2]);

// The header and picture fields from a drawing; `mediaSize` replaces the drawing's natural size
// when both its values are above 0.
void VideoElementPictureFromDrawing(zeSlideVideoElement& record, const bh::data::Slide_Element& element,
                                    const bh::data::Media_DrawingProperties& drawing, const float (&mediaSize)[2]);
// An image or video fill: picture, playback and sound fields; `mappedChannels` is the engine's
// output channel count the sound is routed to.
void VideoElementFromMediaFill(zeSlideVideoElement& record, const bh::data::Slide_Element& element,
                               const bh::data::Media& media, int32_t mappedChannels);
void MakeMediaElementRecords(MediaElementRecords& out, const bh::data::Media& media,
                             const bh::data::Slide_Element& element, int32_t mappedChannels);
// A live video fill: the picture fields at the input's size and the routing of its sound from the
// host's video input list. False, with only `inputIndex` set, for an input the list does not hold.
bool LiveVideoElementFromMedia(zeSlideLiveVideoElement& record, const bh::data::Slide_Element& element,
                               const bh::data::Media& media, RenderEngineController& controller);
// The ticker fields of a scrolling text element; the others keep what the caller put there.
void TickerPropsFromElement(zeTickerProperties& ticker, const bh::data::Slide_Element& element);

}  // namespace rendering

#include "zeapi/public/zeRenderRecords.h"

#include <cstring>

#include "zeapi/public/zeFacadeTypes.h"

const int32_t kLayerIndexInspector = -2;

zeNDIFinderSettings::zeNDIFinderSettings() : showLocalSources(true), groups(nullptr), extraIPs(nullptr) {}

zeRenderCreateOptions::zeRenderCreateOptions()
    : installPath(""), renderAPI(0), blendGroups(true), directInputIndexing(false), advancedStatsMask(0), reserved(0) {}

_prerollImageProps::_prerollImageProps() : pixels(nullptr), width(0), height(0) {}

_prerollVideoProps::_prerollVideoProps()
    : playRate(1.0f), inPoint(0), outPoint(0), fadeInDuration(0), fadeOutDuration(0), inspector(false),
      nativeRotation(0), cropRect{}, hardwareDecoding(true), startPosition(0) {}

_prerollAudioProps::_prerollAudioProps()
    : playRate(1.0f), inPoint(0), outPoint(0), fadeInDuration(0), fadeOutDuration(0), inspector(false), audioMode(0),
      startPosition(0) {}

_prerollLiveVideoProps::_prerollLiveVideoProps()
    : reserved(0), modeIndex(0), withAudio(false), scaleMode(0), useInspectorAudio(false), renderIndex(0),
      drivesAutoOn(false), alphaType(0) {}

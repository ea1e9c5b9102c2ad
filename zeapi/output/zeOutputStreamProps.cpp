#include "zeapi/output/zeOutputStreamProps.h"

// The destinations are left as they were: the core writes the ones it uses.
zeOutputStreamProps::zeOutputStreamProps()
    : destinationCount(0), videoBitRate(0), bufferSize(0), minBitRate(0), maxBitRate(0), audioBitRate(0),
      encoderType(4), width(0), height(0), frameRate(0), interlaced(false), keyframeInterval(0), segmentSize(0) {}

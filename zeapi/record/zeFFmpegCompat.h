#pragma once
// The few places where the encoder uses FFmpeg API newer than Debian's 5.1.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

inline void zeSetFrameDuration(AVFrame* frame, int64_t duration) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
  frame->duration = duration;
#else
  frame->pkt_duration = duration;
#endif
}

#include "zeapi/gfx/device/textureDesc.h"

#include <sstream>

#include "zeapi/gfx/zeMessage.h"

std::string textureDesc::Dump() const {
  std::ostringstream out;
  out << std::dec << "textureDesc: width " << width << " pitch " << pitch << " height " << height << " size " << size
      << " hasAlpha " << hasAlpha << " plane " << plane << " uploadFormat " << uploadFormat << " format " << format
      << " access " << access << " sampleMode " << sampleMode << " wrapMode " << wrapMode << " isYUV2 "
      << int(isYUV2) << " canCache " << int(canCache) << " originOffsetX " << originOffsetX << " isShared "
      << int(isShared) << " isSharedNoMutex " << int(isSharedNoMutex) << " base " << base << " buffer " << buffer;
  return out.str();
}

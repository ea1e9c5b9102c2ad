#pragma once
// UUID text ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", either case, optionally in braces) to the
// 16 bytes of a TavUUID, in text order.
#include <string_view>

#include "tavcore/host/TavCoreTypes.h"

namespace tav::host {

// False, with the UUID zeroed, when the text is not a UUID.
bool UuidFromText(std::string_view text, TavUUID& uuid);

}  // namespace tav::host

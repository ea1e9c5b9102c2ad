#pragma once
// What the network code tells the host. The host layer fills the record at creation, so that this
// folder never reaches up into the host's callback table; an empty function drops the notice.
#include <functional>

#include "tavcore/TavCoreTypes.h"

namespace bh::analytics {
class Event;
}
namespace bh::data {
class SendDataResponse;
}

namespace tav {

struct NetworkHostNotices {
  // The Resi event record, valid during the call only.
  std::function<void(void* event)> resi;
  std::function<void(TavImageRequest*)> imageRequest;
  std::function<void(const bh::data::SendDataResponse&)> sendDataResponse;
  std::function<void(const bh::analytics::Event&)> analytics;
};

}  // namespace tav

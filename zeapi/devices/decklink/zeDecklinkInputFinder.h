#pragma once
// The DeckLink finder of the video-input list: a descriptor (kind 2) for every card with a capture
// side and at least one display mode, made available as the card arrives (also when the discovery
// tells of it twice) and unavailable as it goes.
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/decklink/DeckLink.h"
#include "zeapi/input/zeInputFinder.h"

namespace Decklink {

class InputFinder : public IDeviceFinder {
 public:
  // Hears of the cards present now at once.
  explicit InputFinder(IInputFinder* finder);
  // Returns once the discovery can no longer call it.
  ~InputFinder() override;

  // Cards report themselves: nothing to look for.
  void Find() override {}
  void DeviceArrived(tavplatform::decklink::IDeckLink* device);
  void DeviceRemoved(tavplatform::decklink::IDeckLink* device);

  // Display name, replaced by the identifier when the card gives its attributes.
  static std::string Identifier(tavplatform::decklink::IDeckLink* device);

 private:
  zeBaseInput* MakeDescriptor(tavplatform::decklink::IDeckLink* device, const std::string& id);

  IInputFinder* finder_;
  // Replays and live changes may overlap.
  std::mutex mapLock_;
  std::unordered_map<tavplatform::decklink::IDeckLink*, zeBaseInput*> devices_;
  int token_ = 0;
};

}  // namespace Decklink

#include "zeapi/devices/decklink/zeDecklinkModule.h"

#include <memory>
#include <mutex>

#include "platform/decklink/DeckLink.h"
#include "zeapi/devices/decklink/zeDeckLinkInput.h"
#include "zeapi/devices/decklink/zeDecklinkInputFinder.h"
#include "zeapi/devices/decklink/zeDecklinkOutput.h"
#include "zeapi/output/zeOutputFinder.h"

namespace dl = tavplatform::decklink;

void zeDecklinkCardArrived(zeOutputFinder& finder, dl::IDeckLink* device) {
  if (zeBaseOutput* known = finder.GetDevice(zeDecklinkOutput::DeviceIdentifier(device))) {
    auto* card = dynamic_cast<zeDecklinkOutput*>(known);
    if (!finder.HasParent() || !card) return;
    card->SetDevice(device);
    finder.HardwareArrived(card, false);
    return;
  }
  auto output = std::make_unique<zeDecklinkOutput>();
  if (output->SetDevice(device) != 0) return;
  finder.HardwareArrived(output.release(), true);
}

void zeDecklinkCardLeft(zeOutputFinder& finder, dl::IDeckLink* device) {
  finder.HardwareLeft(finder.GetDevice(zeDecklinkOutput::DeviceIdentifier(device)));
}

void zeRegisterDecklinkModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    zeInputFinder::RegisterVideoFinder([](zeInputFinder& finder) -> std::unique_ptr<IDeviceFinder> {
      return std::make_unique<Decklink::InputFinder>(&finder);
    });
    zeInputFinder::RegisterDeviceMaker(
        kInputDeckLink,
        [](zeBaseInput&, const std::string& id, const zeInputFinder&) { return new zeDeckLinkInput(id); });
    zeOutputFinder::HardwareFamily cards;
    cards.follow = [](zeOutputFinder& finder) -> std::function<void()> {
      const int token = dl::Discovery::Instance().Subscribe([&finder](dl::IDeckLink* device, bool arrived) {
        arrived ? zeDecklinkCardArrived(finder, device) : zeDecklinkCardLeft(finder, device);
      });
      return [token] { dl::Discovery::Instance().Unsubscribe(token); };
    };
    zeOutputFinder::RegisterHardwareFamily(std::move(cards));
  });
}

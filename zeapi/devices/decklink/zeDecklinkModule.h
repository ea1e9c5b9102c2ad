#pragma once
// The DeckLink module's registration with the engine: its video-input finder with the input lists,
// its cards as a hardware family of the output finder (one SDI output per card, kept when the card
// goes and bound again when it comes back). Once per process; later calls do nothing.
class zeOutputFinder;

namespace tavplatform::decklink {
class IDeckLink;
}

void zeRegisterDecklinkModule();

// A card as the discovery reports it to one output finder.
void zeDecklinkCardArrived(zeOutputFinder& finder, tavplatform::decklink::IDeckLink* device);
void zeDecklinkCardLeft(zeOutputFinder& finder, tavplatform::decklink::IDeckLink* device);

// Source channels through the facade: the compositor's controller, when one is set, does the work.
#include <memory>

#include "zeapi/channels/zeSourceChannelController.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"

namespace {

zeSourceChannelController* Channels(zeTexObjRenderer* compositor) {
  return compositor ? dynamic_cast<zeSourceChannelController*>(compositor->GetSourceChannelController()) : nullptr;
}

}  // namespace

bool zeBHRender::SetSourceChannel(zeTexObj* handle, int channel, std::optional<zeTransition> const& transition,
                                  std::vector<zeEffect> const& effects) {
  zeSourceChannelController* channels = Channels(compositor_.get());
  if (!channels || channel < 0) return false;
  LockedObject object(Device(), handle);
  if (!object || !object->SetOwner(compositor_.get())) return false;
  if (zeBHFX* made = compositor_->CreateTX(transition ? &*transition : nullptr, true)) {
    delete object->m_TransIn;
    object->m_TransIn = made;
  }
  // The object keeps a clone of each effect.
  for (const zeEffect& effect : effects)
    if (std::unique_ptr<zeBHFX> fx{compositor_->CreateFX(effect)}) object->AddFX(fx.get(), 0);
  return channels->SetSource(channel, object.get());
}

void zeBHRender::ClearSourceChannel(int channel) {
  if (zeSourceChannelController* channels = Channels(compositor_.get())) channels->ClearSource(channel);
}

void zeBHRender::ClearAllSourceChannels() {
  if (zeSourceChannelController* channels = Channels(compositor_.get())) channels->ClearAllSources();
}

// Slides, their elements and externally rendered objects; slides and single elements in and out.
#include <cmath>

#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/slide/zeTexObjGroup.h"
#include "zeapi/slide/zeTexObjMS.h"

namespace {

constexpr const char* kBackgroundBlur = "F8907C4C-D768-41C1-8EBF-5B6AC07A4517";

void ReplaceTransition(zeBHFX*& member, zeBHFX* made) {
  delete member;
  member = made;
}

}  // namespace

zeTexObjGroup* zeBHRender::ResolveSlide(const zeTexObj* handle) const {
  return dynamic_cast<zeTexObjGroup*>(Resolve(handle));
}

void zeBHRender::StyleElement(zeTexObj* object, const zeSlideElement& element) {
  object->scaleMode = element.scaleMode;
  object->SetPositionMode(element.positionAlignment);
  object->flipMode = element.flipMode;
  object->SetOpacity(element.opacity);
  ReplaceTransition(object->m_TransIn,
                    compositor_->CreateTX(element.inTransition ? &*element.inTransition : nullptr, true));
  ReplaceTransition(object->m_TransOut,
                    compositor_->CreateTX(element.outTransition ? &*element.outTransition : nullptr, true));
}

void zeBHRender::PlaceElement(zeTexObjGroup* slide, zeTexObj* object, const zeSlideElement& element, bool flipRows) {
  object->Create(nullptr, static_cast<int>(element.x), static_cast<int>(element.y), static_cast<int>(element.width),
                 static_cast<int>(element.height), element.rotation, element.pixelWidth, element.pixelHeight,
                 flipRows ? 1 : 0);
  FinishElement(slide, object, element);
}

void zeBHRender::FinishElement(zeTexObjGroup* slide, zeTexObj* object, const zeSlideElement& element) {
  object->SetBaseSize(slide->baseWidth, slide->baseHeight);
  object->SetOffset(element.offsetX, element.offsetY);
  slide->AddChild(object, element.buildsSeparately == 0);
}

zeTexObj* zeBHRender::CreateSlide(int width, int height, zeScaleMode mode) {
  if (!Created()) return nullptr;
  auto* slide = new zeTexObjGroup(Device());
  slide->SetWidthHeight(width, height);
  slide->SetTextureWidthHeight(width, height);
  slide->SetBaseSize(width, height);
  slide->flipMode = 0;
  slide->scaleMode = mode;
  return slide;
}

zeTexObj* zeBHRender::CreateSecondarySlide(zeTexObj* primaryHandle) {
  zeTexObjGroup* primary = ResolveSlide(primaryHandle);
  if (!primary) return nullptr;
  auto* secondary = static_cast<zeTexObjGroup*>(
      CreateSlide(primary->baseWidth, primary->baseHeight, static_cast<zeScaleMode>(primary->scaleMode)));
  if (secondary) primary->AddSecondary(secondary);
  return secondary;
}

zeTexObj* zeBHRender::CreateSlideElement(zeTexObj const* slideHandle, zeSlideElement const* element) {
  if (!element) return nullptr;
  zeTexObjGroup* slide = ResolveSlide(slideHandle);
  if (!slide) return nullptr;
  auto* object = new zeTexObj(Device());
  StyleElement(object, *element);
  PlaceElement(slide, object, *element, true);
  if (!element->effects.empty()) {
    const zeEffect& first = element->effects.front();
    if (zeBHFX* made = compositor_->CreateBackgroundFX(first)) {
      std::shared_ptr<zeBHFX> background(made);
      object->AddBackgroundFX(background);
      if (first.renderId == kBackgroundBlur) {
        if (first.variables.size() < 2) {
          zeMessage(kMessageTypeError, "ZE_ASSERT virtual zeTexObj *zeBHRender::CreateSlideElement(const zeTexObj *, "
                                       "const zeSlideElement *): assumes more than one variable");
        } else {
          backgroundBlurAmount_.store(first.variables[1].value[0]);
        }
      }
    }
  }
  return object;
}

zeTexObj* zeBHRender::CreateMultiSegmentScrollingElement(zeTexObj const* slideHandle, zeSlideElement const* element,
                                                         zeTickerProperties& props) {
  if (!element) return nullptr;
  zeTexObjGroup* slide = ResolveSlide(slideHandle);
  if (!slide) return nullptr;
  auto* ticker = new zeTexObjMS(Device());
  StyleElement(ticker, *element);
  ticker->Setup(props, element->rotation, static_cast<int>(element->x), static_cast<int>(element->y),
                static_cast<int>(element->width), static_cast<int>(element->height), slide->baseWidth,
                slide->baseHeight, true);
  FinishElement(slide, ticker, *element);
  return ticker;
}

bool zeBHRender::UpdateMultiSegmentScrollingElement(zeTexObj const* slideHandle, zeSlideElement const* element,
                                                    zeTexObj const* tickerHandle, zeTickerProperties& props) {
  if (!slideHandle || !element || !tickerHandle) return false;
  auto* ticker = dynamic_cast<zeTexObjMS*>(const_cast<zeTexObj*>(tickerHandle));
  const auto* slide = static_cast<const zeTexObj*>(slideHandle);
  if (!ticker) return false;
  return ticker->Update(props, element->rotation, static_cast<int>(element->x), static_cast<int>(element->y),
                        static_cast<int>(element->width), static_cast<int>(element->height), slide->baseWidth,
                        slide->baseHeight);
}

void zeBHRender::UpdateCompleteSlideTickerElement(zeTexObj const* handle) {
  if (auto* ticker = dynamic_cast<zeTexObjMS*>(Resolve(handle))) ticker->Complete();
}

double zeBHRender::GetMultiSegmentPosition(zeTexObj* handle) {
  if (!compositor_) return -100.0;
  LockedObject locked(Device(), handle);
  auto* ticker = locked ? dynamic_cast<zeTexObjMS*>(locked.get()) : nullptr;
  return ticker ? ticker->GetPosition() : -100.0;
}

zeTexObj* zeBHRender::CreateExternallyRenderedObject(IExternalRenderer* renderer, int width, int height) {
  if (width < 1 || height < 1 || !renderer || !Created()) return nullptr;
  auto* object = new zeTexObj(Device());
  object->scaleMode = 1;
  object->SetPositionMode(4);
  object->flipMode = 0;
  object->SetOpacity(1.0f);
  ReplaceTransition(object->m_TransIn, compositor_->CreateTX(nullptr, true));
  ReplaceTransition(object->m_TransOut, compositor_->CreateTX(nullptr, true));
  object->Create(nullptr, 0, 0, width, height, 0.0f, width, height, 1);
  object->SetAudio(mainAudioOut_.get(), 0);
  object->SetAudioLevel(1.0);
  object->SetMasterAudioLevel(1.0);
  object->SetChannelCount(2);
  object->SetExternalRenderer(renderer, 0);
  return object;
}

void zeBHRender::SetExternalRenderer(zeTexObj* handle, IExternalRenderer* renderer, int segment) {
  LockedObject locked(Device(), handle);
  if (!locked) {
    // Nobody else holds it: an unknown object's renderer would be lost.
    delete renderer;
    return;
  }
  locked->SetExternalRenderer(renderer, segment);
}

void zeBHRender::PublishUpdate(zeTexObj* handle) const {
  LockedObject locked(Device(), handle);
  if (locked) locked->PublishUpdate();
}

double zeBHRender::GetDuration(zeTexObj* handle) const {
  LockedObject locked(Device(), handle);
  return locked ? locked->GetDuration() : 0.0;
}

bool zeBHRender::HasAlpha(zeTexObj* handle) const {
  LockedObject locked(Device(), handle);
  return locked && locked->HasAlpha();
}

int zeBHRender::TriggerSlide(zeTexObj* handle, int layer, int slot, zeCOLOR background,
                             std::optional<zeTransition> const& transition, double time) {
  if (!IsReady()) return -1;
  zeTexObjGroup* slide = ResolveSlide(handle);
  if (!slide || !slide->SetOwner(compositor_.get())) return -1;
  if (time <= 0.0) time = compositor_->GetRenderTime();
  slide->device = Device();
  const zeTransition* record = transition ? &*transition : nullptr;
  ReplaceTransition(slide->m_TransIn, compositor_->CreateTX(record, true));
  ReplaceTransition(slide->m_TransOut, compositor_->CreateTX(record, true));
  slide->SetInTransition(time, time + (slide->m_TransIn ? slide->m_TransIn->TransitionDuration() : 0.0), 0);
  slide->SetBackgroundColour(background);
  if (grouping_.load()) {
    slide->triggerProps.grouped = 1;
    slide->triggerProps.groupNumber = groupNumber_.load();
  }
  slide->triggerProps.triggerTime = time;
  slide->triggerProps.slot = slot;
  compositor_->AddToLayer(layer, slot, slide, -1, 0, 1);
  // Without this the views behind a Background Blur element stay sharp.
  compositor_->SetBackgroundBlurAmount(BackgroundBlurAmount(),
                                       slide->m_TransIn ? slide->m_TransIn->TransitionDuration() : 0.0, time);
  return 0;
}

int zeBHRender::TriggerSlideElement(zeTexObj* slideHandle, zeTexObj* element, int out, double time) {
  if (!IsReady()) return -1;
  if (!element) {
    zeMessage(kMessageTypeError, "TriggerSlideElement element=nullptr");
    return -1;
  }
  zeTexObjGroup* slide = ResolveSlide(slideHandle);
  if (!slide) {
    zeMessage(kMessageTypeError, "TriggerSlideELement slide=nullptr");
    return -1;
  }
  const bool slideWasOwned = slide->GetOwner() != nullptr;
  const int result = slide->TriggerChild(compositor_.get(), element, out != 0, time);
  // The child's trigger makes the compositor the slide's owner; a slide not yet triggered itself
  // stays free for its own TriggerSlide (which takes only an unowned slide).
  if (!slideWasOwned) slide->owner = nullptr;
  // An element already owned keeps its owner.
  if (result == 0) element->SetOwner(compositor_.get());
  return result;
}

int zeBHRender::TriggerSlideElementIn(zeTexObj* slide, zeTexObj* element, double time) {
  if (!Resolve(slide) || !Resolve(element)) return -1;
  return TriggerSlideElement(slide, element, 0, time);
}

int zeBHRender::TriggerSlideElementOut(zeTexObj* slide, zeTexObj* element, double time) {
  if (!Resolve(slide) || !Resolve(element)) return -1;
  return TriggerSlideElement(slide, element, 1, time);
}

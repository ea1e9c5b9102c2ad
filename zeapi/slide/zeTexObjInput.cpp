#include "zeapi/slide/zeTexObjInput.h"

#include <mutex>
#include <string>

#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/slide/zeInputRenderer.h"
#include "zeapi/slide/zePreviewProgram.h"

namespace {
constexpr uint32_t kInputStatsColour = 0x7FD0D0D0u;
}  // namespace

zeTexObjInput::zeTexObjInput(zeGfxDevice* device) : zeTexObj(device) {
  objectKind = kObjectKind;
  opacity = 1.0f;
  needsInit = 1;
  renderThroughTargets = true;
  usesBufferTexture = false;
}

zeTexObjInput::~zeTexObjInput() = default;

int zeTexObjInput::CreateForInput(zeInputRenderer* renderer, int x, int y, int w, int h, float rot) {
  {
    std::lock_guard<zeCriticalSection> guard(inputLock);
    posX = x, posY = y;
    rotation = rot;
    width = baseWidth = m_TWidth = mediaWidth = w;
    height = baseHeight = m_THeight = mediaHeight = h;
    inputRenderer = renderer;
    fieldOrder = renderer ? renderer->GetFieldOrder() : -1;
  }
  // Joined after the lock is let go: a frame holds the renderer's slots while it sets up the objects
  // in them, which takes this lock.
  if (renderer) renderer->AddAudioObj(this);
  return 0;
}

void zeTexObjInput::SetAudio(zeAudioOut* out, int channels) {
  if (out == GetAudioOut()) return;
  ReleaseAudioData();
  // The client and its 20-buffer queue are made on the new output with the first block.
  SetAudioOut(out);
  SetChannelCount(channels);
  SetAttached(out != nullptr);
}

void zeTexObjInput::ReleaseGfxResources() {
  if (attached) {
    if (inputRenderer && inputRenderer->RemoveAudioObj(this)) {
      // The last client lets the renderer go.
      inputRenderer->ReleaseGpuObjects();
      delete inputRenderer;
    }
    ReleaseExtraResources();
    inputRenderer = nullptr;
    attached = false;
  }
  zeTexObj::ReleaseGfxResources();
}

zeTexObjDirect::zeTexObjDirect(zeGfxDevice* device) : zeTexObjInput(device), mask(device) {
  createPreview = true;
  zeUsePreviewProgram(*this);
  // The preview reads the renderer's picture as fetched; a mask pass or effects draw into textures of
  // their own in place, so those are previewed again at every ask.
  previewSourceStamp = [this]() -> uint64_t {
    if (mask.HasBuffer() || currentTexture == nullptr || currentTexture != fetchedTexture) return 0;
    return fetchedGeneration;
  };
  blendMode = premultipliedAlpha ? 2 : 1;
}

zeTexObjDirect::~zeTexObjDirect() = default;

int zeTexObjDirect::CreateForInput(zeInputRenderer* renderer, int x, int y, int w, int h, float rot) {
  return zeTexObjInput::CreateForInput(renderer, x, y, w, h, rot);
}

void zeTexObjDirect::RenderSetup(double time, long row) {
  zeTexObj::RenderSetup(time, row);
  // One picture per frame, however often the frame is set up.
  if (time == lastPreRenderTime || time == lastFetchTime || !inputRenderer) return;
  lastFetchTime = time;
  int w = 0, h = 0;
  zeTexture* texture = inputRenderer->GetVideoTexture(static_cast<int>(row), &w, &h);
  fetchedGeneration = inputRenderer->VideoTextureGeneration();
  baseTexture = currentTexture = fetchedTexture = texture;
  if (texture ? texture == mask.LastMasked() : true) ++repeatCount;
  if (texture && TextureResized(w, h)) {
    mediaWidth = w;
    mediaHeight = h;
    needsInit = 1;
    texturesDirty = true;
    rebuildTransitionVerts = true;
  }
  if (needsInit) Init();
}

void zeTexObjDirect::Init() {
  std::lock_guard<zeCriticalSection> guard(inputLock);
  needsInit = 0;
  ++initCount;
  zeTexObj::Init();
  const bool hasMask = maskValid || maskBuffer || maskTexture;
  if (!hasMask) return;
  if (!maskTexture) zeInputMask::MakeMaskTexture(*this, "Sources\\gfx\\zeTexObjDirect.cpp", __LINE__);
  if (!maskBufferDisabled) mask.Build(*this, "zeTexObjDirect::MaskBuffer");
}

void zeTexObjDirect::PreRender(double time, long row) {
  if (!renderThroughTargets) return;
  if (mask.HasBuffer() && currentTexture) {
    // A live picture changes in place: it is masked again every frame.
    baseTexture = currentTexture = mask.Apply(currentTexture, maskTexture, mask.LastMasked());
  }
  zeTexObj::PreRender(time, row);
}

void zeTexObjDirect::Render(double time, long row) {
  if (!renderThroughTargets) return;
  if (!currentTexture) currentTexture = blankTexture;
  zeTexObj::Render(time, row);
}

void zeTexObjDirect::ShowStats(int& x, int& y, const std::shared_ptr<zeFont>& font) {
  if (!font) return;
  const float h = static_cast<float>(font->GetHeight()), fx = static_cast<float>(x), fy = static_cast<float>(y);
  const bool hasInput = inputRenderer && inputRenderer->GetVideoInput();
  const std::string line = hasInput ? "Input: " + inputRenderer->GetVideoInputName() : std::string();
  font->DrawShadowedText(fx, fy, kInputStatsColour, line.c_str(), 1.0f);
  font->DrawShadowedText(fx + 2 * h, fy + h, kInputStatsColour, ("Repeats: " + std::to_string(repeatCount)).c_str(), 1.0f);
  y += 3 * font->GetHeight();
}

void zeTexObjDirect::DeviceWillBeDestroyed(zeBaseInput* input) {
  if (!inputRenderer || !input) return;
  if (input == inputRenderer->GetAudioInput()) inputRenderer->SetAudioInput(nullptr);
  if (input == inputRenderer->GetVideoInput()) inputRenderer->SetVideoInput(nullptr);
}

void zeTexObjDirect::ReleaseExtraResources() {
  baseTexture = currentTexture = nullptr;
  ReleaseTmpTex();
  mask.Release();
}

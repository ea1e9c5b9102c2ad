// NDI outputs: made on request under a name no other NDI output uses, kept by the output finder
// as software outputs, looked up by name, placed again in another mode; and the settings of the
// engine's NDI source search.
#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/devices/ndi/zeNDIHelper.h"
#include "zeapi/devices/ndi/zeNDIInput.h"
#include "zeapi/devices/ndi/zeNDIOutput.h"
#include "zeapi/output/zeOutputFinder.h"

zeBaseOutput* zeBHRender::CreateNDI(char const* name, zeIOMode const& mode, char const* uuid) {
  if (!outputFinder_) return nullptr;
  std::string chosen = name ? name : "";
  if (outputFinder_->GetNDIDevice(chosen.c_str())) {
    zeMessage(kMessageTypeDebug, "Found an existing NDI %s", chosen.c_str());
    chosen = ze::MakeUniqueName(chosen, outputFinder_->GetAllNDIDeviceNames(), false, 0);
  }
  zeMessage(kMessageTypeDebug, "Creating NDI %s", chosen.c_str());
  auto output = std::make_unique<zeNDIOutput>(directInputIndexing_ ? nullptr : mainAudioOut_.get());
  if (output->CreateSender(chosen.c_str(), uuid, mode) != 0) return nullptr;
  outputFinder_->AddSoftDevice(output.get());
  return output.release();
}

int zeBHRender::GetAvailableNDIOutputModes(int count, zeIOMode* modes) {
  return zeNDIOutput::AvailableModes(count, modes);
}

zeBaseOutput* zeBHRender::GetNDIOutput(char const* name) {
  return outputFinder_ && name ? outputFinder_->GetNDIDevice(name) : nullptr;
}

std::vector<std::string> zeBHRender::GetAllNDIDeviceNames() {
  return outputFinder_ ? outputFinder_->GetAllNDIDeviceNames() : std::vector<std::string>{};
}

void zeBHRender::UpdateNDIFinderSettings(bool showLocalSources, char const* groups, char const* extraIPs) {
  // The search takes them at its next pass; the sources it drops then are reported as removed.
  if (ndiFind_) ndiFind_->SetFindSettings(showLocalSources, groups, extraIPs);
  liveInputs_.ForEachInUse([](zeBaseInput* input) {
    if (auto* ndi = dynamic_cast<zeNDIInput*>(input)) ndi->RefreshSource();
  });
}

void zeBHRender::SetNDIOutputMode(char const* uuid, zeIOMode const& mode) {
  if (uuid == nullptr) {
    zeMessage(kMessageTypeError,
              "ZE_ASSERT void zeBHRender::SetNDIOutputMode(const char *, const zeIOMode &): deviceID null");
    return;
  }
  if (!compositor_) return;
  // Only an output the finder keeps is placed again: the table's pointer does not keep an output
  // alive, and a render view bound there is deleted by the render thread once it is let go.
  zeBaseOutput* output = outputFinder_ ? outputFinder_->GetDevice(std::string_view(uuid)) : nullptr;
  int index = -1;
  compositor_->WithOutputOfID(uuid, [&](zeBaseOutput& found, int slot) {
    if (&found == output) index = slot;
  });
  if (output == nullptr || index < 0) return;
  compositor_->Stop();
  compositor_->SetOutput(index, index, output, 0, &mode, mode.width, mode.height, 0, 0,
                         static_cast<ScreenAlphaKeyMode>(0), {});
  compositor_->Restart();
}

// Per frame of a 1080p output sent as 4:2:2, on the readback's side: the bare readback (convert,
// read back, map), the same handing each frame to an NDI output's sender thread (the buffer comes
// back once sent), and the same scheduling each frame on a virtual DeckLink card (its copy included).
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "BenchGL.h"
#include "platform/decklink/DeckLink.h"
#include "zeapi/devices/decklink/zeSDIFrames.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/devices/decklink/zeDecklinkOutput.h"
#include "zeapi/devices/ndi/zeNDIOutput.h"

namespace {

// What the readback does for one frame of `output`: the conversion into a buffer, its read-back
// and its mapping; `handOff` gets the mapped pixels.
template <typename HandOff>
void ReadbackFrames(benchmark::State& state, zeBaseOutput& output, HandOff&& handOff) {
  zeGfxDevice* device = bench::Shared().device.get();
  output.Bind(device, nullptr, 0);
  output.SetOutputSize(bench::kW, bench::kH);
  renderTextureDesc record;
  record.desc = bench::Frame(textureAccessRenderTarget, nullptr);
  record.desc.width = bench::kW / 2;
  record.desc.pitch = bench::kW * 2;
  record.desc.size = bench::kW * 2 * bench::kH;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device, &record, "bench", 0));
  std::vector<std::unique_ptr<zeTexture>> buffers;
  for (int i = 0; i < 4; ++i) {
    textureDesc desc = record.desc;
    buffers.emplace_back(device->CreateTexture(&desc, 0, "bench", 0));
  }
  output.SetReadbackTarget(target.get());
  const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  int next = 0;
  {
    bench::ProcessCpu cpu(state);
    for (auto _ : state) {
      zeTexture* buffer = buffers[static_cast<size_t>(next)].get();
      next = (next + 1) % 4;
      if (!handOff.Reusable(buffer)) continue;
      buffer->ReadUnlock();
      output.StartRender(0, zeCOLOR{clear[0], clear[1], clear[2], clear[3]}, true, 1, "bench");
      output.FinishRender(0, 0.0);
      output.ReadbackRender(buffer);
      buffer->StartReadback(output.ReadbackPixelFormat(), true);
      uint8_t* pixels = buffer->ReadLock();
      handOff(pixels, buffer);
    }
  }
  handOff.Finish();
  for (auto& buffer : buffers) buffer->ReadUnlock();
  output.SetReadbackTarget(nullptr);
  output.ReleaseResources();
  output.FlushDiscardRenderTextureList();
  delete output.GetStrip();
  state.SetBytesProcessed(state.iterations() * bench::kFrameBytes);
}

class BareOutput : public zeBaseOutput {
 public:
  BareOutput() {
    outputType_ = kOutputTypeSDI;
    SetBufferFormat(0);
    AddMode(bench::kW, bench::kH, 60.0f, kFieldProgressive);
    SetMode(0);
  }
};

struct NoHandOff {
  bool Reusable(zeTexture*) { return true; }
  void operator()(uint8_t* pixels, zeTexture*) { benchmark::DoNotOptimize(pixels); }
  void Finish() {}
};

// Reference: the readback alone.
void BM_Reference_Readback1080pBare(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  BareOutput output;
  NoHandOff none;
  ReadbackFrames(state, output, none);
}
BENCHMARK(BM_Reference_Readback1080pBare)->Unit(benchmark::kMillisecond)->UseRealTime();

// The buffers the sender gives back; a buffer still being sent is waited for, as the readback's
// ring of four would run dry.
class SenderHandOff : public zeReadbackOwner {
 public:
  explicit SenderHandOff(zeNDIOutput& output) : output_(output) {}
  void GiveBack(zeTexture*) override { held_.fetch_sub(1); }
  bool Reusable(zeTexture*) {
    while (held_.load() >= 3) std::this_thread::yield();
    return true;
  }
  void operator()(uint8_t* pixels, zeTexture* buffer) {
    held_.fetch_add(1);
    if (!output_.PublishFrame(pixels, buffer, this)) held_.fetch_sub(1);
  }
  void Finish() { output_.Stop(); }

 private:
  zeNDIOutput& output_;
  std::atomic<int> held_{0};
};

void BM_Output_Readback1080pToNDISender(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  zeNDIOutput output(nullptr);
  zeIOMode mode;
  mode.width = bench::kW;
  mode.height = bench::kH;
  // The sender's clock is no limit here: what is measured is the readback's side.
  mode.frameRate = 1000.0f;
  mode.fieldDominance = kFieldProgressive;
  output.CreateSender("bench.ndi", nullptr, mode);
  output.Start();
  SenderHandOff handOff(output);
  ReadbackFrames(state, output, handOff);
}
BENCHMARK(BM_Output_Readback1080pToNDISender)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each frame scheduled on the card with its own copy, then flushed back into the ring.
class CardHandOff {
 public:
  CardHandOff(zeSDIFrames& frames, zeDecklinkOutput& output) : frames_(frames), output_(output) {}
  bool Reusable(zeTexture*) { return true; }
  void operator()(uint8_t* pixels, zeTexture* buffer) {
    frames_.Schedule(0, pixels, static_cast<size_t>(buffer->desc.size));
    output_.GetDeckLinkOutput()->StopScheduledPlayback();
  }
  void Finish() { frames_.StopSDI(0, nullptr); }

 private:
  zeSDIFrames& frames_;
  zeDecklinkOutput& output_;
};

void BM_Output_Readback1080pToDeckLinkCard(benchmark::State& state) {
  if (!bench::Shared().device) return state.SkipWithError("no OpenGL");
  namespace dl = tavplatform::decklink;
  dl::CardSpec spec;
  spec.displayName = "Bench SDI";
  spec.persistentId = 0xBE;
  spec.modes = {{"1080p60", bench::kW, bench::kH, 1000, 60000, dl::kProgressive, dl::FourCC('H', 'p', '6', '0')}};
  dl::IDeckLink* card = dl::Discovery::Instance().AddCard(spec);
  zeDecklinkOutput output;
  output.SetDevice(card);
  output.SetMode(0);
  output.TakeCurrentMode();
  zeSDIFrames frames([](int) {});
  frames.SetSDIOutput(0, &output, nullptr);
  output.GetDeckLinkOutput()->EnableVideoOutput(output.TakeCurrentMode(), 0);
  CardHandOff handOff(frames, output);
  ReadbackFrames(state, output, handOff);
  dl::Discovery::Instance().RemoveCard(card);
}
BENCHMARK(BM_Output_Readback1080pToDeckLinkCard)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

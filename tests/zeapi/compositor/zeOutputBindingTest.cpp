// Outputs bound to the compositor in batches, target previews behind them, the output restart.
#include <cstring>

#include "CompositorFixture.h"

namespace {

TEST_F(CompositorTest, OutputBinding) {
  Make();
  // Count 0: the restart finds no output and only marks the compositor ready.
  renderer->SetOutputsBegin(0);
  renderer->SetOutputsEnd();
  renderer->Restart();
  Frame();
  EXPECT_TRUE(renderer->IsReady());
  EXPECT_EQ(renderer->GetNumOutputs(), 0);
  EXPECT_EQ(renderer->GetOutput(0), nullptr);

  // 3 hardware outputs, 2 displays and two target previews.
  const _displayProps displays[2] = {};
  renderer->SetDisplays(2, displays);
  Frame();
  TestOutput a(kOutputTypeDisplay, "A"), b(kOutputTypeDisplay, "B"), c(kOutputTypeDisplay, "C");
  TestOutput p1(kOutputTypeDisplay, "P1", 1), p2(kOutputTypeDisplay, "P2", 1);
  EXPECT_GT(renderer->CreateTargetPreview(_targetProps(), &p1, 2), 0);
  EXPECT_GT(renderer->CreateTargetPreview(_targetProps(), &p2, 2), 0);
  renderer->ManageTargetPreviews();
  renderer->SetOutputsBegin(3);
  // Mode index: -1 and the mode count give mode 0, count - 1 is kept.
  renderer->SetOutput(0, 0, &a, -1, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutput(1, 1, &b, 3, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutput(2, 1, &c, 2, nullptr, 0, 0, 0, 0, kAlphaKeyPremultiplied, {});
  renderer->SetOutputsEnd();
  EXPECT_EQ(renderer->GetNumOutputs(), 5);
  EXPECT_EQ(renderer->GetOutput(3), &p1);
  EXPECT_EQ(renderer->GetOutput(4), &p2);
  EXPECT_EQ(renderer->GetOutputDisplay(3), 2);
  EXPECT_EQ(renderer->GetOutputDisplay(4), 3);
  EXPECT_EQ(renderer->GetDisplayOutput(3), 4);
  EXPECT_EQ(renderer->GetOutput(5), nullptr);
  EXPECT_EQ(renderer->GetOutput(-1), nullptr);
  EXPECT_EQ(a.GetCurrentModeIndex(), 0);
  EXPECT_EQ(b.GetCurrentModeIndex(), 0);
  EXPECT_EQ(c.GetCurrentModeIndex(), 2);
  EXPECT_EQ(c.GetAlphaKeyMode(), kAlphaKeyPremultiplied);
  EXPECT_TRUE(p2.IsBound());
  EXPECT_EQ(p2.GetOutputIndex(), 4);
  EXPECT_EQ(renderer->GetMaxOutputWidth(), 2048);
  int slot = -1;
  EXPECT_EQ(renderer->GetOutputWithID("P2", &slot), &p2);
  EXPECT_EQ(slot, 4);
  slot = -7;
  EXPECT_EQ(renderer->GetOutputWithID("P", &slot), nullptr);
  EXPECT_EQ(slot, -7);

  // Display outputs alone start no readback thread.
  renderer->RestartOutputs();
  Frame();
  EXPECT_EQ(a.starts, 1);
  EXPECT_EQ(renderer->ReadbackThreadsStarted(), 0);
  // An NDI output starts exactly one, however often the outputs restart.
  TestOutput ndi(kOutputTypeNDI, "N");
  renderer->SetOutputsBegin(1);
  renderer->SetOutput(0, 0, &ndi, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutputsEnd();
  for (int i = 0; i < 2; ++i) {
    renderer->RestartOutputs();
    Frame();
  }
  EXPECT_EQ(ndi.stops, 2);
  EXPECT_EQ(renderer->ReadbackThreadsStarted(), 1);
  StopWithFrames(false);
}

TEST_F(CompositorTest, ClearFrameAndDevicePrefix) {
  Make();
  struct Clear {
    int width, height;
    bool yuv;
    int words;  // written from the start
    uint32_t value;
  };
  const Clear clears[] = {{1, 1, true, 0, 0}, {2, 1, true, 1, 0x00800080u}, {3, 1, true, 1, 0x00800080u},
                          {2, 2, false, 4, 0u}, {0, 5, false, 0, 0u}};
  for (const Clear& c : clears) {
    uint32_t pixels[8];
    std::fill(std::begin(pixels), std::end(pixels), 0xDEADBEEFu);
    renderer->ClearFrame(pixels, c.width, c.height, c.yuv);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(pixels[i], i < c.words ? c.value : 0xDEADBEEFu) << c.width << "x" << c.height << " word " << i;
    }
  }
  TestOutput display(kOutputTypeDisplay), sdi(kOutputTypeSDI), ndi(kOutputTypeNDI);
  renderer->SetOutputsBegin(3);
  renderer->SetOutput(0, 0, &display, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutput(1, 1, &sdi, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutput(2, 2, &ndi, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  renderer->SetOutputsEnd();
  // No main audio output: the delay is refused with an assertion line.
  LogCapture log;
  renderer->SetAudioDelay(0, 0.1);
  EXPECT_EQ(log.Count("attempted to set audio delay for a null audio device"), 1);
  const std::pair<int, const char*> prefixes[] = {{0, ""}, {1, "Blackmagic: "}, {2, "NDI: "}, {3, ""}};
  for (const auto& [slot, text] : prefixes) {
    char prefix[64] = "junk";
    renderer->SetOutputDevicePrefix(prefix, slot);
    EXPECT_STREQ(prefix, text) << slot;
  }
}

TEST_F(CompositorTest, BackgroundEffectViewsMatchWithinFivePercentOfTheAspect) {
  Make();
  // Asked for 20 x 1: the tolerance is exactly 1.0, so 21 x 1 is exactly 5 % off and 21.01 past it.
  TestOutput past(kOutputTypeDisplay, "past", 0), exact(kOutputTypeDisplay, "exact", 0);
  past.SetOutputSize(2101, 100);
  exact.SetOutputSize(21, 1);
  const zeCOLOR black{0, 0, 0, 1}, grey{0.5f, 0.5f, 0.5f, 1};
  ASSERT_GT(renderer->CreateTargetPreview(_targetProps(), &past, 4, &black), 0);
  ASSERT_GT(renderer->CreateTargetPreview(_targetProps(), &exact, 4, &black), 0);
  int32_t w = 0, h = 0;
  struct Case {
    float width, height;
    const zeCOLOR* colour;
    int index;
  };
  const Case cases[] = {
      {20, 1, &black, 1},
      {20.9f, 1, &black, 1},  // sizes are taken as whole numbers
      {20, 1, &grey, -1},
      {20, 0, &black, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderer->FindMatchingBackgroundEffectView(c.width, c.height, c.colour, w, h), c.index)
        << c.width << "x" << c.height;
  }
  EXPECT_EQ(w, 21);
  EXPECT_EQ(h, 1);
  // Once taken into use, the index is the one in the list of previews in use.
  renderer->ManageTargetPreviews();
  EXPECT_EQ(renderer->FindMatchingBackgroundEffectView(20, 1, &black, w, h), 1);
}

}  // namespace

// The mixer's statistics overlay: where each line lands, in which colour, and how far the pen
// moves, on a font that records what it is asked to draw.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../AudioTestDevice.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/gfx/font/zeFont.h"

namespace {

constexpr int kLine = 18;

class RecordingFont : public zeFont {
 public:
  RecordingFont() : zeFont(nullptr) {
    header[136] = kLine;  // the glyph height field
  }
  struct Call {
    float x, y;
    float alpha, grey;
    std::string text;
  };
  int Draw(float x, float y, float, float, const float colour[4], const char* text, float) override {
    calls.push_back({x, y, colour[3], colour[0], text});
    return 0;
  }
  std::vector<Call> calls;
};

TEST(AudioOutStatsDrawing, LinesStepDownWithSubLinesIndented) {
  tavplatform::clock::ScopedManualClock clock;
  auto out = std::make_unique<zeAudioOut>();
  out->Init("asio:{none}", 48000, 16);
  AudioTestDevice device(2, kAudioOutputInt16, 6, "Recorder");
  out->AddDevice(&device);
  RecordingFont font;
  zeFont* pointer = &font;
  int x = 20, y = 80;
  out->DrawStats(&x, &y, &pointer);
  EXPECT_TRUE(font.calls.empty()) << "nothing while the mixer is stopped";
  EXPECT_EQ(y, 80);

  out->Start();
  std::unique_ptr<zeAudioClient> client(out->CreateClient(0.0, "Player 1"));
  out->DrawStats(&x, &y, &pointer);
  const struct {
    float x, y;
    const char* text;
  } expected[] = {{20, 80, "Audio device: Recorder"},
                  {20 + 2 * kLine, 80 + kLine, "Dropped samples in callback 0"},
                  {20, 80 + 2 * kLine, "Audio client 1: Player 1"},
                  {20 + 2 * kLine, 80 + 3 * kLine, "GetPacket() fail count 0"},
                  {20 + 2 * kLine, 80 + 4 * kLine, "Sample queue count 0 0%"},
                  {20 + 2 * kLine, 80 + 5 * kLine, "Current sample rate 480000.00"},
                  {20 + 2 * kLine, 80 + 6 * kLine, "Resample state is idle"}};
  ASSERT_EQ(font.calls.size(), 2 * std::size(expected)) << "a shadow and the text per line";
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& shadow = font.calls[2 * i];
    const auto& text = font.calls[2 * i + 1];
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(text.text, expected[i].text);
    EXPECT_EQ(text.x, expected[i].x);
    EXPECT_EQ(text.y, expected[i].y);
    EXPECT_EQ(shadow.x, expected[i].x + 2);
    EXPECT_EQ(shadow.y, expected[i].y + 2);
    EXPECT_FLOAT_EQ(text.alpha, 127.0f / 255);
    EXPECT_FLOAT_EQ(text.grey, 208.0f / 255);
    EXPECT_FLOAT_EQ(shadow.alpha, 175.0f / 255);
    EXPECT_FLOAT_EQ(shadow.grey, 0.0f);
  }
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 80 + 8 * kLine) << "seven lines and a blank one";

  zeFont* none = nullptr;
  out->DrawStats(&x, &y, &none);
  EXPECT_EQ(y, 80 + 8 * kLine) << "no font, no lines";
  client.reset();
  out->Stop();

  // Running with nothing attached: only the blank line.
  auto empty = std::make_unique<zeAudioOut>();
  empty->Init("asio:{none}", 48000, 16);
  empty->Start();
  font.calls.clear();
  empty->DrawStats(&x, &y, &pointer);
  EXPECT_TRUE(font.calls.empty());
  EXPECT_EQ(y, 80 + 9 * kLine);
  empty->Stop();
}

}  // namespace

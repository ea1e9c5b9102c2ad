// What each output kind tells the compositor it needs: readback to host memory, the frame clock,
// a restart on a mode change, and the label of its device.
#include <gtest/gtest.h>

#include <string>

#include "zeapi/output/zeBaseOutput.h"

namespace {

class KindOutput : public zeBaseOutput {
 public:
  explicit KindOutput(int32_t kind) { outputType_ = kind; }
};

struct KindCase {
  int32_t kind;
  bool readback, takesFrames, clock, restart, modeOnStart, skipsWhenBehind;
  std::string label;
};

const KindCase kCases[] = {
    {kOutputTypeNone, false, false, false, false, false, false, ""},
    {kOutputTypeDisplay, false, false, true, false, false, false, ""},
    {kOutputTypeSDI, true, false, true, true, false, true, "Blackmagic: "},
    {kOutputTypeAJA, true, false, true, false, true, false, "AJA: "},
    {kOutputTypeNDI, true, true, true, true, true, false, "NDI: "},
    {kOutputTypeSyphon, false, false, false, false, false, false, "Syphon: "},
    {kOutputTypeRecord, false, false, false, false, false, false, ""},
    {kOutputTypeWindowed, false, false, false, false, false, false, ""},
    {6, false, false, false, false, false, false, ""},
};

TEST(OutputKind, EveryKindAnswersWhatItNeeds) {
  for (const KindCase& c : kCases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    const KindOutput output(c.kind);
    EXPECT_EQ(output.NeedsHostReadback(), c.readback);
    EXPECT_EQ(output.TakesHostFrames(), c.takesFrames);
    EXPECT_EQ(output.CanProvideFrameClock(), c.clock);
    EXPECT_EQ(output.RestartsOnModeChange(), c.restart);
    EXPECT_EQ(output.SetsModeOnStart(), c.modeOnStart);
    EXPECT_EQ(output.SkipsFramesWhileBacklogged(), c.skipsWhenBehind);
    EXPECT_EQ(std::string(output.LabelPrefix()), c.label);
    // Only outputs whose pixels come back to the host can be handed them.
    if (c.takesFrames) {
      EXPECT_TRUE(c.readback);
    }
  }
}

// A class that differs from its kind answers for itself.
class QuietNDIOutput : public KindOutput {
 public:
  QuietNDIOutput() : KindOutput(kOutputTypeNDI) {}
  bool CanProvideFrameClock() const override { return false; }
  const char* LabelPrefix() const override { return "NDI (quiet): "; }
};

TEST(OutputKind, AClassOverridesItsKindsAnswers) {
  const QuietNDIOutput output;
  const zeBaseOutput& base = output;
  EXPECT_FALSE(base.CanProvideFrameClock());
  EXPECT_STREQ(base.LabelPrefix(), "NDI (quiet): ");
  EXPECT_TRUE(base.NeedsHostReadback());
  EXPECT_EQ(base.GetOutputType(), kOutputTypeNDI);
}

}  // namespace

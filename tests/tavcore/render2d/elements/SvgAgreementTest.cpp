// Element pictures against librsvg: the table lives in element_svg.py, which writes each element as
// protobuf JSON and as SVG and compares what render2d element and rsvg-convert draw.
#include <gtest/gtest.h>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

TEST(ElementPictures, AgreeWithRsvgConvert) {
  tavtest::ScratchDir dir;
  const std::string script = std::string(TAV_SOURCE_DIR) + "/tests/tavcore/render2d/elements/element_svg.py";
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  const auto run = tavtest::RunCommand("/usr/bin/python3 '" + script + "' '" + tool + "' '" + dir.path().string() +
                                       "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

}  // namespace

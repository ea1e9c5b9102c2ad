// The example host converting legacy documents through a real instance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

std::string LastLine(const std::string& output) {
  const size_t end = output.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const size_t start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(ExampleHost, MigratesLegacyDocuments) {
  const char* source = TAV_SOURCE_DIR;  // the build's own, so the binary runs alone as under ctest
  tavtest::ScratchDir dir;
  const auto clocks = dir.Write("Clocks.xml",
                                "<?xml version=\"1.0\"?>\n<RVClocks>\n"
                                "  <BHClock name=\"Walk-in\" uuid=\"abc\" type=\"0\" duration=\"00:05:00\"/>\n"
                                "  <BHClock name=\"Doors\" uuid=\"def\" type=\"1\" countDownToTimeFormat=\"1\" "
                                "duration=\"02:30:00\"/>\n</RVClocks>\n");
  const std::string output = (dir / "Clocks.pro").string();
  const std::string host = std::string(TAVHOST_PATH) + " --migrate ";

  auto run = tavtest::RunCommand(host + "3 " + clocks.string() + " " + output + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "0") << run.output;
  const auto decoded = tavtest::RunCommand("protoc --decode=bh.data.TimersDocument -I " + std::string(source) +
                                           "/proto timers.proto < " + output);
  EXPECT_EQ(decoded.exit_code, 0);
  EXPECT_NE(decoded.output.find("name: \"Walk-in\""), std::string::npos) << decoded.output;
  EXPECT_NE(decoded.output.find("duration: 300"), std::string::npos) << decoded.output;
  EXPECT_NE(decoded.output.find("time_of_day: 52200"), std::string::npos) << decoded.output;
  EXPECT_NE(decoded.output.find("application: APPLICATION_TAVIMO"), std::string::npos) << decoded.output;

  // A presentation and a playlist at Linux paths.
  const auto song = dir.Write("songs/Amazing Grace.xml",
                              "<?xml version=\"1.0\"?>\n<RVPresentationDocument>\n"
                              "  <array bhXMLIvarName=\"groups\">\n"
                              "    <BHSlideGrouping name=\"Verse\" color=\"1 0 0 1\">\n"
                              "      <BHDisplaySlide UUID=\"5d1a3c2e-0000-4000-8000-000000000001\" label=\"One\">\n"
                              "        <array bhXMLIvarName=\"cues\">\n"
                              "          <BHClearCue displayName=\"Clear audio\" actionType=\"3\"/>\n"
                              "        </array>\n      </BHDisplaySlide>\n    </BHSlideGrouping>\n"
                              "  </array>\n</RVPresentationDocument>\n");
  const std::string presentation = (dir / "Amazing Grace.pro").string();
  run = tavtest::RunCommand(host + "0 '" + song.string() + "' '" + presentation + "' 2>&1");
  EXPECT_EQ(LastLine(run.output), "0") << run.output;
  auto shown = tavtest::RunCommand("protoc --decode=bh.data.Presentation -I " + std::string(source) +
                                   "/proto presentation.proto < '" + presentation + "'");
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_NE(shown.output.find("name: \"Amazing Grace\""), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("name: \"Verse\""), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("type: ACTION_TYPE_PRESENTATION_SLIDE"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("target_layer: CLEAR_TARGET_LAYER_AUDIO"), std::string::npos) << shown.output;

  const auto service = dir.Write("Service.xml",
                                 "<?xml version=\"1.0\"?>\n<RVPlaylistDocument>\n"
                                 "  <BHPlaylistNode UUID=\"root\" displayName=\"Library\" type=\"3\">\n"
                                 "    <array bhXMLIvarName=\"children\">\n"
                                 "      <BHDocumentCue UUID=\"d\" displayName=\"Grace\" tags=\"Hymn\" "
                                 "filePath=\"/srv/songs/Amazing Grace.pro\"/>\n"
                                 "    </array>\n  </BHPlaylistNode>\n</RVPlaylistDocument>\n");
  const std::string playlist = (dir / "Service.pro").string();
  run = tavtest::RunCommand(host + "5 " + service.string() + " " + playlist + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "0") << run.output;
  shown = tavtest::RunCommand("protoc --decode=bh.data.PlaylistDocument -I " + std::string(source) +
                              "/proto tavimo.proto < " + playlist);
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_NE(shown.output.find("type: TYPE_PRESENTATION"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("absolute_string: \"/srv/songs/Amazing Grace.pro\""), std::string::npos)
      << shown.output;
  EXPECT_NE(shown.output.find("name: \"Hymn\""), std::string::npos) << shown.output;

  run = tavtest::RunCommand(host + "6 " + clocks.string() + " " + (dir / "six.pro").string() + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "-1") << run.output;
  EXPECT_NE(run.output.find("[error] Migration type not implemented"), std::string::npos) << run.output;

  run = tavtest::RunCommand(host + "3 " + (dir / "missing.xml").string() + " " + output + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "-3") << run.output;
  EXPECT_NE(run.output.find("[error] Couldn't migrate Tav6 document: couldn't open: "), std::string::npos);
}

// protoc's text of a written document, read with the source tree's schema.
std::string Decoded(const std::string& type, const std::string& proto, const std::string& file) {
  const char* source = TAV_SOURCE_DIR;
  return tavtest::RunCommand("protoc --decode=bh.data." + type + " -I " + std::string(source) + "/proto " + proto +
                             " < '" + file + "' 2>&1")
      .output;
}

// The host's instance makes its own engine, whose library describes legacy transitions.
TEST(ExampleHost, MigratesLegacyTransitionsThroughItsEngine) {
  tavtest::ScratchDir dir;
  const auto song = dir.Write("Fade.xml",
                              "<?xml version=\"1.0\"?>\n<RVPresentationDocument>\n  <array bhXMLIvarName=\"groups\">\n"
                              "    <BHSlideGrouping name=\"Verse\">\n"
                              "      <BHDisplaySlide UUID=\"5d1a3c2e-0000-4000-8000-000000000002\" label=\"One\">\n"
                              "        <BHTransition/>\n"
                              "      </BHDisplaySlide>\n"
                              "      <BHDisplaySlide UUID=\"5d1a3c2e-0000-4000-8000-000000000003\" label=\"Two\">\n"
                              "        <BHTransition transitionType=\"10\" transitionDuration=\"2.5\" motionEnabled=\"0\""
                              " motionDuration=\"1\" motionSpeed=\"0\"/>\n"
                              "      </BHDisplaySlide>\n    </BHSlideGrouping>\n"
                              "  </array>\n</RVPresentationDocument>\n");
  const std::string presentation = (dir / "Fade.pro").string();
  const auto run = tavtest::RunCommand(std::string(TAVHOST_PATH) + " --migrate 0 " + song.string() + " " +
                                       presentation + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "0") << run.output;
  const std::string shown = Decoded("Presentation", "presentation.proto", presentation);
  // A bare legacy transition is the engine's dissolve of one second; a type-10 one keeps its own length.
  const std::string dissolve = "render_id: \"AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA\"";
  const size_t first = shown.find(dissolve);
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_NE(shown.find(dissolve, first + 1), std::string::npos) << shown;
  EXPECT_NE(shown.find("name: \"Dissolve\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("duration: 1\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("duration: 2.5\n"), std::string::npos) << shown;
}

}  // namespace

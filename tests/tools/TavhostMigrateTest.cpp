// The example host converting legacy documents through a real instance.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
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

// A legacy document naming every old transition number the engine's table knows (one of each
// group) migrates to the installed definition of that number, with its own length and, where the
// number has a direction, the document's direction: none falls back to the dissolve.
TEST(ExampleHost, MigratesEveryLegacyTransitionNumberToItsInstalledDefinition) {
  const struct {
    int type;
    const char* id;
    bool direction;
  } rows[] = {
      {0, "EC52A828-AD85-4602-B70C-1DEE7C904DB6", false},    {1000, "EC52A828-AD85-4602-B70C-1DEE7C904DB6", false},
      {1, "CD545FC3-70FA-4120-8A48-29EFE903BD10", false},    {5, "82DE5438-1851-4011-929C-D59A292D9C79", false},
      {3, "DAA798F1-359A-46C3-AEC6-5C3DFE93635A", false},    {4, "6E087942-135D-4239-9093-98AD4BA86274", false},
      {1006, "47A0842A-E064-4282-854A-27224E48D7B0", false}, {301, "01E95287-E84D-4638-9E28-18C8735ABE47", false},
      {8, "F694B97E-2C1C-4888-B6AE-0619617A16CF", false},    {95, "ADF02083-C3B8-4A47-BC9A-BA57A887C404", true},
      {101, "928B442C-4912-42F6-B526-60921E0F0D40", true},   {1111, "7084A71F-C12C-4EEA-8D90-A2D30FB0B256", true},
      {127, "31B698F6-500B-4097-B209-C6F811A99A7C", true},   {200, "B400F82E-CF9D-4700-89FD-F3889DAA06C5", true},
      {143, "3EA3BC78-9A06-480D-8E6E-3A51A47BD0D6", true},   {300, "C2123A39-357E-4626-9257-783AF40918FC", false},
      {302, "802181F9-E290-4FA9-A9ED-06CAA2306A12", false},  {303, "E4D84DA7-E8E3-43B5-820E-8D883416D355", false},
      {1304, "C30699D4-3249-4B51-A809-191662294ED0", false}, {310, "5584E51F-5C92-47B5-9B65-3C2540C1F20C", false},
      {311, "F1475C78-329A-4897-B5C0-266C6433CCCC", false},  {312, "2CB0361E-5E77-4E7F-AEDB-EA6673F743EF", false},
      {313, "5717B340-8ED9-457C-A6EE-74A8D2679E43", false},  {314, "9BE0AB3A-9239-4976-BA34-417EADB27995", false},
      {315, "F6AF1CC0-F049-40DC-926E-8CA350C2909D", false},  {316, "DF2C1B6C-5B62-49A1-B72E-C80CB3C0CA75", false},
      {317, "39030834-E94F-417E-A8B4-4870C9C7D413", false},  {318, "E4650E1F-B42E-4492-9824-BE4D8E27E833", false},
      {320, "DF000B14-0F80-4A8B-86A5-903564032437", false},  {330, "72091328-AA13-4312-86FD-D54A5FC10A9C", false},
      {331, "0540598C-5CED-4F80-AB0E-3566FEA85BCF", false},  {332, "1EC1B05C-4E79-460C-9429-4129D9094E73", false},
      {400, "E958E7B0-E5C2-4C10-9B22-D1FE4FEA1E49", false},  {401, "2B855B65-6ABC-4F65-8198-A19A5EF97821", false},
  };
  std::string slides;
  int directions = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "5d1a3c2e-0000-4000-8000-%012zu", i + 10);
    slides += "      <BHDisplaySlide UUID=\"" + std::string(uuid) + "\" label=\"" + std::to_string(rows[i].type) +
              "\">\n        <BHTransition transitionType=\"" + std::to_string(rows[i].type) +
              "\" transitionDuration=\"1.5\" motionEnabled=\"0\" motionDuration=\"1\" motionSpeed=\"0\"" +
              (rows[i].direction ? " transitionDirection=\"4\"" : "") + "/>\n      </BHDisplaySlide>\n";
    directions += rows[i].direction ? 1 : 0;
  }
  tavtest::ScratchDir dir;
  const auto song = dir.Write("Every.xml",
                              "<?xml version=\"1.0\"?>\n<RVPresentationDocument>\n  <array bhXMLIvarName=\"groups\">\n"
                              "    <BHSlideGrouping name=\"Verse\">\n" +
                                  slides + "    </BHSlideGrouping>\n  </array>\n</RVPresentationDocument>\n");
  const std::string presentation = (dir / "Every.pro").string();
  const auto run = tavtest::RunCommand(std::string(TAVHOST_PATH) + " --migrate 0 " + song.string() + " " +
                                       presentation + " 2>&1");
  EXPECT_EQ(LastLine(run.output), "0") << run.output;
  const std::string shown = Decoded("Presentation", "presentation.proto", presentation);
  size_t at = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    const size_t found = shown.find("render_id: \"", at);
    ASSERT_NE(found, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(found + 12, 36), row.id);
    at = found + 1;
  }
  EXPECT_EQ(shown.find("render_id: \"", at), std::string::npos) << "one transition a slide";
  EXPECT_EQ(shown.find("name: \"Dissolve\""), std::string::npos) << shown;
  auto count = [&](const std::string& text) {
    int n = 0;
    for (size_t p = shown.find(text); p != std::string::npos; p = shown.find(text, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("duration: 1.5\n"), static_cast<int>(std::size(rows)));
  EXPECT_EQ(count("name: \"Direction\""), directions);
}

}  // namespace

// Playlists and stage displays: the tree, tags, the item kinds, and layouts of linked elements.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "stage.pb.h"
#include "tavcore/migration/MigrateDocument.h"
#include "tavcore/migration/Tav6Tav7PlaylistDocumentMigration.h"
#include "tavcore/migration/Tav6Tav7StageDisplayDocumentMigration.h"
#include "tavimo.pb.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace tav::test {
namespace {

class DocumentTest : public ::testing::Test {
 protected:
  TavResult Run(const std::string& xml, int32_t kind) {
    const auto input = dir_.Write("in.xml", "<?xml version=\"1.0\"?>\n" + xml);
    return MigrateDocument(input.c_str(), output_.c_str(), kind, context_, Handle());
  }
  template <class Message>
  Message Read() {
    Message document;
    EXPECT_TRUE(document.ParseFromString(ReadAll(output_)));
    return document;
  }
  // A playlist document whose root node holds one playlist of the given items.
  TavResult RunItems(const std::string& items, const std::string& tags = "") {
    return Run("<RVPlaylistDocument>\n<array bhXMLIvarName=\"tags\">" + tags +
                   "</array>\n<BHPlaylistNode UUID=\"R\" type=\"0\">\n<array bhXMLIvarName=\"children\">\n"
                   "<BHPlaylistNode UUID=\"P\" displayName=\"Sunday\" type=\"3\">\n"
                   "<array bhXMLIvarName=\"children\">\n" + items +
                   "\n</array>\n</BHPlaylistNode>\n</array>\n</BHPlaylistNode>\n</RVPlaylistDocument>",
               5);
  }
  bh::data::PlaylistDocument Playlists() { return Read<bh::data::PlaylistDocument>(); }
  static const bh::data::Playlist& Sunday(const bh::data::PlaylistDocument& d) {
    return d.root_node().playlists().playlists(0);
  }

  tavtest::ScratchDir dir_;
  std::filesystem::path output_ = dir_ / "out.pro";
  FakeEffects effects_;
  migration::MigrationContext context_ = TestContext(&effects_);
};

TEST_F(DocumentTest, NodeTypes) {
  struct Row {
    const char* type;
    const char* shape;  // g: group, i: items, s: smart, p: plan, n: nothing
    const char* name;
  };
  const Row rows[] = {{nullptr, "g", "Node"}, {"2", "g", "Node"},  {"3", "i", "Node"},       {"4", "s", "Node"},
                      {"6", "i", "Background"}, {"7", "i", "Foreground"}, {"8", "n", "Node"}, {"9", "i", "Node"},
                      {"12", "n", "Node"},    {"-1", "n", "Node"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type ? row.type : "absent");
    const std::string type = row.type ? std::string(" type=\"") + row.type + "\"" : "";
    ASSERT_EQ(Run("<RVPlaylistDocument>\n<BHPlaylistNode UUID=\"N\" displayName=\"Node\" isExpanded=\"1\"" + type +
                      " smartDirectoryURL=\"C:\\Media\\Loops\">\n<array bhXMLIvarName=\"children\">\n"
                      "<BHDocumentCue displayName=\"Doc\" filePath=\"C:\\a.pro\"/>\n</array>\n</BHPlaylistNode>\n"
                      "</RVPlaylistDocument>",
                  5),
              0);
    const auto document = Playlists();
    EXPECT_EQ(document.type(), bh::data::PlaylistDocument::TYPE_PRESENTATION);
    const bh::data::Playlist& node = document.root_node();
    EXPECT_EQ(node.uuid().string(), "N");
    EXPECT_EQ(node.name(), row.name);
    EXPECT_TRUE(node.expanded());
    const char shape = row.shape[0];
    EXPECT_EQ(node.has_playlists(), shape == 'g');
    EXPECT_EQ(node.has_items(), shape == 'i' || shape == 's');
    if (node.has_items()) {
      EXPECT_EQ(node.items().items_size(), 1);
    }
    EXPECT_EQ(node.has_smart_directory(), shape == 's');
    if (shape == 's') {
      EXPECT_EQ(node.smart_directory().smart_directory().absolute_string(), "C:\\Media\\Loops");
    }
  }
}

TEST_F(DocumentTest, TagsAreSharedByName) {
  LogRecorder log;
  ASSERT_EQ(RunItems("<BHDocumentCue UUID=\"I1\" displayName=\"A\" tags=\"A,B,A\"/>\n"
                     "<BHDocumentCue UUID=\"I2\" displayName=\"B\" tags=\",C, D,\"/>",
                     "<BHTag name=\"D\" color=\"\"/>"),
            0);
  // The tags array stands before the playlist here; a later BHTag is tried below.
  auto document = Playlists();
  std::vector<std::string> names;
  for (const auto& tag : document.tags()) names.push_back(tag.name());
  EXPECT_EQ(names, (std::vector<std::string>{"D", "A", "B", "", "C", " D"}));
  const auto& items = Sunday(document).items().items();
  ASSERT_EQ(items.size(), 2);
  ASSERT_EQ(items[0].tags_size(), 3);
  EXPECT_EQ(items[0].tags(0).string(), items[0].tags(2).string());
  EXPECT_EQ(items[0].tags(0).string(), document.tags(1).uuid().string());
  EXPECT_EQ(items[0].tags(1).string(), document.tags(2).uuid().string());
  EXPECT_EQ(items[1].tags_size(), 3);  // the empty name, C and " D"; nothing after the trailing comma
  EXPECT_FALSE(document.tags(0).has_color());

  // A BHTag after the items colours the tag they made and keeps its UUID.
  ASSERT_EQ(Run("<RVPlaylistDocument>\n<BHPlaylistNode type=\"3\"><array bhXMLIvarName=\"children\">"
                "<BHDocumentCue UUID=\"I\" displayName=\"x\" tags=\"B\"/></array></BHPlaylistNode>\n"
                "<array bhXMLIvarName=\"tags\"><BHTag name=\"B\" color=\"0 0 1 1\"/></array>\n"
                "</RVPlaylistDocument>",
                5),
            0);
  document = Playlists();
  ASSERT_EQ(document.tags_size(), 1);
  EXPECT_EQ(document.tags(0).color().blue(), 1);
  EXPECT_EQ(document.root_node().items().items(0).tags(0).string(), document.tags(0).uuid().string());
  EXPECT_TRUE(log.Contains("2 Invalid or missing attribute UUID on BHPlaylistNode. Will generate a new UUID."));
}

TEST_F(DocumentTest, WhatEndsAPlaylistOrStageMigration) {
  const std::string kept = "existing output";
  struct Row {
    const char* name;
    std::string xml;
    int kind;
    const char* line;
  };
  const Row rows[] = {
      {"tag without colour", "<r><array bhXMLIvarName=\"tags\"><BHTag name=\"A\"/></array></r>", 5,
       "2 Missing attribute color for BHTag"},
      {"tag without name", "<r><array bhXMLIvarName=\"tags\"><BHTag color=\"\"/></array></r>", 5,
       "2 Found a BHTag without a name"},
      {"tag colour", "<r><array bhXMLIvarName=\"tags\"><BHTag name=\"A\" color=\"1 1\"/></array></r>", 5,
       "2 Failed to parse green value from string 1"},
      {"empty smart playlist inside a group",
       "<r><BHPlaylistNode><array bhXMLIvarName=\"children\"><BHPlaylistNode type=\"4\" smartDirectoryURL=\"\"/>"
       "</array></BHPlaylistNode></r>",
       5, "2 Smart Directory on BHPlaylistNode is empty which can't work for a smart playlist"},
      {"smart playlist without URL", "<r><BHPlaylistNode type=\"4\"/></r>", 5,
       "2 Couldn't find the smart directory URL on a smart BHPlaylistNode"},
      {"unnamed array under a node", "<r><BHPlaylistNode type=\"3\"><array/></BHPlaylistNode></r>", 5,
       "2 Found an array of elements without a property IvarName"},
      {"root array without a name", "<r><array/></r>", 5, "2 Found an array without a bhXMLIvarName array"},
      {"text view without Key",
       "<r><BHStageDisplayLayout><BHStageDisplayTextViewConfiguration enabled=\"1\"/></BHStageDisplayLayout></r>", 4,
       "2 Couldn't find a key representing the type on a stage display layout configuration"},
      {"live next slide",
       "<r><BHStageDisplayLayout><BHStageDisplayTextViewConfiguration enabled=\"1\" Key=\"nextSlide\" "
       "displayMode=\"2\"/></BHStageDisplayLayout></r>",
       4, "2 We don't allow for live slide on a next slide in tav6"},
      {"unknown key",
       "<r><BHStageDisplayLayout><BHStageDisplayTextViewConfiguration enabled=\"true\" Key=\"lyrics\" "
       "displayMode=\"0\"/></BHStageDisplayLayout></r>",
       4, "2 We have a stage display key thats not accepted by text, key == lyrics"},
      {"frame of three numbers",
       "<r><BHStageDisplayLayout><BHStageDisplayViewConfiguration enabled=\"1\" unitFrame=\"{{0, 0}, {1}}\"/>"
       "</BHStageDisplayLayout></r>",
       4, "2 Failed to parse width value from unit rect string  1"},
      {"frame whose height is no number",
       "<r><BHStageDisplayLayout><BHStageDisplayViewConfiguration enabled=\"1\" unitFrame=\"{{0, 0}, {1, }}\"/>"
       "</BHStageDisplayLayout></r>",
       4, "2 Failed to parse height value from unit rect string  "},
      {"text colour",
       "<r><BHStageDisplayLayout><BHStageDisplayTextViewConfiguration enabled=\"1\" Key=\"clock\" "
       "textColor=\"1 x 1 1\"/></BHStageDisplayLayout></r>",
       4, "2 Failed to parse green value from string x 1 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.Write("out.pro", kept);
    LogRecorder log;
    EXPECT_EQ(Run(row.xml, row.kind), -4);
    EXPECT_EQ(ReadAll(output_), kept);
    EXPECT_TRUE(log.Contains(row.line));
  }
}

TEST_F(DocumentTest, PlanningCenterPlan) {
  ASSERT_EQ(Run("<RVPlaylistDocument>\n<BHPlaylistNode UUID=\"R\" displayName=\"Node\" type=\"8\">\n"
                "  <BHPCOPlanCue displayName=\"Sunday plan\" lastUpdated=\"2020-03-01T10:30:15.5Z\">\n"
                "    <plan>\n      <series_title></series_title>\n      <plan_title>Easter</plan_title>\n"
                "      <id>0x1F</id>\n      <dates><!-- none --></dates>\n    </plan>\n"
                "    <array bhXMLIvarName=\"itemCues\">\n"
                "      <BHPCOPlanSongItemCue UUID=\"S\" displayName=\"Song\" filePath=\"/srv/songs/a.pro\">\n"
                "        <item><title>Grace</title><id>12</id><song_id>0x10</song_id><arrangement_id>7"
                "</arrangement_id><attachments><attachment><url>https://x/a.pdf</url><id>5</id>"
                "<filename>a.pdf</filename><created_at>1970-01-02T00:00:00Z</created_at></attachment>"
                "</attachments></item>\n"
                "      </BHPCOPlanSongItemCue>\n"
                "      <BHPCOPlanMediaItemCue UUID=\"M\" displayName=\"Video\"><item/><BHMediaCue UUID=\"x\"/>"
                "</BHPCOPlanMediaItemCue>\n"
                "      <BHPCOPlanHeaderItemCue UUID=\"H\" displayName=\"Welcome\"><BHHeaderCue displayName=\"W\" "
                "color=\"0 0 0 1\"/></BHPCOPlanHeaderItemCue>\n"
                "    </array>\n  </BHPCOPlanCue>\n</BHPlaylistNode>\n</RVPlaylistDocument>",
                5),
            0);
  const auto document = Playlists();
  const bh::data::Playlist& node = document.root_node();
  EXPECT_EQ(node.name(), "Sunday plan");
  const auto& plan = node.pco_plan();
  EXPECT_EQ(plan.plan_id_num(), 31u);
  EXPECT_EQ(plan.plan_id_str(), "0x1F");
  EXPECT_EQ(plan.plan_title(), "Easter");
  EXPECT_EQ(plan.series_title(), "");
  EXPECT_EQ(plan.date_list(), "");
  EXPECT_EQ(plan.update_date().seconds(), 1583058615);
  ASSERT_EQ(node.items().items_size(), 2);  // the media item whose cue has no media is left out
  const auto& song = node.items().items(0);
  EXPECT_EQ(song.uuid().string(), "S");
  const auto& item = song.planning_center().item();
  EXPECT_EQ(item.item_type(), bh::data::PlanningCenterPlan_PlanItem::PLAN_ITEM_TYPE_SONG);
  EXPECT_EQ(item.name(), "Grace");
  EXPECT_EQ(item.linked_song().pco_id_num(), 16u);
  EXPECT_EQ(item.linked_song().pco_id_str(), "0x10");
  EXPECT_EQ(item.linked_song().arrangement_id_num(), 7u);
  ASSERT_EQ(item.attachments_size(), 1);
  EXPECT_EQ(item.attachments(0).url().absolute_string(), "https://x/a.pdf");
  EXPECT_EQ(item.attachments(0).created_date().seconds(), 86400);
  EXPECT_EQ(song.planning_center().linked_data().presentation().document_path().absolute_string(),
            "/srv/songs/a.pro");
  const auto& header = node.items().items(1);
  EXPECT_EQ(header.planning_center().item().item_type(), bh::data::PlanningCenterPlan_PlanItem::PLAN_ITEM_TYPE_HEADER);
  EXPECT_EQ(header.planning_center().linked_data().name(), "W");
  EXPECT_EQ(header.planning_center().linked_data().header().color().alpha(), 1);
}

TEST_F(DocumentTest, ItemKinds) {
  LogRecorder log;
  ASSERT_EQ(RunItems(
                "<BHPresentationScriptCue UUID=\"A\" displayName=\"a\" filePath=\"file:///\"/>\n"
                "<BHPresentationScriptCue UUID=\"B\" displayName=\"b\" filePath=\"file:///x\"/>\n"
                "<BHPresentationScriptCue UUID=\"C\" displayName=\"c\" filePath=\"/x\"/>\n"
                "<BHPresentationScriptCue UUID=\"D\" displayName=\"d\" filePath=\"C:\\x.ppt\"/>\n"
                "<BHPresentationScriptCue UUID=\"E\" displayName=\"e\" filePath=\"\"/>\n"
                "<BHPresentationScriptCue UUID=\"F\" displayName=\"f\"/>\n"
                "<BHHeaderCue UUID=\"H1\" displayName=\"pm\" timerUUID=\"T\" timerType=\"1\" "
                "countDownToTimeFormat=\"1\" duration=\"07:30:00\"/>\n"
                "<BHHeaderCue UUID=\"H2\" displayName=\"24\" color=\"0 0 0 1\" timerUUID=\"T\" timerType=\"1\" "
                "duration=\"07:30:00\"/>\n"
                "<BHHeaderCue UUID=\"H3\" displayName=\"odd\" timerUUID=\"T\" timerType=\"5\" duration=\"00:01:00\" "
                "allowOverrun=\"1\"/>\n"
                "<BHHeaderCue UUID=\"H4\" displayName=\"elapsed\" timerUUID=\"T\" timerType=\"2\" "
                "duration=\"00:01:00\" endTime=\"01:00:00\"/>\n"
                "<BHHeaderCue UUID=\"H5\" displayName=\"open end\" timerUUID=\"T\" timerType=\"2\" "
                "endTime=\"--:--:--\"/>\n"
                "<BHHeaderCue UUID=\"H6\" displayName=\"plain\" timerUUID=\"\"/>\n"
                "<BHMediaCue UUID=\"\" displayName=\"m\" behavior=\"2\" nextCueUUID=\"N\"><BHImageElement "
                "source=\"C:\\a.png\"/></BHMediaCue>\n"
                "<BHAudioCue UUID=\"\" displayName=\"s\"><BHAudioElement source=\"C:\\a.wav\"/></BHAudioCue>\n"
                "<BHDocumentCue UUID=\"DOC\" displayName=\"doc\" filePath=\"songs/a.pro\" selectedArrangementID=\"AR\"/>"),
            0);
  const auto document = Playlists();
  const auto& items = Sunday(document).items().items();
  ASSERT_EQ(items.size(), 14);  // F has no filePath
  auto url = [&](int i) { return items[i].cue().actions(0).external_presentation().url(); };
  EXPECT_EQ(url(0).relative_path(), "file:///");
  EXPECT_EQ(url(1).absolute_string(), "file:///x");
  EXPECT_EQ(url(2).absolute_string(), "/x");
  EXPECT_EQ(url(3).relative_path(), "C:\\x.ppt");
  EXPECT_TRUE(url(4).has_relative_path());
  EXPECT_EQ(items[0].cue().uuid().string(), "A");
  EXPECT_NE(items[0].uuid().string(), "A");
  EXPECT_EQ(items[0].cue().actions(0).type(), bh::data::Action::ACTION_TYPE_EXTERNAL_PRESENTATION);
  auto configuration = [&](int i) { return items[i].header().actions(0).timer().timer_configuration(); };
  EXPECT_EQ(configuration(5).countdown_to_time().time_of_day(), 70200);
  EXPECT_EQ(configuration(5).countdown_to_time().period(),
            bh::data::Timer_Configuration_TimerTypeCountdownToTime::TIME_PERIOD_PM);
  EXPECT_EQ(items[5].header().color().red(), 1);  // no colour: white
  EXPECT_EQ(configuration(6).countdown_to_time().time_of_day(), 27000);
  EXPECT_EQ(configuration(6).countdown_to_time().period(),
            bh::data::Timer_Configuration_TimerTypeCountdownToTime::TIME_PERIOD_24);
  EXPECT_EQ(configuration(7).countdown().duration(), 60);
  EXPECT_TRUE(configuration(7).allows_overrun());
  EXPECT_EQ(configuration(8).elapsed_time().start_time(), 60);
  EXPECT_EQ(configuration(8).elapsed_time().end_time(), 3600);
  EXPECT_TRUE(configuration(8).elapsed_time().has_end_time());
  EXPECT_FALSE(configuration(9).elapsed_time().has_end_time());
  EXPECT_EQ(items[10].header().actions_size(), 0);
  const auto& media = items[11].cue();
  EXPECT_EQ(media.uuid().string(), "");
  EXPECT_EQ(media.completion_target_uuid().string(), "N");
  EXPECT_EQ(media.completion_action_type(), bh::data::Cue::COMPLETION_ACTION_TYPE_LAST);
  EXPECT_EQ(media.actions(0).media().layer_type(), bh::data::Action::LAYER_TYPE_FOREGROUND);
  EXPECT_EQ(media.name(), "m");
  EXPECT_EQ(items[12].cue().uuid().string().size(), 36u);
  EXPECT_EQ(items[13].presentation().document_path().absolute_string(), "songs/a.pro");
  EXPECT_EQ(items[13].presentation().arrangement().string(), "AR");
  EXPECT_TRUE(log.Contains("2 Found a BHPresentationScriptCue without a filePath"));
  EXPECT_TRUE(log.Contains("2 Missing attribute type for clock node"));
  EXPECT_TRUE(log.Contains("2 Missing a UUID for BHMediaCue in a playlist. Will generate a new UUID."));
  for (const std::string& line : log.Lines()) EXPECT_NE(line, "2 Missing a UUID for BHMediaCue in a playlist");
}

TEST_F(DocumentTest, StageLayouts) {
  LogRecorder log;
  const std::string text = "BHStageDisplayTextViewConfiguration enabled=\"1\" displayName=\"";
  ASSERT_EQ(Run("<RVStageDisplayLayouts>\n<BHStageDisplayLayout uuid=\"5d1a3c2e-0000-4000-8000-0000000000aa\" "
                "displayName=\"Band\">\n"
                "  <" + text + "Now\" Key=\"currentSlide\" displayMode=\"0\" unitFrame=\"{{0.5, 0.25}, {0.5, 0.5}}\" "
                "textAlignment=\"2\" fontSize=\"48\"/>\n"
                "  <" + text + "Img\" Key=\"currentSlide\" unitFrame=\"0, 0, 1, 1\"/>\n"
                "  <" + text + "Live\" Key=\"currentSlide\" displayMode=\"2\"/>\n"
                "  <" + text + "Clock\" Key=\"clock\" displayMode=\"1\" textAlignment=\"7\"/>\n"
                "  <" + text + "Notes\" Key=\"nextSlideNotes\" textAlignment=\"3\" textColor=\"1 0 0 1\"/>\n"
                "  <BHStageDisplayTextViewConfiguration Key=\"clock\" displayName=\"Off\"/>\n"
                "  <BHStageDisplayViewConfiguration enabled=\"1\" displayName=\"PCO\" Key=\"pcoLive\"/>\n"
                "  <BHStageDisplayViewConfiguration enabled=\"1\" displayName=\"Other\" Key=\"other\"/>\n"
                "  <BHStageDisplayMessageTextViewConfiguration enabled=\"1\" displayName=\"Msg\"/>\n"
                "  <array bhXMLIvarName=\"timers\">\n"
                "    <" + text + "T1\"/>\n    <" + text + "T2\"/>\n  </array>\n"
                "</BHStageDisplayLayout>\n</RVStageDisplayLayouts>",
                4),
            0);
  const auto document = Read<bh::data::Stage_Document>();
  ASSERT_EQ(document.layouts_size(), 1);
  const auto& layout = document.layouts(0);
  EXPECT_EQ(layout.name(), "Band");
  EXPECT_EQ(layout.slide().uuid().string(), "5d1a3c2e-0000-4000-8000-0000000000aa");
  EXPECT_NE(layout.uuid().string(), layout.slide().uuid().string());
  EXPECT_EQ(layout.slide().size().width(), 1920);
  const auto& elements = layout.slide().elements();
  ASSERT_EQ(elements.size(), 10);
  const auto& now = elements[0];
  EXPECT_EQ(now.element().bounds().origin().x(), 960);
  EXPECT_EQ(now.element().bounds().origin().y(), 270);
  EXPECT_EQ(now.element().bounds().size().width(), 960);
  EXPECT_EQ(now.element().bounds().size().height(), 540);
  EXPECT_EQ(now.element().path().points_size(), 4);
  EXPECT_TRUE(now.element().path().closed());
  EXPECT_EQ(now.element().path().points(2).q1().x(), 1);
  EXPECT_EQ(now.info(), 2u);
  EXPECT_EQ(now.element().text().scale_behavior(), bh::data::Graphics_Text::SCALE_BEHAVIOR_SCALE_FONT_DOWN);
  const auto& attributes = now.element().text().attributes();
  EXPECT_EQ(attributes.font().name(), "Arial");
  EXPECT_EQ(attributes.font().size(), 48);
  EXPECT_EQ(attributes.paragraph_style().alignment(), bh::data::Graphics_Text_Attributes::ALIGNMENT_CENTER);
  EXPECT_TRUE(now.data_links(0).has_slide_text());
  EXPECT_TRUE(elements[1].data_links(0).has_slide_image());
  EXPECT_EQ(elements[1].element().bounds().size().height(), 1080);
  EXPECT_FALSE(elements[1].element().has_text());
  EXPECT_EQ(elements[2].data_links(0).output_screen().screen_id().string(), "LIVE-SLIDE-MIGRATION");
  EXPECT_TRUE(elements[2].element().fill().enable());
  EXPECT_EQ(elements[2].element().bounds().size().width(), 1920);  // no frame: the whole slide
  EXPECT_EQ(elements[3].data_links(0).clock_text().clock_format_string(), "${clock}");
  EXPECT_EQ(elements[3].element().text().attributes().paragraph_style().alignment(),
            bh::data::Graphics_Text_Attributes::ALIGNMENT_CENTER);
  EXPECT_EQ(elements[3].element().text().attributes().font().size(), 200);
  EXPECT_EQ(elements[4].data_links(0).slide_text().source_slide(),
            bh::data::Slide_Element_DataLink::SLIDE_SOURCE_TYPE_NEXT_SLIDE);
  EXPECT_EQ(elements[4].element().text().attributes().paragraph_style().alignment(),
            bh::data::Graphics_Text_Attributes::ALIGNMENT_JUSTIFIED);
  EXPECT_EQ(elements[4].element().text().attributes().text_solid_fill().red(), 1);
  EXPECT_FALSE(elements[0].element().text().attributes().has_text_solid_fill());
  EXPECT_TRUE(elements[5].data_links(0).has_pco_live());
  EXPECT_EQ(elements[6].data_links(0).PropertyType_case(), bh::data::Slide_Element_DataLink::PROPERTYTYPE_NOT_SET);
  EXPECT_TRUE(elements[6].element().fill().enable());
  const auto& message = elements[7].data_links(0).stage_message();
  EXPECT_TRUE(message.should_flash());
  EXPECT_FLOAT_EQ(message.flash_color().red(), 0.135f);
  EXPECT_FLOAT_EQ(message.flash_color().blue(), 0.025f);
  EXPECT_EQ(elements[8].data_links(0).timer_text().timer_name(), "T1");
  EXPECT_EQ(elements[9].data_links(0).timer_text().timer_name(), "T2");
  EXPECT_NE(elements[8].data_links(0).timer_text().timer_uuid().string(),
            elements[9].data_links(0).timer_text().timer_uuid().string());
  EXPECT_EQ(elements[8].data_links(0).timer_text().timer_format().hour(), bh::data::Timer_Format::STYLE_REMOVE_LONG);
  EXPECT_TRUE(log.Contains(
      "2 Couldn't find a displayMode representing the display type on a stage display layout configuration"));
  EXPECT_TRUE(log.Contains("2 Couldn't get the stage message flash color"));
  EXPECT_TRUE(log.Contains("1 Found a child item we were not expecting text"));
}

}  // namespace
}  // namespace tav::test

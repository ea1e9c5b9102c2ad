// Audio file names, metadata, recording encoders and rates, and the space of a volume, held
// against df for the volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mediaMetadata.pb.h"
#include "tavcore/rendering/MediaInformation.h"
#include "tavcore/support/ReportRecorder.h"
#include "tests/support/Command.h"
#include "tests/support/ScratchDir.h"
#include "zeapi/public/zeFacadeTypes.h"

namespace rendering {
namespace {

TEST(MediaInformation, AudioFilesByTheirExtension) {
  const struct {
    const char* path;
    bool audio;
  } cases[] = {{"/a/song.mp3", true}, {"/a/song.aif", true},  {"/a/song.MP3", false}, {"/a/clip.mp4", false},
               {"x.midi", true},      {"x.mid", true},        {"", false},           {"mp3", false},
               {"/a/b.wav", true},    {"/a/b.wav.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAudioFileExtension(c.path), c.audio) << c.path;
}

TEST(MediaInformation, MetadataKeepsAnUnknownKindsPreviousContentType) {
  zeMediaData data;
  data.width = 1280, data.height = 720, data.frameRate = 30, data.duration = 6, data.audioChannels = 2;
  data.decoder = "h264", data.artist = "A", data.title = "T", data.nativeRotation = 270, data.kind = 3;
  data.hasAlpha = true;
  bh::data::MediaMetadataRequestResponse_Metadata metadata;
  MetadataFromMediaData(metadata, data);
  EXPECT_EQ(metadata.width(), 1280u);
  EXPECT_EQ(metadata.fps(), 30.0f);
  EXPECT_EQ(metadata.codec(), "h264");
  EXPECT_EQ(metadata.rotation(), 270.0f);
  EXPECT_EQ(metadata.content_type(), bh::data::MediaMetadataRequestResponse_Metadata::CONTENT_TYPE_VIDEO);
  EXPECT_TRUE(metadata.has_alpha_channel());
  data.kind = 5;
  MetadataFromMediaData(metadata, data);
  EXPECT_EQ(metadata.content_type(), bh::data::MediaMetadataRequestResponse_Metadata::CONTENT_TYPE_VIDEO);
}

TEST(MediaInformation, RecordingEncodersAndRates) {
  tav::test::ReportRecorder reports;
  const int codecs[][2] = {{0, 4}, {1, 4}, {2, 5}, {3, 0}, {6, 3}, {7, 9}, {8, 10}, {12, 11}, {13, 14}, {14, 12},
                           {15, 13}};
  for (const auto& c : codecs) EXPECT_EQ(EncoderTypeFromRecordingCodec(c[0]), c[1]) << c[0];
  EXPECT_TRUE(reports.Messages().empty());
  EXPECT_EQ(EncoderTypeFromRecordingCodec(16), 4);
  EXPECT_EQ(reports.Messages(), std::vector<std::string>{"Unknown recording codec"});
  const int hosts[][2] = {{4, 0}, {12, 1}, {5, 2}, {13, 3}, {0, 4}, {9, 8}, {10, 9}, {6, 10}, {11, 13}, {14, 14}};
  for (const auto& h : hosts) EXPECT_EQ(HostCodecFromEncoderType(h[0]), h[1]) << h[0];
  EXPECT_EQ(FrameRateFromRecording(6), 59.94);
  EXPECT_EQ(FrameRateFromRecording(3), 29.97);
  EXPECT_EQ(FrameRateFromRecording(1), 24.0);
  EXPECT_EQ(FrameRateFromRecording(0), 0.0);
  EXPECT_EQ(reports.Messages().back(), "Unknown recording frame rate");
  EXPECT_EQ(reports.Messages().size(), 2u);
}

TEST(MediaInformation, DiskSpaceOfAVolumeAsDfSeesIt) {
  tavtest::ScratchDir dir;
  const DiskSpace space = GetDiskSpace(dir.path().c_str());
  // df's 1-byte blocks: total and the free bytes the volume has (used subtracted from the size).
  const std::string df = tavtest::RunCommand("stat -f -c '%S %b %f' '" + dir.path().string() + "'").output;
  unsigned long long block = 0, blocks = 0, free = 0;
  ASSERT_EQ(std::sscanf(df.c_str(), "%llu %llu %llu", &block, &blocks, &free), 3) << df;
  EXPECT_EQ(space.totalBytes, block * blocks);
  EXPECT_NEAR(static_cast<double>(space.freeBytes), static_cast<double>(block * free), 64.0 * 1024 * 1024);
  const std::string sameAsRoot = tavtest::RunCommand("[ \"$(stat -c %d '" + dir.path().string() +
                                                     "')\" = \"$(stat -c %d /)\" ] && echo yes || echo no").output;
  EXPECT_EQ(space.onSystemDrive, sameAsRoot.starts_with("yes"));

  const DiskSpace missing = GetDiskSpace((dir.path() / "not" / "there").c_str());
  EXPECT_EQ(missing.freeBytes, 0u);
  EXPECT_EQ(missing.totalBytes, 0u);
  EXPECT_FALSE(missing.error.empty()) << "a volume that cannot be queried says why";
  EXPECT_TRUE(space.error.empty()) << space.error;
  EXPECT_TRUE(GetDiskSpace("/").onSystemDrive);
}

}  // namespace
}  // namespace rendering

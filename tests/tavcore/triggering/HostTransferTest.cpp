// The host requests whose replies come later or carry a cue: a playlist item's cue and its client
// data, and trigger data answered through the record's completion, once, with the parsed item; a
// request no host takes frees what it allocated and never completes; text render replies are freed
// whatever their length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cue.pb.h"
#include "tavCore.pb.h"
#include "tavcore/support/RecordingTriggerHost.h"
#include "tavcore/triggering/engine/ClientChannel.h"

namespace tav::triggering {
namespace {

// Reply bytes as the host allocates them; the core frees them.
void* HostBytes(const std::string& bytes, uint32_t* length) {
  void* block = std::malloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  *length = static_cast<uint32_t>(bytes.size());
  return block;
}

TEST(HostTransferTest, APlaylistItemsCueAndClientDataComeBackOnlyWithAReplyThatParses) {
  auto host = std::make_shared<test::RecordingTriggerHost>();
  ClientContext context;
  context.triggerHandle = 9;
  ClientChannel channel(context, host);
  bh::data::Cue stored;
  stored.set_name("Walk-in");
  struct Case {
    const char* what;
    std::string reply;  // "-": none
    bool result;
  };
  const Case cases[] = {{"a cue", stored.SerializeAsString(), true}, {"no reply", "-", false},
                        {"bytes that are no cue", "\xff\xff\xff", false}};
  const TavUUID item = *uuid::ParseOptional("17e70000-0000-4000-8000-000000000001");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string seen;
    host->transfer = [&](const ClientContext& owner, void* record) {
      auto* request = static_cast<PlaylistItemCueTransfer*>(record);
      ASSERT_EQ(request->operation, 14);
      seen = std::to_string(owner.triggerHandle) + " " + std::to_string(request->flag) + " " +
             uuid::ToString(*request->item).substr(0, 8) + " " + request->name + " " +
             std::to_string(request->second) + " " + std::to_string(request->handle);
      if (c.reply != "-") request->reply = HostBytes(c.reply, &request->replyLength);
      request->clientData = 77;
    };
    bh::data::Cue target;
    uint64_t clientData = 0;
    EXPECT_EQ(channel.RequestPlaylistItemCue(3, &item, "Opening", true, 42, &target, &clientData), c.result);
    EXPECT_EQ(seen, "9 3 17e70000 Opening 1 42");
    EXPECT_EQ(clientData, c.result ? 77u : 0u);
    EXPECT_EQ(target.name(), c.result ? "Walk-in" : "");
  }
  EXPECT_FALSE(channel.RequestPlaylistItemCue(3, &item, "Opening", true, 42, nullptr, nullptr));
}

TEST(HostTransferTest, TriggerDataCompletesOnceWithTheHostsAnswer) {
  auto host = std::make_shared<test::RecordingTriggerHost>();
  ClientChannel channel({}, host);
  bh::data::NetworkIdentifier identifier;
  identifier.add_identifiers()->set_index(2);
  identifier.add_identifiers()->set_name("Song");
  bh::data::NetworkTriggerDataItem item;
  item.mutable_cue()->set_name("Chorus");
  const std::string answer = item.SerializeAsString();

  struct Case {
    const char* what;
    int32_t status;
    bool withBytes;
    std::string heard;
  };
  const Case cases[] = {{"an item", 0, true, "1 Chorus 5"}, {"a failure", 3, true, "0 - 0"},
                        {"no bytes", 0, false, "0 - 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TriggerDataTransfer held;
    std::string sent;
    host->asyncTransfer = [&](const ClientContext&, void* record) {
      held = *static_cast<TriggerDataTransfer*>(record);
      sent.assign(static_cast<const char*>(held.bytes), static_cast<size_t>(held.length));
    };
    std::vector<std::string> heard;
    ASSERT_TRUE(channel.RequestTriggerData(11, identifier, 4, [&](bool ok, const bh::data::NetworkTriggerDataItem* got,
                                                                  uint64_t user) {
      heard.push_back(std::to_string(ok) + " " + (got ? got->cue().name() : "-") + " " + std::to_string(user));
    }));
    EXPECT_EQ(held.operation, 20);
    EXPECT_EQ(held.handle, 11u);
    EXPECT_EQ(held.type, 4);
    EXPECT_EQ(sent, identifier.SerializeAsString());
    EXPECT_TRUE(heard.empty());  // later, when the host answers
    TriggerDataReply reply;
    reply.status = c.status;
    if (c.withBytes) {
      reply.bytes = answer.data();
      reply.length = static_cast<uint32_t>(answer.size());
    }
    reply.user = 5;
    held.completion(&reply, held.user);
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
  }

  // Nothing to ask, nobody to complete, or no host that takes it: nothing completes, nothing leaks.
  int completed = 0;
  auto count = [&](bool, const bh::data::NetworkTriggerDataItem*, uint64_t) { ++completed; };
  EXPECT_FALSE(channel.RequestTriggerData(11, bh::data::NetworkIdentifier(), 4, count));
  EXPECT_FALSE(channel.RequestTriggerData(11, identifier, 4, nullptr));
  host->asyncTransfer = nullptr;
  EXPECT_TRUE(channel.RequestTriggerData(11, identifier, 4, count));
  EXPECT_EQ(completed, 0);
}

// Every buffer the host hands over is the core's to free, one with no length too (the sanitizer
// build reports it otherwise); layers land on the element only from bytes that parse.
TEST(HostTransferTest, TextRenderInfoRepliesAreTakenAndFreedWhateverTheirLength) {
  auto host = std::make_shared<test::RecordingTriggerHost>();
  ClientChannel channel({}, host);
  bh::data::SlideElementTextRenderInfo info;
  info.add_layers()->set_layer_type(bh::data::SlideElementTextRenderInfo::LAYER_TYPE_MASK);
  struct Case {
    const char* what;
    std::string bytes;  // "-": no buffer
    bool zeroLength;
    bool result;
    size_t layers;
  };
  const Case cases[] = {{"no buffer", "-", false, true, 0},
                        {"a buffer of no length", "\x08\x01", true, true, 0},
                        {"one layer", info.SerializeAsString(), false, true, 1},
                        {"bytes that do not parse", "\xff\xff\xff", false, false, 0}};
  const TavUUID slide = *uuid::ParseOptional("5e5e0000-0000-4000-8000-000000000001");
  const TavUUID element = *uuid::ParseOptional("e1e10000-0000-4000-8000-000000000001");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host->transfer = [&](const ClientContext&, void* record) {
      auto* request = static_cast<TextRenderInfoTransfer*>(record);
      ASSERT_EQ(request->operation, 21);
      if (c.bytes == "-") return;
      uint32_t length = 0;
      request->reply = HostBytes(c.bytes, &length);
      request->replyLength = c.zeroLength ? 0 : length;
    };
    ElementRenderInfoMap map;
    EXPECT_EQ(channel.RequestTextRenderInfo(&slide, &element, 3, map), c.result);
    EXPECT_EQ(map.count(element) ? map[element].size() : 0u, c.layers);
  }
}

}  // namespace
}  // namespace tav::triggering

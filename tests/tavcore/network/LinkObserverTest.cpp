// The link group observer and the network API listener's link steps: members and the link setting
// reported to the clock sync, link actions offered to the network trigger controller before the
// dispatcher and the host, the link setting passed on from configurations in and out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavApi.pb.h"
#include "tavcore/network/EndpointHandlers.h"
#include "tavcore/network/LinkGroupObserver.h"
#include "tavcore/runtime/INetworkTriggerController.h"
#include "tavcore/runtime/InterfaceRegistry.h"

namespace {

using namespace tav;
using LinkLines = std::vector<std::string>;

// What the observer's two callbacks heard, one line each.
struct LinkHeard {
  LinkLines lines;
  LinkGroupObserver::MembersCallback Members() {
    return [this](const std::vector<ClockSync::SyncMachine>& machines) {
      std::string line = "members";
      for (const auto& machine : machines) line += " " + machine.address + ":" + std::to_string(machine.port);
      lines.push_back(line);
    };
  }
  LinkGroupObserver::StateCallback State() {
    return [this](bool enabled, uint16_t port) {
      lines.push_back(std::string(enabled ? "on " : "off ") + std::to_string(port));
    };
  }
};

bh::data::TavLink_GroupDefinition LinkGroup(const std::vector<std::pair<std::string, uint32_t>>& members) {
  bh::data::TavLink_GroupDefinition group;
  for (const auto& [ip, port] : members) {
    auto* member = group.add_members();
    member->set_ip(ip);
    member->set_port(port);
  }
  return group;
}

bh::data::TavApiIn GroupUpdate(const std::vector<std::pair<std::string, uint32_t>>& members) {
  bh::data::TavApiIn in;
  *in.mutable_handler_in()->mutable_group_update() = LinkGroup(members);
  return in;
}

bh::data::TavApiNetworkConfiguration NetworkConfiguration(bool network, bool link, uint32_t port) {
  bh::data::TavApiNetworkConfiguration configuration;
  configuration.set_enable_network(network);
  configuration.set_link_enable(link);
  configuration.set_port(port);
  return configuration;
}

TEST(LinkGroupObserver, ReportsMembersAndTheLinkSetting) {
  LinkGroupObserver observer;
  LinkHeard heard;
  observer.ObserveIncoming(GroupUpdate({{"10.0.0.9", 1}}));  // before the callbacks: not remembered
  observer.SetCallbacks(heard.Members(), heard.State());
  observer.Configure(NetworkConfiguration(true, true, 60157));
  observer.ObserveIncoming(GroupUpdate({{"10.0.0.1", 60157}, {"10.0.0.2", 65537}, {"10.0.0.3", 70000}}));
  observer.Configure(NetworkConfiguration(false, true, 65535));
  observer.ObserveIncoming(GroupUpdate({}));
  observer.Configure(NetworkConfiguration(true, true, 65536));
  bh::data::TavApiOut out;
  *out.mutable_handler_out()->mutable_group_definition() = LinkGroup({{"10.0.0.4", 2}});
  observer.ObserveOutgoing(out);
  *out.mutable_handler_out()->mutable_configuration() = NetworkConfiguration(true, false, 3);
  observer.ObserveOutgoing(out);
  bh::data::TavApiIn other;
  other.mutable_network_api()->mutable_action()->mutable_status();
  observer.ObserveIncoming(other);
  EXPECT_EQ(heard.lines, (LinkLines{"on 60157", "members", "members 10.0.0.1:60157 10.0.0.2:1 10.0.0.3:4464",
                                "off 65535", "members 10.0.0.1:60157 10.0.0.2:1 10.0.0.3:4464", "members",
                                "on 0", "members", "members 10.0.0.4:2", "off 3", "members 10.0.0.4:2"}));
}

// A network trigger controller that keeps the actions offered and answers as told.
struct FakeLink final : triggering::INetworkTriggerController {
  bool ForwardAction(uint64_t, const bh::data::Action&, const bh::data::TriggerOptions&) override {
    return false;
  }
  void ForwardClear(int32_t, const bh::data::NetworkIdentifier&) override {}
  void ForwardPresentationTrigger(const bh::data::TriggerOptions&) override {}
  void OperationActivated(uint64_t, double) override {}
  void OperationCanceled(uint64_t) override {}
  void PrerollComplete(uint64_t) override {}
  bool LinkMessageReceived(const bh::data::NetworkAPI_Action& action) override {
    offered.push_back(action.ShortDebugString());
    return decline;
  }
  bool SetLinkEnabled(bool enabled) override {
    settings.push_back(enabled);
    return false;
  }
  void UpdateClockSync(uint64_t, double, int64_t) override {}
  LinkLines offered;
  std::vector<bool> settings;
  bool decline = false;
};

LinkLines* g_linkRequests = nullptr;

WSCallbacks RecordingLinkHost(LinkLines& requests) {
  g_linkRequests = &requests;
  WSCallbacks callbacks;
  callbacks.request = [](uint64_t, int32_t, void*, void*, ClientRequest* request, ClientAnswer*) {
    g_linkRequests->emplace_back(request->data, request->size);
    return 0;
  };
  return callbacks;
}

class LinkListener : public ::testing::Test {
 protected:
  LinkListener() {
    InterfaceRegistry::Current().Set<triggering::INetworkTriggerController>(link);
    handler = std::make_unique<TavNetworkAPINetworkHandler>();
    const WSCallbacks callbacks = RecordingLinkHost(requests);
    handler->RegisterEndpoint(&callbacks);  // without a hub: reported, registered all the same
    handler->SetLinkCallbacks(heard.Members(), heard.State());
  }
  void Receive(const std::string& bytes) { handler->OnData(3, {bytes.data(), bytes.size()}); }

  std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
  std::unique_ptr<TavNetworkAPINetworkHandler> handler;
  LinkLines requests;
  LinkHeard heard;
};

TEST_F(LinkListener, LinkActionsGoToTheControllerFirst) {
  bh::data::TavApiIn in;
  in.mutable_network_api()->mutable_action()->mutable_look()->mutable_identifier()->set_index(2);
  Receive(in.SerializeAsString());
  EXPECT_EQ(link->offered, LinkLines{"look { identifier { index: 2 } }"});
  EXPECT_TRUE(requests.empty()) << "executed by the controller, never the host's";
  link->decline = true;
  const std::string status("\x12\x04\x0A\x02\x52\x00", 6);
  Receive(status);
  EXPECT_EQ(requests, LinkLines{status}) << "declined: to the host";
  const std::string garbage("\x12\x7F\x01", 3);
  const std::string badText = std::string("\x12\x09\x0A\x07\x42\x05\x0A\x03\x12\x01", 10) + "\xFF";
  Receive(garbage);
  Receive(badText);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], garbage) << "unparsable bytes reach the host unchanged";
  EXPECT_EQ(requests[2], badText) << "invalid UTF-8 reaches the host unchanged";
  EXPECT_EQ(link->offered.size(), 2u);
}

TEST_F(LinkListener, TrafficAndConfigurationsReachTheObserverAndTheLinkSetting) {
  Receive(GroupUpdate({{"127.0.0.3", 0x10000 + 7001}}).SerializeAsString());
  const std::string on = NetworkConfiguration(true, true, 0x10000 + 7000).SerializeAsString();
  handler->Configure({on.data(), on.size()});
  bh::data::TavApiOut out;
  *out.mutable_handler_out()->mutable_configuration() = NetworkConfiguration(false, true, 7000);
  const std::string off = out.SerializeAsString();
  handler->Send(3, {off.data(), off.size()});  // without a hub nothing is written; the observer still sees it
  handler.reset();
  EXPECT_EQ(heard.lines, (LinkLines{"members 127.0.0.3:7001", "on 7000", "members 127.0.0.3:7001", "off 7000",
                                "members 127.0.0.3:7001"}));
  EXPECT_EQ(link->settings, (std::vector<bool>{true, false, false}))
      << "on, off, and off as the listener goes";
}

// The sent side reads only envelopes that hold a `handler_out`; a oneof keeps the last of its fields,
// so one written after a `network_api` still counts, and bytes that cannot be read change nothing.
TEST_F(LinkListener, SentEnvelopesReachTheObserverOnlyWithAHandlerOut) {
  bh::data::TavApiOut api;
  api.mutable_network_api()->mutable_action()->mutable_preroll_complete()->set_id(1);
  bh::data::TavApiOut configuration;
  *configuration.mutable_handler_out()->mutable_configuration() = NetworkConfiguration(true, true, 7000);
  const std::string apiBytes = api.SerializeAsString();
  const std::string rows[] = {apiBytes, apiBytes + configuration.SerializeAsString(), std::string("\x0A\x7F", 2),
                              apiBytes + std::string("\x00", 1)};
  for (const auto& bytes : rows) handler->Send(3, {bytes.data(), bytes.size()});
  EXPECT_EQ(heard.lines, (LinkLines{"on 7000", "members"}));
  EXPECT_EQ(link->settings, (std::vector<bool>{true}));
}

}  // namespace

// libBHIPCCore.so as a host loads it: every entry point is there, and a channel it serves
// receives what this process writes through its own copy of the hub.
#include <dlfcn.h>

#include "HubFixture.h"
#include "support/SharedLibrary.h"

namespace {

using namespace hubtest;

struct Got {
  std::mutex lock;
  std::condition_variable cv;
  std::string payload;
  static void OnData(void* user, endpoint_id_t, uint64_t, const char* data, uint64_t length, void*) {
    auto* self = static_cast<Got*>(user);
    std::lock_guard guard(self->lock);
    self->payload.assign(data, length);
    self->cv.notify_all();
  }
};

void LibraryStatusIgnored(void*, status_t) {}

class HubLibrary : public HubFixture {};

TEST_F(HubLibrary, ServesAChannelAsAHostLoadsIt) {
  tavtest::SharedLibrary lib("libBHIPCCore.so");
  for (const char* name : {"tav_ipc_hub_start", "tav_ipc_hub_stop", "connect_to_hub", "disconnect_from_hub",
                           "register_endpoint", "register_remote_client", "unregister_remote_client",
                           "set_client_registration_callback", "write_data", "tcp_startup", "tcp_shutdown",
                           "tcp_register_endpoint", "tcp_connect_endpoint", "tcp_connected", "tcp_write_data",
                           "tcp_close_endpoint"}) {
    EXPECT_NE(lib.Find(name), nullptr) << name;
  }
  auto connect = lib.Get<decltype(connect_to_hub)>("connect_to_hub");
  auto reg = lib.Get<decltype(register_endpoint)>("register_endpoint");
  auto disconnect = lib.Get<decltype(disconnect_from_hub)>("disconnect_from_hub");

  Got got;
  void* served = connect(&got, 0, &LibraryStatusIgnored);
  ASSERT_EQ(reg(served, 11, &Got::OnData, nullptr), 11);
  void* writer = connect_to_hub(nullptr, 1, &LibraryStatusIgnored);
  write_data(writer, 11, 5, "through the library", 19);
  EXPECT_TRUE(WaitUntil(got.lock, got.cv, [&] { return !got.payload.empty(); }));
  EXPECT_EQ(got.payload, "through the library");
  disconnect_from_hub(writer);
  disconnect(served);
}

}  // namespace

// The library's C surface: thin calls into the context, monitor and TCP transport.
#include "hub/BHIPCCore.h"
#include "hub/HubClientContext.h"
#include "hub/HubFolder.h"
#include "hub/HubLog.h"
#include "hub/HubMonitor.h"
#include "hub/TcpTransport.h"

using hub::HubClientContext;

extern "C" {

BHIPC_EXPORT void* tav_ipc_hub_start(void* user, hub_status_callback_t status, hub_log_sink_t info,
                                     hub_log_sink_t warning, hub_log_sink_t error) {
  hub::InstallLogSinks(info, warning, error);
  hub::PrepareHubFolder();
  if (status) status(user, HUB_STATUS_READY, nullptr, 0);
  return new hub::HubMonitor(user, status);
}

BHIPC_EXPORT void* tav_ipc_hub_start_own(void* user, hub_status_callback_t status, hub_log_sink_t info,
                                         hub_log_sink_t warning, hub_log_sink_t error) {
  hub::InstallLogSinks(info, warning, error);
  std::optional<hub::OwnHubFolder> folder = hub::OwnHubFolder::Make();
  if (status) status(user, HUB_STATUS_READY, nullptr, 0);
  return new hub::HubMonitor(user, status, folder ? std::move(*folder) : hub::OwnHubFolder());
}

BHIPC_EXPORT void tav_ipc_hub_stop(void* hub) { delete static_cast<hub::HubMonitor*>(hub); }

BHIPC_EXPORT const char* tav_ipc_hub_folder(void* hub) {
  return hub ? static_cast<hub::HubMonitor*>(hub)->Folder().c_str() : "";
}

BHIPC_EXPORT void* connect_to_hub(void* user, int32_t /*identifier*/, connection_status_callback_t status) {
  return new HubClientContext(user, status);
}

BHIPC_EXPORT void* connect_to_own_hub(const char* folder, hub_thread_start_t thread_start, void* thread_user,
                                      void* user, int32_t /*identifier*/, connection_status_callback_t status) {
  return new HubClientContext(user, status, hub::Place{folder ? folder : "", thread_start, thread_user});
}

// From a data callback (its caller held the last reference to the connection) every reader but the
// callback's own is joined at once; that one is joined on a thread of its own once the callback returns.
BHIPC_EXPORT void disconnect_from_hub(void* context) { delete static_cast<HubClientContext*>(context); }

BHIPC_EXPORT int32_t register_endpoint(void* context, endpoint_id_t channel, endpoint_data_callback_t data,
                                       void* callback_context) {
  if (!context) return -1;
  return static_cast<HubClientContext*>(context)->RegisterEndpoint(channel, data, callback_context);
}

BHIPC_EXPORT void set_client_registration_callback(void* context, endpoint_id_t channel,
                                                   client_registration_callback_t callback) {
  if (context) static_cast<HubClientContext*>(context)->SetClientRegistrationCallback(channel, callback);
}

BHIPC_EXPORT void write_data(void* context, endpoint_id_t channel, uint64_t client_id, const void* data,
                             int32_t length) {
  if (context) static_cast<HubClientContext*>(context)->WriteData(channel, client_id, data, length);
}

BHIPC_EXPORT void register_remote_client(void* context, endpoint_id_t channel, uint64_t client_id) {
  if (context) static_cast<HubClientContext*>(context)->RegisterRemoteClient(channel, client_id, true);
}

BHIPC_EXPORT void unregister_remote_client(void* context, endpoint_id_t channel, uint64_t client_id) {
  if (context) static_cast<HubClientContext*>(context)->RegisterRemoteClient(channel, client_id, false);
}

BHIPC_EXPORT int32_t tcp_startup(void) { return hub::TcpStartup(); }

BHIPC_EXPORT int32_t tcp_shutdown(void) { return hub::TcpShutdown(); }

BHIPC_EXPORT void* tcp_register_endpoint(int32_t port, int32_t all_interfaces, tcp_data_callback_t callback,
                                         void* user) {
  return hub::TcpRegisterEndpoint(port, all_interfaces != 0, callback, user);
}

BHIPC_EXPORT void* tcp_connect_endpoint(const char* host, int32_t port, tcp_data_callback_t callback, void* user) {
  return hub::TcpConnectEndpoint(host, port, callback, user);
}

BHIPC_EXPORT int32_t tcp_connected(void* endpoint) {
  return hub::TcpConnected(static_cast<hub::TcpEndpoint*>(endpoint)) ? 1 : 0;
}

BHIPC_EXPORT int32_t tcp_write_data(void* endpoint, const char* data, int32_t length, uint32_t index) {
  return hub::TcpWriteData(static_cast<hub::TcpEndpoint*>(endpoint), data, length, index);
}

BHIPC_EXPORT void tcp_close_endpoint(void* endpoint) {
  hub::TcpCloseEndpoint(static_cast<hub::TcpEndpoint*>(endpoint));
}

}  // extern "C"

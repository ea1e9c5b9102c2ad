#pragma once
// The C entry points of libBHIPCCore.so. Channels carry framed messages between processes of this
// machine (one way: from the clients of a channel to the process that serves it); TCP endpoints
// carry raw bytes. Every received byte is lent to a callback for the duration of the call only.
#include <cstdint>

#include "hub/BHIPCCoreExport.h"

extern "C" {

typedef int32_t endpoint_id_t;  // channel number
typedef int32_t status_t;

enum : status_t {
  HUB_STATUS_READY = 0,              // data null, length 0
  HUB_STATUS_CHANNEL_AVAILABLE = 3,  // data points to the int32 channel number, length 4
};

// printf-style; the sink formats. Every message starts with "[IPC] ".
typedef void (*hub_log_sink_t)(const char* format, ...);
typedef void (*hub_status_callback_t)(void* user, status_t status, void* data, int32_t length);
typedef void (*connection_status_callback_t)(void* user, status_t status);
// `channel` is the channel field of the received message.
typedef void (*endpoint_data_callback_t)(void* user, endpoint_id_t channel, uint64_t client_id, const char* data,
                                         uint64_t length, void* context);
// Run first by each thread a context starts, with the user pointer given with it.
typedef void (*hub_thread_start_t)(void* user);
// `registered` is 1 for a client that registered, 0 for one that went away.
typedef void (*client_registration_callback_t)(void* user, int32_t registered, uint64_t client_id, void* context);
// A length of 0 means that connection `index` has closed. The result is not used.
typedef uint64_t (*tcp_data_callback_t)(void* user, const char* data, uint64_t length, uint32_t index);

// The hub: installs the log sinks (null keeps nothing), reports ready at once and every channel that appears.
BHIPC_EXPORT void* tav_ipc_hub_start(void* user, hub_status_callback_t status, hub_log_sink_t info,
                                     hub_log_sink_t warning, hub_log_sink_t error);
BHIPC_EXPORT void tav_ipc_hub_stop(void* hub);
// A hub whose channels lie in a private folder of its own below the user's hub folder (in the temporary
// folder when that one is only guessed and cannot be used), made here and removed by tav_ipc_hub_stop
// with whatever is left in it: only the contexts made in that folder (connect_to_own_hub) and the
// processes told of it meet there, so two hubs of one user never share a channel. Otherwise as
// tav_ipc_hub_start.
BHIPC_EXPORT void* tav_ipc_hub_start_own(void* user, hub_status_callback_t status, hub_log_sink_t info,
                                         hub_log_sink_t warning, hub_log_sink_t error);
// The folder of the hub's channels, valid until tav_ipc_hub_stop; empty for a hub of tav_ipc_hub_start
// (the user's hub folder) or one whose own folder could not be made.
BHIPC_EXPORT const char* tav_ipc_hub_folder(void* hub);

// A hub-client context: the channels it serves and the client ends its writes opened.
BHIPC_EXPORT void* connect_to_hub(void* user, int32_t identifier, connection_status_callback_t status);
// The same with the channels in `folder` (null or empty: the user's hub folder); each thread the context
// starts calls `thread_start` (when not null) with `thread_user` before anything else.
BHIPC_EXPORT void* connect_to_own_hub(const char* folder, hub_thread_start_t thread_start, void* thread_user,
                                     void* user, int32_t identifier, connection_status_callback_t status);
// Once it returns, no callback of the context runs or starts, but the one it is called from, if any;
// data that arrives meanwhile is dropped.
BHIPC_EXPORT void disconnect_from_hub(void* context);
BHIPC_EXPORT int32_t register_endpoint(void* context, endpoint_id_t channel, endpoint_data_callback_t data,
                                       void* callback_context);
BHIPC_EXPORT void set_client_registration_callback(void* context, endpoint_id_t channel,
                                                   client_registration_callback_t callback);
BHIPC_EXPORT void write_data(void* context, endpoint_id_t channel, uint64_t client_id, const void* data,
                             int32_t length);
BHIPC_EXPORT void register_remote_client(void* context, endpoint_id_t channel, uint64_t client_id);
BHIPC_EXPORT void unregister_remote_client(void* context, endpoint_id_t channel, uint64_t client_id);

// TCP endpoints, served by one thread of the library. An endpoint pointer stays valid for the
// life of the process; closing or querying it after it is gone is harmless.
BHIPC_EXPORT int32_t tcp_startup(void);
BHIPC_EXPORT int32_t tcp_shutdown(void);
BHIPC_EXPORT void* tcp_register_endpoint(int32_t port, int32_t all_interfaces, tcp_data_callback_t callback,
                                         void* user);
BHIPC_EXPORT void* tcp_connect_endpoint(const char* host, int32_t port, tcp_data_callback_t callback, void* user);
BHIPC_EXPORT int32_t tcp_connected(void* endpoint);
BHIPC_EXPORT int32_t tcp_write_data(void* endpoint, const char* data, int32_t length, uint32_t index);
BHIPC_EXPORT void tcp_close_endpoint(void* endpoint);

}  // extern "C"

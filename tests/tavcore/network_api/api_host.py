"""A Python host asks the network API through the network helper's stand-in: requests written on channel 11,
answers read on channel 10, both compared as protoc prints them; documents reach the core by tavSendData.
Both network API feature flags are on in the creation record.

usage: api_host.py <core library> <proto folder> <stand-in script>
"""
import ctypes
import os
import queue
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "network"))
import network_host as nh  # noqa: E402

FEATURE_FLAGS = 296
SEND_DATA_RESPONSE = 272
OPERATION_STATE = 96
ResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
OperationFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
HANDLE_IN_CONTEXT = 40  # the trigger handle in the operation's client context (two UUIDs, the client data)
PROTOS = ("tavApi.proto", "tavCore.proto", "tavCoreFeatureFlags.proto", "tavworkspace.proto")


def fold(text):
    return " ".join(text.split())


class ApiHost(nh.Host):
    def __init__(self, folder, proto_dir):
        super().__init__(folder)
        self.proto_dir = proto_dir
        self.responses = []
        self.response_lock = threading.Lock()
        self.prerolled = queue.Queue()
        self.on_operation_fn = OperationFn(self.on_operation)
        self.callbacks.append(ResponseFn(self.on_response))
        self.flags = self.encode("bh.data.ResolvedFeatureFlags",
                                 "core_networkapi_playlist: true core_networkapi_presentation: true")
        self.flags_buffer = ctypes.create_string_buffer(self.flags, len(self.flags))

    def on_response(self, user, data, length):
        with self.response_lock:
            self.responses.append(fold(self.decode("bh.data.SendDataResponse", ctypes.string_at(data, length))))

    def on_operation(self, context, state, user):
        # What the API prerolls, a host activates as soon as it is ready (on its own thread).
        if state == 1:
            self.prerolled.put(ctypes.c_uint64.from_address(context + HANDLE_IN_CONTEXT).value)

    def record(self):
        info = super().record()
        ctypes.c_void_p.from_buffer(info, OPERATION_STATE).value = ctypes.cast(self.on_operation_fn,
                                                                               ctypes.c_void_p).value
        ctypes.c_void_p.from_buffer(info, SEND_DATA_RESPONSE).value = ctypes.cast(self.callbacks[-1],
                                                                                  ctypes.c_void_p).value
        ctypes.c_void_p.from_buffer(info, FEATURE_FLAGS).value = ctypes.addressof(self.flags_buffer)
        ctypes.c_int32.from_buffer(info, FEATURE_FLAGS + 8).value = len(self.flags)
        return info

    def run_protoc(self, mode, message, data):
        import subprocess
        return subprocess.run(["protoc", "-I", self.proto_dir, f"--{mode}={message}", *PROTOS], input=data,
                              capture_output=True, check=True).stdout

    def encode(self, message, text):
        return self.run_protoc("encode", message, text.encode())

    def decode(self, message, data):
        return self.run_protoc("decode", message, data).decode()

    def answers_to(self, client):
        return [bytes.fromhex(r["hex"]) for r in self.received(10) if r["client"] == client]

    def pushes(self):
        return [fold(self.decode("bh.data.TavApiOut", data)) for data in self.answers_to(0)]


def inner():
    library, proto_dir, folder = sys.argv[2:5]
    os.environ.pop("LD_PRELOAD", None)
    core = ctypes.CDLL(library)
    nh.allocate = core.tavDataTransferAlloc
    nh.allocate.restype = ctypes.c_void_p
    nh.allocate.argtypes = [ctypes.c_uint32]
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    core.tavNetSetWSCallbacks.argtypes = [ctypes.c_void_p] * 5
    core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]

    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)
            print("FAIL:", what, flush=True)

    core.tavTriggerActivateWithHandle.argtypes = [ctypes.c_void_p, ctypes.c_uint64]
    host = ApiHost(folder, proto_dir)
    instance = ctypes.c_void_p()
    expect("create", core.tavCreateInstance(host.record(), os.path.dirname(library).encode(), ctypes.byref(instance)) == 0)

    def activate():
        while (handle := host.prerolled.get()) is not None:
            core.tavTriggerActivateWithHandle(instance, handle)
    activator = threading.Thread(target=activate, daemon=True)
    activator.start()
    core.tavNetSetWSCallbacks(instance, None, ctypes.cast(host.callbacks[1], ctypes.c_void_p),
                              ctypes.cast(host.callbacks[2], ctypes.c_void_p),
                              ctypes.cast(host.callbacks[3], ctypes.c_void_p))
    on = host.encode("bh.data.TavApiNetworkConfiguration", "enable_network: true")
    expect("configuration", core.tavNetSetConfigurationData(instance, on, len(on)) == 0)
    expect("network api opened", host.wait(lambda: ("opened", 6, 3) in host.events))

    def send_data(text):
        data = host.encode("bh.data.SendData", text)
        expect(f"send data {text[:40]}", core.tavSendData(instance, data, len(data)) == 0)

    send_data("startup_complete { }")
    # The display settings come first: the trigger controller runs nothing before them.
    core.tavAcquireTriggerHandle.argtypes = [ctypes.c_void_p]
    core.tavAcquireTriggerHandle.restype = ctypes.c_int64
    core.tavTriggerWorkspace.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p, ctypes.c_int32,
                                         ctypes.c_uint64]
    workspace = host.encode("bh.data.TavimoWorkspace", 'tav_screens { uuid { string: "6f0c1f5e-2a7b-4d9e-9c1a-0a1b2c3d4e5f" } '
                            'name: "Audience" } live_audience_look { uuid { string: "3e1b7c9a-5d2f-4e8b-a1c3-9f8e7d6c5b4a" } }')
    expect("workspace", core.tavTriggerWorkspace(instance, core.tavAcquireTriggerHandle(instance), workspace,
                                                 len(workspace), 11) == 0)
    clients = iter(range(100, 10000))

    def ask(action, client=None):
        """The folded answer of one request, or None when none came."""
        client = client or next(clients)
        data = host.encode("bh.data.TavApiIn", "network_api_v1 { action { " + action + " } }")
        host.control(op="send", channel=11, client=client, hex=data.hex())
        if not host.wait(lambda: host.answers_to(client), limit=10.0):
            return None
        return fold(host.decode("bh.data.TavApiOut", host.answers_to(client)[0]))

    documents = [
        'masks { collection { name: "Wide" base_slide { uuid { string: "aaaaaaaa-0000-0000-0000-00000000000a" } } } }',
        'timers_document { timers { name: "Count" uuid { string: "bbbbbbbb-0000-0000-0000-00000000000b" } '
        'configuration { countdown { duration: 300 } } } }',
        'macros_document { macros { name: "Go" uuid { string: "cccccccc-0000-0000-0000-00000000000c" } } }',
        'prop_document { cues { name: "Logo" uuid { string: "dddddddd-0000-0000-0000-00000000000d" } } }',
        'message_document { messages { title: "Doors" uuid { string: "eeeeeeee-0000-0000-0000-00000000000e" } } }',
        'stage_document { layouts { name: "Lyrics" uuid { string: "ffffffff-0000-0000-0000-00000000000f" } } }',
        'library_playlist_doc { type: TYPE_PRESENTATION root_node { uuid { string: "root" } playlists { playlists { '
        'uuid { string: "11111111-0000-0000-0000-000000000001" } name: "Sunday" items { items { name: "Song" '
        'uuid { string: "item-1" } presentation { } } } } } } }',
        'audio_playlist_doc { type: TYPE_AUDIO root_node { playlists { playlists { uuid { string: "tunes" } '
        'name: "Tunes" items { } } } } }',
        'visual_playlist_doc { type: TYPE_MEDIA root_node { playlists { playlists { uuid { string: "clips" } '
        'name: "Clips" items { } } } } live_video_playlist { items { items { name: "Cam" uuid { string: "cam" } } } } }',
    ]
    for document in documents:
        send_data(document)

    rows = [
        ("masks_request { masks { } }", 'network_api_v1 { action { masks_response { masks { masks { uuid: '
         '"aaaaaaaa-0000-0000-0000-00000000000a" name: "Wide" } } } } }'),
        ("looks_request { looks { } }",
         'network_api_v1 { action { looks_response { looks { } } update_identifier: "/v1/looks" } }'),
        ("message_request { get_message { id: \"Doors\" } }", 'network_api_v1 { action { message_response { get_message '
         '{ message { id { uuid: "eeeeeeee-0000-0000-0000-00000000000e" name: "Doors" } theme { } } } } } }'),
        ("timer_request { get_timer { id: \"0\" } }", 'network_api_v1 { action { timer_response { get_timer { timer { id '
         '{ uuid: "bbbbbbbb-0000-0000-0000-00000000000b" name: "Count" } countdown { duration: 300 } } } } } }'),
        ("macro_request { macros { } }", 'network_api_v1 { action { macro_response { macros { macros { id { uuid: '
         '"cccccccc-0000-0000-0000-00000000000c" name: "Go" } color { } image_type: "Default" } } } update_identifier: '
         '"/v1/macros" } }'),
        ("prop_request { get_prop { id: \"Logo\" } }", 'network_api_v1 { action { prop_response { get_prop { prop { id { '
         'uuid: "dddddddd-0000-0000-0000-00000000000d" name: "Logo" } } } } } }'),
        ("stage_request { get_layouts { } }", 'network_api_v1 { action { stage_response { get_layouts { layouts { id { '
         'uuid: "ffffffff-0000-0000-0000-00000000000f" name: "Lyrics" } } } } update_identifier: "/v1/stage/layouts" } }'),
        ("playlist_request { get_playlist { id: \"Sunday\" } }", 'network_api_v1 { action { playlist_response { '
         'get_playlist { id { uuid: "11111111-0000-0000-0000-000000000001" name: "Sunday" } items { id { uuid: "item-1" '
         'name: "Song" } presentation_info { presentation_uuid: "item-1" } } } } } }'),
        ("audio_request { playlists { } }", 'network_api_v1 { action { audio_response { playlists { playlists { id { '
         'uuid: "tunes" name: "Tunes" } type: playlist } } } update_identifier: "/v1/audio/playlists" } }'),
        ("media_request { playlists { } }", 'network_api_v1 { action { media_response { playlists { playlists { id { '
         'uuid: "clips" name: "Clips" } type: playlist } } } update_identifier: "/v1/media/playlists" } }'),
        ("presentation_request { active { } }", 'network_api_v1 { action { presentation_response { active { } } '
         'update_identifier: "/v1/presentation/active" } }'),
        ("video_inputs_request { get_all { } }", 'network_api_v1 { action { video_inputs_response { get_all { inputs { '
         'uuid: "cam" name: "Cam" } } } } }'),
        ("trigger_request { audio_next { } }", 'network_api_v1 { action { error_response { } } }'),
        ("timer_request { timer_operation { id: \"Count\" operation: 7 } }",
         'network_api_v1 { action { error_response { error: BAD_REQUEST } } }'),
        ("macro_request { get_macro { id: \"Nope\" } }", 'network_api_v1 { action { error_response { } } }'),
    ]
    for request, expected in rows:
        got = ask(request)
        expect(f"{request}: {got}", got == expected)

    # Left to the host: the request reaches it and its answer returns to the same client.
    host.answers[3] = host.encode("bh.data.TavApiOut", 'network_api_v1 { action { status_response { } } }')
    got = ask("status_request { }")
    expect(f"status through the host: {got}", got == "network_api_v1 { action { status_response { } } }")
    expect("no member: to the host", ask("masks_request { }") == "network_api_v1 { action { status_response { } } }")
    # Bytes that are no TavApiIn, and invalid UTF-8 in a text, reach the host unchanged.
    for client, data in ((40, b"\xff\x00\xff"), (41, b"\x1a\x06\x0a\x04\x4a\x02\xc3\x28")):
        host.control(op="send", channel=11, client=client, hex=data.hex())
        expect(f"unchanged to the host {data.hex()}", host.wait(lambda: ("request", client, 3, data) in host.events))
    host.answers[3] = None

    # A stage message: the host is told at once (the change itself waits on the trigger loop).
    expect("get message", ask("stage_request { get_message { } }") is not None)
    expect("put message", ask('stage_request { put_message { message: "Hello" } }') ==
           "network_api_v1 { action { stage_response { put_message { } } } }")
    expect("show_message to the host", host.wait(lambda: 'show_message { message: "Hello" }' in host.responses))
    expect("/v1/stage/message pushed", host.wait(lambda: any(
        '"/v1/stage/message"' in p and "Hello" in p for p in host.pushes())))

    # A timer started through the API runs.
    expect("timer started", ask('timer_request { timer_operation { id: "Count" operation: start } }') is not None)
    expect("current_times: running", host.wait(
        lambda: "state: running" in (ask("timer_request { current_times { } }") or ""), limit=10.0))

    # A new playlist document: the tree and the watched playlist are pushed.
    expect("tree stream", ask("playlist_request { playlists { } }") is not None)
    expect("watch", ask('playlist_request { id_updates { id: "Sunday" } }') is not None)
    send_data('library_playlist_doc { type: TYPE_PRESENTATION root_node { uuid { string: "root" } playlists { playlists { '
              'uuid { string: "11111111-0000-0000-0000-000000000001" } name: "Sunday" items { items { name: "Song 2" '
              'uuid { string: "item-2" } presentation { } } } } playlists { name: "Monday" items { } } } } }')
    expect("/v1/playlists pushed", host.wait(lambda: any('update_identifier: "/v1/playlists"' in p for p in host.pushes())))
    expect("watched playlist pushed", host.wait(lambda: any(
        '"/v1/playlist/11111111-0000-0000-0000-000000000001/updates"' in p for p in host.pushes())))

    # next_focus asks the host; the focus changes only after the host reports it.
    focused = 'network_api_v1 { action { playlist_response { focused { } } update_identifier: "/v1/playlist/focused" } }'
    expect("nothing focused", ask("playlist_request { focused { } }") == focused)
    ask("playlist_request { next_focus { } }")
    asked = 'library_playlist_focus_uuid { string: "11111111-0000-0000-0000-000000000001" }'
    expect("focus asked", host.wait(lambda: asked in host.responses))
    expect("still nothing focused", ask("playlist_request { focused { } }") == focused)
    send_data('library_playlist_focus_uuid { string: "11111111-0000-0000-0000-000000000001" }')
    expect("focused after the host", host.wait(lambda: ask("playlist_request { focused { } }") != focused, limit=10.0))

    # Eight clients ask at once while documents change: each gets an answer to every request.
    requests = [host.encode("bh.data.TavApiIn", "network_api_v1 { action { " + a + " } }").hex() for a in (
        "masks_request { masks { } }", 'playlist_request { get_playlist { id: "Sunday" } }',
        "timer_request { current_times { } }", "playlist_request { playlists { } }")]
    masks = [host.encode("bh.data.SendData", 'masks { collection { name: "Wide %d" base_slide { uuid { string: '
                                             '"aaaaaaaa-0000-0000-0000-00000000000a" } } } }' % i) for i in range(6)]
    crowd = range(500, 508)
    control_lock = threading.Lock()  # the stand-in takes one order at a time; the core sees the clients interleaved

    def one_client(client):
        for i in range(12):
            with control_lock:
                host.control(op="send", channel=11, client=client, hex=requests[i % len(requests)])

    askers = [threading.Thread(target=one_client, args=(client,)) for client in crowd]
    for asker in askers:
        asker.start()
    for data in masks:
        core.tavSendData(instance, data, len(data))
    for asker in askers:
        asker.join()
    expect("eight clients answered", host.wait(lambda: all(len(host.answers_to(c)) >= 12 for c in crowd)))
    last = host.decode("bh.data.TavApiOut", host.answers_to(crowd[-1])[-1])
    expect(f"the last answer a playlist tree: {fold(last)[:80]}", '"/v1/playlists"' in last)

    host.prerolled.put(None)
    activator.join()
    core.tavDestroyInstance(instance)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--inner"]:
        sys.exit(inner())
    sys.exit(nh.outer(os.path.abspath(__file__)))

"""A Python host asks the network API through the network helper's stand-in: requests written on channel 11,
answers read on channel 10, both compared as protoc prints them; documents reach the core by tavSendData.
Both network API feature flags are on in the creation record.

usage: api_host.py <core library> <proto folder> <stand-in script>
"""
import ctypes
import os
import queue
import subprocess
import sys
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "network"))
import network_host as nh  # noqa: E402
from pyhost import sanitizer  # noqa: E402
from pyhost.checks import Checks  # noqa: E402

FEATURE_FLAGS = 296
SEND_DATA_RESPONSE = 272
OPERATION_STATE = 96
TRANSPORT_STATUS = 128
ResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
OperationFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p)
TransportFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
PLAYING, CURRENT_TIME = 4, 40  # offsets in the transport status record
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
        self.playing = set()  # media UUIDs whose transport reported playing past their start
        self.on_transport_fn = TransportFn(self.on_transport)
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

    def on_transport(self, status, media, user):
        if media and ctypes.c_int32.from_address(status + PLAYING).value and \
                ctypes.c_double.from_address(status + CURRENT_TIME).value > 0:
            self.playing.add(str(uuid.UUID(bytes_le=ctypes.string_at(media, 16))))

    def record(self):
        info = super().record()
        ctypes.c_void_p.from_buffer(info, TRANSPORT_STATUS).value = ctypes.cast(self.on_transport_fn,
                                                                                ctypes.c_void_p).value
        ctypes.c_void_p.from_buffer(info, OPERATION_STATE).value = ctypes.cast(self.on_operation_fn,
                                                                               ctypes.c_void_p).value
        ctypes.c_void_p.from_buffer(info, SEND_DATA_RESPONSE).value = ctypes.cast(self.callbacks[-1],
                                                                                  ctypes.c_void_p).value
        ctypes.c_void_p.from_buffer(info, FEATURE_FLAGS).value = ctypes.addressof(self.flags_buffer)
        ctypes.c_int32.from_buffer(info, FEATURE_FLAGS + 8).value = len(self.flags)
        return info

    def run_protoc(self, mode, message, data):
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
    sanitizer.drop_preload()
    core = ctypes.CDLL(library)
    nh.allocate = core.tavDataTransferAlloc
    nh.allocate.restype = ctypes.c_void_p
    nh.allocate.argtypes = [ctypes.c_uint32]
    core.tavCreateInstance.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    core.tavDestroyInstance.argtypes = [ctypes.c_void_p]
    core.tavNetSetWSCallbacks.argtypes = [ctypes.c_void_p] * 5
    core.tavNetSetConfigurationData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]

    checks = Checks(echo="FAIL:")
    failures, expect = checks.failures, checks.expect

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
        # An identifier that begins with a digit but names nothing acts on nothing (not on the item at
        # position 0): neither the timer Count nor the macro Go.
        ('timer_request { timer_operation { id: "0a2b3c4d-0000-0000-0000-000000000000" operation: start } }',
         'network_api_v1 { action { error_response { } } }'),
        ('macro_request { trigger_macro { id: "0a2b3c4d-0000-0000-0000-000000000000" } }',
         'network_api_v1 { action { error_response { } } }'),
        ('timer_request { get_timer { id: "0 " } }', 'network_api_v1 { action { error_response { } } }'),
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
    # The playlist answered from kept bytes before is answered from the new document at once.
    got = ask('playlist_request { get_playlist { id: "Sunday" } }')
    expect(f"the new playlist at once: {got}", got == 'network_api_v1 { action { playlist_response { get_playlist { id { '
           'uuid: "11111111-0000-0000-0000-000000000001" name: "Sunday" } items { id { uuid: "item-2" name: "Song 2" } '
           'presentation_info { presentation_uuid: "item-2" } } } } } }')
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

    # A slide cue sent as hosts send it (SendData's trigger_cue with the presentation it stands in): once
    # it is on air, the active presentation and slide index streams push the new state.
    expect("no active presentation", ask("presentation_request { active { } }") ==
           'network_api_v1 { action { presentation_response { active { } } update_identifier: "/v1/presentation/active" } }')
    expect("slide index stream", ask("presentation_request { slide_index { } }") is not None)
    slide = 'actions {{ isEnabled: true type: ACTION_TYPE_PRESENTATION_SLIDE label {{ text: "{0}" }} slide {{ presentation {{ ' \
            'base_slide {{ uuid {{ string: "{1}" }} size {{ width: 1920 height: 1080 }} }} }} }} }}'
    cues = ['uuid {{ string: "{0}" }} name: "{1}" isEnabled: true {2}'.format(
        f"5a1de000-0000-0000-0000-00000000000{i}", label, slide.format(label, f"5a1de000-0000-0000-0000-0000000000a{i}"))
        for i, label in ((1, "V1"), (2, "V2"))]
    send_data(f"trigger_cue {{ trigger_handle: {core.tavAcquireTriggerHandle(instance)} cue {{ {cues[1]} }} "
              'presentation { presentation { uuid { string: "9e5e0000-0000-0000-0000-000000000001" } name: "Amazing" '
              f'cues {{ {cues[0]} }} cues {{ {cues[1]} }} cue_groups {{ group {{ name: "Verse" }} cue_identifiers '
              '{ string: "5a1de000-0000-0000-0000-000000000001" } cue_identifiers { string: '
              '"5a1de000-0000-0000-0000-000000000002" } } } cue_index: 1 } }')
    active = ('network_api_v1 { action { presentation_response { active { presentation { id { uuid: '
              '"9e5e0000-0000-0000-0000-000000000001" name: "Amazing" } groups { name: "Verse" color { } slides { '
              'enabled: true label: "V1" } slides { enabled: true label: "V2" } } } } } update_identifier: '
              '"/v1/presentation/active" } }')
    index = ('network_api_v1 { action { presentation_response { slide_index { presentation_index { index: 1 '
             'presentation_id { uuid: "9e5e0000-0000-0000-0000-000000000001" name: "Amazing" index: 4294967295 } } } } '
             'update_identifier: "/v1/presentation/slide_index" } }')
    expect("/v1/presentation/active pushed", host.wait(lambda: active in host.pushes()))
    expect("/v1/presentation/slide_index pushed", host.wait(lambda: index in host.pushes()))

    # A media item triggered through the API plays, and playlist_active names it.
    clip = os.path.join(folder, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=4",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip], check=True)
    media = "c1100000-0000-0000-0000-0000000000e1"
    send_data('visual_playlist_doc { type: TYPE_MEDIA root_node { playlists { playlists { uuid { string: "clips" } '
              'name: "Clips" items { items { uuid { string: "clip-item" } name: "Clip" cue { uuid { string: '
              '"c1100000-0000-0000-0000-0000000000c1" } name: "Clip" actions { isEnabled: true type: ACTION_TYPE_MEDIA '
              'media { layer_type: LAYER_TYPE_BACKGROUND element { uuid { string: "' + media + '" } url { '
              f'absolute_string: "file://{clip}" platform: PLATFORM_MACOS }} video {{ transport {{ play_rate: 1 '
              'out_point: 4 end_point: 4 } } } } } } } } } } } }')
    expect("media trigger answered", ask('media_request { trigger { playlist_id { value: "Clips" } start { } } }') ==
           "network_api_v1 { action { media_response { trigger { } } } }")
    expect("the clip plays", host.wait(lambda: media in host.playing))
    got = ask("media_request { playlist_active { } }")
    expect(f"playlist_active names it: {got}", got == 'network_api_v1 { action { media_response { playlist_active { '
           'playlist { uuid: "clips" name: "Clips" } item { uuid: "c1100000-0000-0000-0000-0000000000c1" name: "Clip" } '
           '} } update_identifier: "/v1/media/playlist/active" } }')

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

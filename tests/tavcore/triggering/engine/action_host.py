"""What the Python hosts of trigger actions share: the request records the core hands the TriggerTransfer and
AsyncTriggerTransfer callbacks, read and written through ctypes structures whose offsets are asserted against
the host contract; a host that answers them with buffers from tavDataTransferAlloc and notes each buffer it
handed over; and an instance of the manual-clock core with those callbacks and the props flag on.

In a build with the address sanitizer (its runtime preloaded), `handed_over_still_owned` asks the runtime
which of the handed-over buffers were never freed: the core frees each once (a second free aborts the run).
"""
import ctypes
import os
import sys
import threading
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "datalinks"))

from link_host import SEND_DATA_RESPONSE, SteppedHost  # noqa: E402
from pyhost.core import ClientContext, create_instance, one_screen_workspace, rectangle_shape  # noqa: E402
from pyhost.view import PreviewView  # noqa: E402

TRIGGER_TRANSFER, ASYNC_TRIGGER_TRANSFER, FEATURE_FLAGS, FEATURE_FLAGS_LENGTH, MODE = 64, 80, 296, 304, 16
PROPS_LAYER, MESSAGES_LAYER, TEST_PATTERN_LAYER = 5, 6, 14
PREROLLING, ACTIVATED, DEACTIVATED = 0, 1, 3  # resource states

TransferFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
Completion = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


class Uuid(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_ubyte * 16)]

    def text(self):
        return str(uuid.UUID(bytes_le=bytes(self.bytes)))


UuidPointer = ctypes.POINTER(Uuid)


class ImageRequest(ctypes.Structure):  # 3
    _fields_ = [("operation", ctypes.c_int32), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("bytes_per_row", ctypes.c_int32), ("pixels", ctypes.c_void_p)]


class PropCueRequest(ctypes.Structure):  # 5
    _fields_ = [("operation", ctypes.c_int32), ("gap", ctypes.c_int32), ("prop", UuidPointer),
                ("name", ctypes.c_char_p), ("value", ctypes.c_uint64), ("reply_length", ctypes.c_uint32),
                ("gap2", ctypes.c_uint32), ("reply", ctypes.c_void_p), ("value_back", ctypes.c_uint64)]


class MessageRequest(ctypes.Structure):  # 6
    _fields_ = [("operation", ctypes.c_int32), ("length", ctypes.c_uint32), ("bytes", ctypes.c_void_p),
                ("slide_length", ctypes.c_uint32), ("gap", ctypes.c_uint32), ("slide", ctypes.c_void_p),
                ("message_length", ctypes.c_uint32), ("gap2", ctypes.c_uint32), ("message", ctypes.c_void_p)]


class StageDocumentRequest(ctypes.Structure):  # 7
    _fields_ = [("operation", ctypes.c_int32), ("reply_length", ctypes.c_uint32), ("reply", ctypes.c_void_p)]


class ElementHasTextRequest(ctypes.Structure):  # 13
    _fields_ = [("operation", ctypes.c_int32), ("gap", ctypes.c_int32), ("element", UuidPointer),
                ("text", ctypes.c_char_p), ("current_slide", ctypes.c_void_p), ("stage_message", ctypes.c_char_p),
                ("answer", ctypes.c_int32)]


class PlaylistItemCueRequest(ctypes.Structure):  # 14
    _fields_ = [("operation", ctypes.c_int32), ("flag", ctypes.c_int32), ("item", UuidPointer),
                ("name", ctypes.c_char_p), ("second", ctypes.c_int32), ("gap", ctypes.c_int32),
                ("handle", ctypes.c_uint64), ("reply_length", ctypes.c_uint32), ("gap2", ctypes.c_uint32),
                ("reply", ctypes.c_void_p), ("client_data", ctypes.c_uint64)]


class MacroRequest(ctypes.Structure):  # 15
    _fields_ = [("operation", ctypes.c_int32), ("gap", ctypes.c_int32), ("macro", UuidPointer),
                ("name", ctypes.c_char_p), ("reply_length", ctypes.c_uint32), ("gap2", ctypes.c_uint32),
                ("reply", ctypes.c_void_p)]


class ActionNotice(ctypes.Structure):  # 16
    _fields_ = [("operation", ctypes.c_int32), ("length", ctypes.c_uint32), ("bytes", ctypes.c_void_p)]


class TriggerDataRequest(ctypes.Structure):  # 20, through AsyncTriggerTransfer
    _fields_ = [("operation", ctypes.c_int32), ("gap", ctypes.c_int32), ("completion", ctypes.c_void_p),
                ("user", ctypes.c_void_p), ("handle", ctypes.c_uint64), ("type", ctypes.c_int32),
                ("gap2", ctypes.c_int32), ("bytes", ctypes.c_void_p), ("length", ctypes.c_int32)]


class TriggerDataReply(ctypes.Structure):  # what the host hands request 20's completion
    _fields_ = [("status", ctypes.c_int32), ("gap", ctypes.c_int32), ("bytes", ctypes.c_void_p),
                ("length", ctypes.c_uint32), ("gap2", ctypes.c_uint32), ("user", ctypes.c_uint64)]


class TextRenderInfoRequest(ctypes.Structure):  # 21
    _fields_ = [("operation", ctypes.c_int32), ("gap", ctypes.c_int32), ("slide", UuidPointer),
                ("element", UuidPointer), ("handle", ctypes.c_uint64), ("stage_message", ctypes.c_char_p),
                ("remaining", ctypes.c_float * 3), ("looping", ctypes.c_int32 * 3), ("current_slide", ctypes.c_void_p),
                ("current_cue", ctypes.c_void_p), ("reply", ctypes.c_void_p), ("reply_length", ctypes.c_uint32)]


# The host contract's offsets: a structure above that drifted from them fails here, before any request.
CONTRACT = {
    ImageRequest: {"width": 4, "height": 8, "bytes_per_row": 12, "pixels": 16},
    PropCueRequest: {"prop": 8, "name": 16, "value": 24, "reply_length": 32, "reply": 40, "value_back": 48},
    MessageRequest: {"length": 4, "bytes": 8, "slide_length": 16, "slide": 24, "message_length": 32, "message": 40},
    StageDocumentRequest: {"reply_length": 4, "reply": 8},
    ElementHasTextRequest: {"element": 8, "text": 16, "current_slide": 24, "stage_message": 32, "answer": 40},
    PlaylistItemCueRequest: {"flag": 4, "item": 8, "name": 16, "second": 24, "handle": 32, "reply_length": 40,
                             "reply": 48, "client_data": 56},
    MacroRequest: {"macro": 8, "name": 16, "reply_length": 24, "reply": 32},
    ActionNotice: {"length": 4, "bytes": 8},
    TriggerDataRequest: {"completion": 8, "user": 16, "handle": 24, "type": 32, "bytes": 40, "length": 48},
    TriggerDataReply: {"status": 0, "bytes": 8, "length": 16, "user": 24},
    TextRenderInfoRequest: {"slide": 8, "element": 16, "handle": 24, "stage_message": 32, "remaining": 40,
                            "looping": 52, "current_slide": 64, "current_cue": 72, "reply": 80, "reply_length": 88},
}
for _record, _offsets in CONTRACT.items():
    for _field, _offset in _offsets.items():
        assert getattr(_record, _field).offset == _offset, (_record.__name__, _field)
assert ctypes.sizeof(ClientContext) == 48

RECORDS = {3: ImageRequest, 5: PropCueRequest, 6: MessageRequest, 7: StageDocumentRequest, 13: ElementHasTextRequest,
           14: PlaylistItemCueRequest, 15: MacroRequest, 16: ActionNotice, 21: TextRenderInfoRequest}


def sanitizer_ownership():
    """The address sanitizer's ownership query when its runtime is loaded, else None. Only its: the thread
    sanitizer's allocator still owns a block after it is freed."""
    process = ctypes.CDLL(None)
    if not hasattr(process, "__asan_address_is_poisoned"):
        return None
    try:
        query = process.__sanitizer_get_ownership
    except AttributeError:
        return None
    query.argtypes = [ctypes.c_void_p]
    query.restype = ctypes.c_int
    return query


class Requests:
    """The host's side of the request records. `answers[operation](record, context)` fills a record's reply
    (with `give`); every request heard is kept as (operation, the record's fields read during the call,
    the trigger handle of its client context)."""

    def __init__(self, core):
        core.tavDataTransferAlloc.argtypes = [ctypes.c_uint32]
        core.tavDataTransferAlloc.restype = ctypes.c_void_p
        self.core = core
        self.lock = threading.Condition()
        self.heard = []
        self.handed_over = []  # addresses of the buffers the core took
        self.answers = {}
        self.async_records = []  # copies of request 20's records, answered later
        self.transfer = TransferFn(self._transfer)
        self.async_transfer = TransferFn(self._async_transfer)

    def give(self, data):
        """A buffer from tavDataTransferAlloc holding the bytes, for a reply the core takes over: (address, length)."""
        block = self.core.tavDataTransferAlloc(max(len(data), 1))
        ctypes.memmove(block, data, len(data))
        with self.lock:
            self.handed_over.append(block)
        return block, len(data)

    def _transfer(self, context, record, user):
        operation = ctypes.c_int32.from_address(record).value
        kind = RECORDS.get(operation)
        fields = {}
        if kind is not None:
            request = kind.from_address(record)
            for name, _ in kind._fields_:
                value = getattr(request, name)
                if isinstance(value, UuidPointer):
                    value = value.contents.text() if value else None
                elif isinstance(value, ctypes.Array):
                    value = list(value)
                fields[name] = value
            if "bytes" in fields and fields["bytes"]:
                fields["data"] = ctypes.string_at(fields["bytes"], fields["length"])
            answer = self.answers.get(operation)
            if answer is not None:
                answer(request, fields)
        handle = ClientContext.from_address(context).handle if context else None
        with self.lock:
            self.heard.append((operation, fields, handle))
            self.lock.notify_all()

    def _async_transfer(self, context, record, user):
        request = TriggerDataRequest.from_address(record)
        copy = TriggerDataRequest()
        ctypes.pointer(copy)[0] = request
        data = ctypes.string_at(request.bytes, request.length) if request.bytes else b""
        with self.lock:
            self.async_records.append((copy, data))
            self.lock.notify_all()

    def of(self, operation):
        with self.lock:
            return [(fields, handle) for op, fields, handle in self.heard if op == operation]

    def wait(self, test, limit=20.0):
        with self.lock:
            return self.lock.wait_for(test, limit)

    def handed_over_still_owned(self):
        """Buffers handed over that the core has not freed, or None without the sanitizer."""
        owned = sanitizer_ownership()
        if owned is None:
            return None
        with self.lock:
            return [hex(b) for b in self.handed_over if owned(b)]


class ActionHost(SteppedHost):
    """SteppedHost whose instance has the request callbacks and props on, and whose operation notices keep
    each context's client data."""

    def __init__(self, library, install, proto_dir, expect):
        super().__init__(library, install, proto_dir, expect,
                         ("action_pb2", "analyticsEvent_pb2", "cue_pb2", "macros_pb2", "slide_pb2", "tavCore_pb2",
                          "tavCoreFeatureFlags_pb2", "bh2d_pb2"))
        self.requests = Requests(self.core)
        self.client_data = {}  # trigger handle -> the client data its notices carried
        original = self.host.on_operation

        def on_operation(operation, state, user):
            context = ClientContext.from_address(operation)
            with self.host.lock:
                self.client_data[context.handle] = context.client_data
            original(operation, state, user)
        self.host.callbacks[2] = type(self.host.callbacks[2])(on_operation)

    def start(self):
        import tavCoreFeatureFlags_pb2  # noqa: E402  (made by load_schema)
        expect = self.expect
        expect("clock installed", self.clock.install())
        self.info = self.host.record()
        ctypes.c_int32.from_buffer(self.info, MODE).value = 2
        flags = tavCoreFeatureFlags_pb2.ResolvedFeatureFlags(core_slide_rendering=True, props_update_enabled=True,
                                                             macros_update_enabled=True).SerializeToString()
        self.flag_bytes = ctypes.create_string_buffer(flags, len(flags))
        for offset, value in ((FEATURE_FLAGS, self.flag_bytes), (SEND_DATA_RESPONSE, self.response_fn),
                              (TRIGGER_TRANSFER, self.requests.transfer),
                              (ASYNC_TRIGGER_TRANSFER, self.requests.async_transfer)):
            ctypes.c_void_p.from_buffer(self.info, offset).value = ctypes.cast(value, ctypes.c_void_p).value
        ctypes.c_int32.from_buffer(self.info, FEATURE_FLAGS_LENGTH).value = len(flags)
        self.instance = create_instance(self.core, self.info, self.library, self.install)
        if not expect("create", self.instance is not None):
            return False
        self.view = PreviewView(self.core, self.instance, 1920, 1080)
        return expect("view", self.view.view is not None)

    def show_screen(self, screen, render_id):
        """The workspace of one screen, with a live look that shows every layer on it, on air and in the
        sidebar preview: the layers of a screen's own (test patterns) are made by the look."""
        workspace = one_screen_workspace(self.workspace_pb2, screen, render_id)
        look = workspace.live_audience_look
        look.uuid.string, look.name = screen[:-2] + "1f", "Everything"
        shown = look.screen_looks.add()
        shown.tav_screen_uuid.string = screen
        for layer in ("live_video_enabled", "presentation_background_enabled", "presentation_foreground_enabled",
                      "announcements_enabled", "props_layer_enabled", "messages_layer_enabled"):
            setattr(shown, layer, True)
        data = workspace.SerializeToString()
        handle = self.core.tavAcquireTriggerHandle(self.instance)
        self.expect("workspace", self.core.tavTriggerWorkspace(self.instance, handle, data, len(data), 0) == 0)
        return self.on_air(handle, "workspace") and self.expect("sidebar screen", self.view.show_screen(screen))

    def resources_of(self, handle):
        """(resource UUID, state, host type, layer) of the resources the operation made, as notified."""
        with self.host.lock:
            return [r[:4] for r in self.host.resources if r[4] == handle]


def timer(holder, timer_uuid, name, seconds):
    holder.uuid.string, holder.name = timer_uuid, name
    holder.configuration.countdown.duration = seconds
    return holder


def timer_action(action, timer_uuid, name, seconds):
    action.isEnabled = True
    action.type = action.ACTION_TYPE_TIMER
    action.timer.action_type = action.timer.ACTION_RESET_AND_START
    action.timer.timer_identification.parameter_uuid.string = timer_uuid
    action.timer.timer_identification.parameter_name = name
    action.timer.timer_configuration.countdown.duration = seconds
    return action


def prop_action(action, prop_uuid, name):
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PROP
    action.prop.identification.parameter_uuid.string = prop_uuid
    action.prop.identification.parameter_name = name
    action.prop.trigger.SetInParent()
    return action


def message_action(action, message_uuid, title):
    action.isEnabled = True
    action.type = action.ACTION_TYPE_MESSAGE
    action.message.message_identificaton.parameter_uuid.string = message_uuid
    action.message.message_identificaton.parameter_name = title
    return action


def prop_cue(cue, prop_uuid, slide_action_uuid, name, element, auto_clear=0.0):
    """A stored prop: a cue whose one action is its prop slide with the element, cleared after auto_clear s."""
    cue.uuid.string, cue.name = prop_uuid, name
    action = cue.actions.add()
    action.uuid.string = slide_action_uuid
    action.isEnabled = True
    action.type = action.ACTION_TYPE_PROP_SLIDE
    prop = action.slide.prop
    prop.base_slide.uuid.string = slide_action_uuid
    prop.base_slide.size.width, prop.base_slide.size.height = 1920, 1080
    prop.base_slide.elements.add().element.CopyFrom(element)
    if auto_clear:
        prop.auto_clear_enabled = True
        prop.auto_clear_duration = auto_clear
    return cue


def rectangle(element, element_uuid, x, y, w, h, rgb):
    rectangle_shape(element, element_uuid, x, y, w, h)
    element.fill.enable = True
    element.fill.color.red, element.fill.color.green, element.fill.color.blue = rgb
    element.fill.color.alpha = 1
    return element


class Show:
    """What both hosts store and trigger, its UUIDs all `base` followed by two hex digits: a 60 s countdown
    "Doors" (e1) and a 30 s one (e2); the message "Doors" (f1) whose token (f2) shows the countdown as M:SS
    and is reset and started with it; two props, each a green rectangle clearing itself after 30 s, "Logo"
    (a1) top right and "Bug" (a2) top left; the macro "Walk-in" (d1) that starts the 30 s countdown and
    shows "Bug"."""
    PROP_AUTO_CLEAR = 30.0

    def __init__(self, base):
        self.base = base
        self.timer, self.macro_timer = base + "e1", base + "e2"
        self.prop, self.macro_prop = base + "a1", base + "a2"
        self.message, self.token = base + "f1", base + "f2"
        self.macro = base + "d1"

    def documents(self, tavCore_pb2, slide_pb2):
        """The SendData messages that store it all, and the two props' elements (Slide.Element)."""
        sent = [tavCore_pb2.SendData() for _ in range(4)]
        timer(sent[0].timers_document.timers.add(), self.timer, "Doors", 60)
        timer(sent[0].timers_document.timers.add(), self.macro_timer, "Macro countdown", 30)

        message = sent[1].message_document.messages.add()
        message.uuid.string, message.title = self.message, "Doors"
        message.message_text = "Doors close in ${%s}" % self.token
        token = message.tokens.add()
        token.uuid.string = self.token
        token.timer.name, token.timer.timer_uuid.string = "Doors", self.timer
        value = message.token_values.add()
        value.token_id.string = self.token
        value.timer.configuration.countdown.duration = 60
        value.timer.format.minute, value.timer.format.second = 1, 2  # M:SS

        props = []
        for prop, name, x in ((self.prop, "Logo", 1500), (self.macro_prop, "Bug", 120)):
            holder = slide_pb2.Slide.Element()
            rectangle(holder.element, prop[:-2] + "ee", x, 120, 300, 200, (0, 1, 0))
            prop_cue(sent[2].prop_document.cues.add(), prop, prop[:-2] + "5a", name, holder.element,
                     self.PROP_AUTO_CLEAR)
            props.append(holder)

        macro = sent[3].macros_document.macros.add()
        macro.uuid.string, macro.name = self.macro, "Walk-in"
        timer_action(macro.actions.add(), self.macro_timer, "Macro countdown", 30)
        prop_action(macro.actions.add(), self.macro_prop, "Bug")
        return sent, props

    def cue(self, cue_pb2, number):
        """A cue of the countdown, the message and "Logo" (cleared after 30 s)."""
        cue = cue_pb2.Cue()
        cue.uuid.string = self.base + "c%d" % number
        timer_action(cue.actions.add(), self.timer, "Doors", 60)
        message_action(cue.actions.add(), self.message, "Doors")
        prop = prop_action(cue.actions.add(), self.prop, "Logo")
        prop.prop.trigger.auto_clear_enabled = True
        prop.prop.trigger.auto_clear_duration = self.PROP_AUTO_CLEAR
        return cue

    def macro_cue(self, cue_pb2, number):
        cue = cue_pb2.Cue()
        cue.uuid.string = self.base + "c%d" % number
        macro = cue.actions.add()
        macro.isEnabled = True
        macro.type = macro.ACTION_TYPE_MACRO
        macro.macro.identification.parameter_uuid.string = self.macro
        macro.macro.identification.parameter_name = "Walk-in"
        return cue

    def answer_message(self, requests, slide, tavCore_pb2):
        """Request 6's answer: the message's slide and the message, named by its UUID."""
        def answer(record, fields):
            record.slide, record.slide_length = requests.give(slide.SerializeToString())
            message = tavCore_pb2.SendData().message_document.messages.add()
            message.uuid.string = self.message
            record.message, record.message_length = requests.give(message.SerializeToString())
        return answer


def timer_on_air(responses, timer_uuid):
    """Whether the core told the host that the timer went on the air."""
    return any(m.HasField("timer_state") and m.timer_state.timer.uuid.string == timer_uuid and
               m.timer_state.state.state == m.timer_state.state.ACTIVATED for _, m in responses)


__all__ = ["ActionHost", "Completion", "TriggerDataReply", "one_screen_workspace", "ACTIVATED", "DEACTIVATED",
           "PROPS_LAYER", "MESSAGES_LAYER", "TEST_PATTERN_LAYER"]

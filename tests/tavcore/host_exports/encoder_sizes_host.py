"""A host written in Python asks the core to validate encoders of the largest sizes and bit rates its
schema can carry (uint32: 46340 and 46341 on either side of the square whose area a 32-bit integer
holds, 65535, 4294967295 by 1 and 1 by 4294967295, and 0), each answered on its own message id: the
huge ones are refused, an ordinary one after them is accepted, and nothing of it is undefined
behaviour (the address build's undefined-behaviour sanitizer writes what it finds to standard error,
which this host reads back).

usage: encoder_sizes_host.py <core library> <proto folder>
"""
import ctypes
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.checks import Checks  # noqa: E402
from pyhost.core import PATIENCE, Host, load_core, load_schema, point_at  # noqa: E402

SEND_DATA_RESPONSE = 272  # offset in the creation record
ResponseFn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)
MOST = 4294967295


def main():
    library, proto_dir = sys.argv[1], sys.argv[2]
    load_schema(proto_dir)
    import recording_pb2  # noqa: E402  (made by load_schema)
    import tavCore_pb2  # noqa: E402
    Stream = recording_pb2.Recording.Stream

    # The sanitizer's reports go to file descriptor 2, whoever writes them: read back at the end.
    reports = tempfile.TemporaryFile()
    saved_stderr = os.dup(2)
    os.dup2(reports.fileno(), 2)

    checks = Checks()
    expect = checks.expect
    answers = {}
    answered = threading.Condition()

    def on_response(user, data, length):
        message = tavCore_pb2.SendDataResponse()
        message.ParseFromString(ctypes.string_at(data, length))
        if message.HasField("validate_encoder_response"):
            with answered:
                answers[message.message_id] = message.validate_encoder_response.is_valid
                answered.notify_all()

    response_fn = ResponseFn(on_response)
    core = load_core(library)
    core.tavSendData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    core.tavSendData.restype = ctypes.c_int32
    host = Host()
    info = host.record()
    point_at(info, SEND_DATA_RESPONSE, response_fn)
    instance = ctypes.c_void_p()
    install = os.path.dirname(os.path.abspath(library)).encode()
    if not expect("create", core.tavCreateInstance(info, install, ctypes.byref(instance)) == 0) or not instance:
        print("FAIL: no instance")
        return 1

    def validate(message_id, codec, width, height, bitrate=8000000):
        """The core's answer for one encoder, or None when none came."""
        message = tavCore_pb2.SendData(message_id=message_id)
        encoder = message.validate_encoder_request.encoder
        encoder.codec, encoder.video_width, encoder.video_height = codec, width, height
        encoder.frameRate, encoder.video_bitrate = Stream.FRAME_RATE_30, bitrate
        data = message.SerializeToString()
        what = f"{Stream.Codec.Name(codec)} {width} x {height} at {bitrate} bit/s"
        expect(f"{what}: queued", core.tavSendData(instance, data, len(data)) == 0)
        with answered:
            answered.wait_for(lambda: message_id in answers, 30 * PATIENCE)
        expect(f"{what}: answered", message_id in answers)
        return what, answers.get(message_id)

    # Every kind of estimate: integer multiples (4444 XQ), float quotients (422 HQ, 4444), the rest (HAP,
    # software H.264).
    codecs = [Stream.CODEC_PRORES_4444_XQ, Stream.CODEC_PRORES_422_HQ, Stream.CODEC_PRORES_4444, Stream.CODEC_HAP,
              Stream.CODEC_H264_SOFTWARE]
    sizes = [(46340, 46340), (46341, 46341), (65535, 65535), (MOST, 1), (1, MOST), (0, 0)]
    message_id = 100
    for codec in codecs:
        for width, height in sizes:
            message_id += 1
            what, valid = validate(message_id, codec, width, height)
            expect(f"{what}: refused ({valid})", valid is False)
        # The next validation after the refusals answers as ever.
        message_id += 1
        what, valid = validate(message_id, codec, 1920, 1080)
        expect(f"{what}: accepted ({valid})", valid is True)
    # Bit rates whose maximum rate (1.5 times, in float) is the last one the 32-bit range holds and the
    # first past it (floats 128 apart there), whose every derived rate passes it, and the largest.
    for bitrate in (1431655680, 1431655808, 2147483647, MOST):
        message_id += 1
        what, valid = validate(message_id, Stream.CODEC_PRORES_422_HQ, 1920, 1080, bitrate)
        expect(f"{what}: accepted ({valid})", valid is True)

    core.tavDestroyInstance(instance)
    os.dup2(saved_stderr, 2)
    reports.seek(0)
    text = reports.read().decode(errors="replace")
    sys.stderr.write(text)
    found = [line for line in text.splitlines() if "runtime error" in line]
    expect(f"no undefined behaviour ({found})", not found)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())

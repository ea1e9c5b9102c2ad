#!/usr/bin/python3
"""Builds analytics events with python3-protobuf and prints, one JSON line per event, the event's
bytes and the record properties protobuf's own json_format gives once flattened the way the
collector expects: nested objects become "outer_inner" keys, arrays stay whole, keys follow the
schema's declaration order.

usage: python_events.py PROTO_DIR WORK_DIR
"""
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pyhost.schema import make_modules  # noqa: E402


def generate_modules(proto_dir, work_dir):
    make_modules(proto_dir, work_dir,
                 sorted(os.path.basename(p) for p in glob.glob(os.path.join(proto_dir, "analytics*.proto"))))


class Nested(list):
    """A message's (name, value) pairs, told apart from an array value."""


def in_declaration_order(descriptor, value):
    """json_format puts set fields before defaulted ones; the collector's keys follow the schema."""
    ordered = Nested()
    for field in descriptor.fields:
        if field.name not in value:
            continue
        inner = value[field.name]
        if field.type == field.TYPE_MESSAGE and field.label != field.LABEL_REPEATED:
            inner = in_declaration_order(field.message_type, inner)
        ordered.append((field.name, inner))
    return ordered


def flatten(pairs, prefix, out):
    for name, value in pairs:
        if isinstance(value, Nested):
            flatten(value, prefix + name + "_", out)
        else:
            out.append([prefix + name, value])


def events(analyticsEvent_pb2):
    made = []

    launch = analyticsEvent_pb2.Event()
    app = launch.application_launch
    app.hardware_id = "h\u00e9-\U0001F600"
    app.channel = 1
    app.physical_memory = 2**64 - 1           # past what a double holds exactly
    app.video_controller_ram = 9007199254740993
    made.append(launch)

    video = analyticsEvent_pb2.Event()
    v = video.trigger_media_video
    v.frame_rate = 1.0
    v.soft_loop_duration = float("nan")
    v.playback_behavior = 77                   # a number the enum does not name
    v.visual_media.resolution.width = 1920     # nested two deep; its sibling stays default
    made.append(video)

    capture = analyticsEvent_pb2.Event()
    capture.stop_capture.duration = -0.5
    capture.stop_capture.dropped_frames = -2147483648
    capture.stop_capture.percent_dropped_frames = float("inf")
    made.append(capture)

    defaults = analyticsEvent_pb2.Event()
    defaults.trigger_media_image.SetInParent()   # every field at its default, nested ones too
    made.append(defaults)

    reset = analyticsEvent_pb2.Event()
    reset.analytic_reset.SetInParent()
    made.append(reset)
    return made


def main():
    proto_dir, work_dir = sys.argv[1], sys.argv[2]
    generate_modules(proto_dir, work_dir)
    import analyticsEvent_pb2
    from google.protobuf import json_format

    for event in events(analyticsEvent_pb2):
        member = event.WhichOneof("Interaction")
        body = getattr(event, member)
        printed = json_format.MessageToJson(event, preserving_proto_field_name=True,
                                            including_default_value_fields=True, indent=None)
        value = json.loads(printed)[member]
        pairs = in_declaration_order(body.DESCRIPTOR, value)
        properties = []
        flatten(pairs, "", properties)
        line = {
            "hex": event.SerializeToString().hex(),
            "name": member,
            "properties": properties,
        }
        print(json.dumps(line, allow_nan=False, default=str))


if __name__ == "__main__":
    main()

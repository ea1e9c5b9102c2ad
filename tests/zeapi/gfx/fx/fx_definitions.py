#!/usr/bin/python3
"""Definition files of effects and transitions, read by a strict reader of our own and by the engine.

  fx_definitions.py check ZEAPI_CLI FOLDER
      writes one fixture per edge case of the format into FOLDER, reads each with this reader and
      with `zeapi-cli fx-load`, and prints every difference (exit status 1 when there is one).
"""
import ctypes
import json
import os
import subprocess
import sys

FLOAT_MAX = 3.4028234e38

FIXTURES = {
    "empty.bhfx": b"",
    "bom.bhfx": b'\xef\xbb\xbf{"description":"d","name":"n","shaderFile":"s","uuid":"u"}',
    "comment.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u" /* note */}',
    "trailing-comma.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u",}',
    "trailing-text.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u"} x',
    "trailing-space.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u"} \r\n\t',
    "nan.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","duration":NaN}',
    "duration-int.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","duration":1}',
    "duration-float.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","duration":1.0}',
    "duration-exponent.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","duration":25e-1}',
    "duration-huge.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","duration":1e39}',
    "duration-string.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","duration":"2.0"}',
    "type-7.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","type":7}',
    "type-1.bhtx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","type":1,"numPasses":2,'
                   b'"usesDepth":true,"hasAB":true,"category":"Wipes","blendMode":1}',
    "type-float.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","type":1.0}',
    "num-passes-missing.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u"}',
    "num-passes-float.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","numPasses":1.5}',
    "blend-mode-3.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","blendMode":3}',
    "ignored-shapes.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","usesDepth":1,'
                           b'"hasAB":"yes","category":5,"blendMode":"1","variables":{}}',
    "duplicate-keys.bhfx": b'{"description":"first","name":"n","shaderFile":"s","uuid":"u1","uuid":"u2",'
                           b'"description":"second","numPasses":1,"numPasses":"x"}',
    "nul-in-string.bhfx": b'{"description":"before\\u0000after","name":"n","shaderFile":"s","uuid":"u"}',
    "root-array.bhfx": b'[{"description":"d","name":"n","shaderFile":"s","uuid":"u"}]',
    "missing-uuid.bhfx": b'{"description":"d","name":"n","shaderFile":"s"}',
    "name-number.bhfx": b'{"description":"d","name":1,"shaderFile":"s","uuid":"u"}',
    "variable-type-5.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","variables":[{"name":"a",'
                            b'"label":"l","description":"x","type":5,"min":[0,0,0,0],"max":[1,1,1,1],'
                            b'"defValue":[0.5,0,0,0],"value":[0.25,0,0,0]}]}',
    "variables.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","variables":[{"name":"a",'
                      b'"label":"l","description":"x","type":2,"min":[0,0,0,0,9],"max":[1,2,3,4],'
                      b'"defValue":[0.5,0.1,0.2,1e39],"value":[3,-0.0,1e-3,4]},{"name":"b","label":"m",'
                      b'"description":"y","min":[0,0,0,0],"max":[0,0,0,0],"defValue":[0,0,0,0],"value":[1,2,3,4],'
                      b'"name":"ignored"}]}',
    "variable-short-array.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","variables":[{'
                                 b'"name":"a","label":"l","description":"x","min":[0,0,0],"max":[1,1,1,1],'
                                 b'"defValue":[0,0,0,0],"value":[0,0,0,0]}]}',
    "variable-string-element.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","variables":[{'
                                    b'"name":"a","label":"l","description":"x","min":[0,0,0,"0"],"max":[1,1,1,1],'
                                    b'"defValue":[0,0,0,0],"value":[0,0,0,0]}]}',
    "variable-missing-value.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","variables":[{'
                                   b'"name":"a","label":"l","description":"x","min":[0,0,0,0],"max":[1,1,1,1],'
                                   b'"defValue":[0,0,0,0]}]}',
    "variable-not-object.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","variables":[1]}',
    "variable-type-float.bhfx": b'{"description":"d","name":"n","shaderFile":"s","uuid":"u","variables":[{'
                                b'"name":"a","label":"l","description":"x","type":1.0,"min":[0,0,0,0],'
                                b'"max":[1,1,1,1],"defValue":[0,0,0,0],"value":[0,0,0,0]}]}',
}


def f32(x):
    return ctypes.c_float(x).value


def first_kept(pairs):
    out = {}
    for key, value in pairs:
        out.setdefault(key, value)
    return out


def reject_constant(name):
    raise ValueError("not JSON: " + name)


class Doubled(float):
    """A number written with a fraction or an exponent."""


def parse_float(text):
    value = float(text)
    if value in (float("inf"), float("-inf")):
        raise ValueError("number too big")
    return Doubled(value)


def is_int(v):
    return type(v) is int and -2**31 <= v < 2**31


def is_number(v):
    return type(v) in (int, Doubled)


def text(v):
    return v.split("\0")[0]


class Refused(Exception):
    pass


def required_string(obj, key):
    v = obj.get(key)
    if not isinstance(v, str):
        raise Refused(key)
    return text(v)


def optional_int(obj, key, default):
    if key not in obj:
        return default
    if not is_int(obj[key]):
        raise Refused(key)
    return obj[key]


def floats(v):
    return [str(f32(x)) if abs(f32(x)) == float("inf") else f32(x) for x in v[:4]]


def read_variable(obj, messages):
    if not isinstance(obj, dict):
        raise Refused("variable")
    var = {"name": required_string(obj, "name"), "label": required_string(obj, "label"),
           "description": required_string(obj, "description"), "type": optional_int(obj, "type", 0)}
    if not 0 <= var["type"] <= 4:
        messages.append("Unknown variable type: %i" % var["type"])
        var["type"] = 0
    for key in ("min", "max", "defValue", "value"):
        v = obj.get(key)
        if not isinstance(v, list) or len(v) < 4 or not all(is_number(x) for x in v[:4]):
            raise Refused(key)
        var[key] = floats(v)
    return var


def read(path):
    messages = []
    if os.path.isdir(path):
        data = None
    else:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            data = None
    if data is None:
        return {"result": -1, "messages": ["Unable to open fx file at: " + path]}
    try:
        root = json.loads(data.decode("utf-8"), object_pairs_hook=first_kept, parse_constant=reject_constant,
                          parse_float=parse_float)
        if not isinstance(root, dict):
            raise Refused("root")
        d = {"uuid": None, "name": required_string(root, "name"),
             "description": required_string(root, "description"),
             "shaderFile": required_string(root, "shaderFile"), "type": 0, "numPasses": 0, "usesDepth": False,
             "hasAB": False, "category": "", "blendMode": 0, "program": -1, "variables": []}
        d["uuid"] = required_string(root, "uuid")
        d["numPasses"] = optional_int(root, "numPasses", 0)
        d["type"] = optional_int(root, "type", 0)
        if d["type"] not in (0, 1, 2):
            messages.append("Attempting to load unknown effect type")
            d["type"] = 0
        for key in ("usesDepth", "hasAB"):
            if type(root.get(key)) is bool:
                d[key] = root[key]
        duration = 0.0
        v = root.get("duration")
        if type(v) is Doubled and -FLOAT_MAX <= v <= FLOAT_MAX:
            duration = f32(v)
        if isinstance(root.get("category"), str):
            d["category"] = text(root["category"])
        if is_int(root.get("blendMode")):
            d["blendMode"] = root["blendMode"]
            if d["blendMode"] not in (0, 1):
                messages.append("Unknown blend mode specified by effect")
                d["blendMode"] = 0
        if isinstance(root.get("variables"), list):
            d["variables"] = [read_variable(v, messages) for v in root["variables"]]
    except (ValueError, UnicodeDecodeError, Refused):
        return {"result": -2, "messages": messages + ["Error parsing fx json for file at: " + path]}
    return {"result": 0, "definition": d, "duration": duration, "messages": messages}


def normalise(value):
    if isinstance(value, float):
        return f32(value)
    if isinstance(value, list):
        return [normalise(v) for v in value]
    if isinstance(value, dict):
        return {k: normalise(v) for k, v in value.items()}
    return value


def check(cli, folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in FIXTURES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(folder, "folder.bhfx"), exist_ok=True)
    names = sorted(FIXTURES) + ["folder.bhfx", "missing.bhfx"]
    failures = 0
    for name in names:
        path = os.path.join(folder, name)
        engine = subprocess.run([cli, "fx-load", path], capture_output=True, text=True)
        try:
            got = json.loads(engine.stdout)
        except ValueError:
            got = {"unreadable": engine.stdout + engine.stderr}
        want = read(path)
        if normalise(got) != normalise(want):
            failures += 1
            print("%s:\n  engine: %s\n  reader: %s" % (name, json.dumps(got), json.dumps(want)))
    print("%d of %d definition files differ" % (failures, len(names)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)

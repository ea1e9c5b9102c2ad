"""The schema's Python modules, made by protoc from the proto folder into a scratch folder that joins
sys.path."""
import os
import subprocess
import sys

from pyhost import scratch


def make_modules(proto_dir, out=None, protos=None):
    """Compiles `protos` (by default every .proto of the folder) into `out` (by default a new scratch
    folder), puts it first on sys.path and gives it."""
    out = out or scratch.folder("pb2-")
    if protos is None:
        protos = sorted(f for f in os.listdir(proto_dir) if f.endswith(".proto"))
    subprocess.run(["protoc", "-I", proto_dir, f"--python_out={out}"] + list(protos), check=True)
    sys.path.insert(0, out)
    return out


def load_schema(proto_dir):
    """The whole schema's modules; gives the cue's and the workspace's."""
    make_modules(proto_dir)
    import cue_pb2  # noqa: E402
    import tavworkspace_pb2  # noqa: E402
    return cue_pb2, tavworkspace_pb2


def handed_down_modules(variable, proto_dir, make_folder):
    """The modules in the folder the environment variable names (a parent made them once for its children),
    or, when it names none, made into the folder `make_folder()` gives; that folder joins sys.path and
    is given."""
    folder = os.environ.get(variable)
    if folder:
        sys.path.insert(0, folder)
        return folder
    return make_modules(proto_dir, make_folder())

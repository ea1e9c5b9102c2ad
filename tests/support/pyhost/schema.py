"""The schema's Python modules, made by protoc from the proto folder into a scratch folder that joins
sys.path."""
import os
import subprocess
import sys
import tempfile


def make_modules(proto_dir, out=None, protos=None):
    """Compiles `protos` (by default every .proto of the folder) into `out` (by default a new scratch
    folder), puts it first on sys.path and gives it."""
    out = out or tempfile.mkdtemp()
    if protos is None:
        protos = [f for f in os.listdir(proto_dir) if f.endswith(".proto")]
    subprocess.run(["protoc", "-I", proto_dir, f"--python_out={out}"] + list(protos), check=True)
    sys.path.insert(0, out)
    return out


def load_schema(proto_dir):
    """The whole schema's modules; gives the cue's and the workspace's."""
    make_modules(proto_dir)
    import cue_pb2  # noqa: E402
    import tavworkspace_pb2  # noqa: E402
    return cue_pb2, tavworkspace_pb2

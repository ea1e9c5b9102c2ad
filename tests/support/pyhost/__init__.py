"""What the Python hosts share: the scripts under tests/ (and tools/bench/) that load the engine's libraries
with ctypes and drive them through their exports. A host puts tests/support on sys.path and imports the
parts it needs:

- `pyhost.sanitizer`: whether this interpreter runs under a sanitizer's preloaded runtime (read once, before
  any part takes it away) and `drop_preload()`, which keeps it from the tools a host runs (ImageMagick,
  ffmpeg, protoc crash or report under it); `run_cases`, each case of a host in a process of its own
  under a time-out of its own.
- `pyhost.checks`: `Checks`, the problems a host collects (`expect`, `expect_equal`, optionally printed as
  they come) and the closing report that gives the exit status; `poll`, a test asked until a limit;
  `exit_timed`.
- `pyhost.schema`: the schema's Python modules made by protoc into a scratch folder on sys.path, or the
  folder a parent hands down to its children.
- `pyhost.core`: libTavCore.so's creation record and callbacks (`Host` keeps what the core tells it),
  `load_core`, `slide_engine_record`, `point_at`, `create_instance` (an instance it made that is still alive
  as the host leaves is destroyed by an `atexit` handler, before the interpreter finalizes), `SlideEngine` (a
  host and its instance of the slide-drawing engine), and the steps of an engine host: a workspace of one screen
  triggered and on air, shown in the sidebar preview, slide cues (`red_rectangle_cue`, `colour_slide_cue`),
  a cue prerolled and put on air, the tear-down.
  Importing it takes the sanitizer's preload away, as every engine host needs.
- `pyhost.view`: the render view's frame sink record, `told_sink` (a record whose pixels and functions are
  lent to the view, through one callback object the process keeps, until the view's last word) and a view
  whose sidebar preview a host reads.
- `pyhost.egl`: libEGL for a host that draws with GL of its own: its signatures and enumerants, Mesa's
  surfaceless display, a pixel-buffer configuration, a GLES context of the host's made current, the
  thread's binding, GL entry points by name.
- `pyhost.threads`: the process's threads by name, and `engine_thread_names` without the graphics driver's
  work-queue threads (Mesa's, named after the process: "python3:disk$1"), which it starts under load and keeps
  while the display lives: the count for a check that the engine's threads came back.
- `pyhost.records`: `read_records`, the complete records of a JSON-lines log another process is appending to.
- `pyhost.scratch`: `folder`, a scratch folder removed as the host ends, after a failure or on SIGTERM too;
  the first one is handed down, so that the hosts it starts make theirs inside it; `folder(short=True)` for
  socket paths puts it in /tmp whatever TMPDIR says (`scratch_check.py` runs a host in an empty temporary
  folder and an empty short root and checks that both stay empty).
- every part: the tools a host runs get the UTF-8 locale (`LC_ALL=C.UTF-8`), whatever the shell's.
- `pyhost.pictures`: tools run quietly, librsvg's drawing of an SVG, the mean difference from an
  ImageMagick picture, the host's picture kept on a failure; colours, nearness and edges of pictures.
"""

import os

# The tools a host runs read UTF-8 whatever the shell's locale: GLib's (hb-shape, pango-view) refuse UTF-8
# text among their arguments in the POSIX locale, which a shell with no LANG has. The same rule as the C++
# tests' RunCommand.
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("LANGUAGE", None)

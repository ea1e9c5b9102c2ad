"""The process's threads by name, and those of them that are the engine's to account for.

Mesa's work queues (the shader cache's writer among them) name their threads after the process and the
queue, then the thread's number: "python3:disk$0". Such a queue starts more threads while it is busy
("python3:disk$1", "python3:disk$2" while a first run fills an empty cache on loaded cores) and keeps them
as long as the display lives, whatever the engine made or let go, so a check that the engine's threads
came back to a count leaves them out. They are told by Mesa's own naming rule (the process's name, cut to
fit, before the colon), which no thread the engine names follows; a count by the engine's own names would
miss the engine's many unnamed threads, which carry the name of the thread that started them.
llvmpipe's rasteriser threads ("llvmpipe-N") stay counted: there is a fixed number of them for each
screen, so a change in them is a display made or kept.
"""
import os


def _process_name():
    try:
        with open("/proc/self/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


PROCESS_NAME = _process_name()


def tasks():
    """(thread id, name) of each of the process's threads."""
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                yield int(task), comm.read().strip()
        except OSError:
            continue  # ended meanwhile


def thread_names():
    """The names of the process's threads, with how many bear each."""
    names = {}
    for _, name in tasks():
        names[name] = names.get(name, 0) + 1
    return names


def driver_queue_thread(name):
    """Whether `name` is one Mesa gives a thread of its work queues."""
    process, colon, queue = name.partition(":")
    return bool(colon and process and PROCESS_NAME.startswith(process) and queue[-1:].isdigit())


def engine_thread_names():
    """thread_names() without the graphics driver's work-queue threads."""
    return {name: n for name, n in thread_names().items() if not driver_queue_thread(name)}

"""libEGL for a host that draws with GL of its own: the library with the signatures of the calls the hosts
make, the enumerants they use, attribute lists, and the GL entry points of either API by name (through
eglGetProcAddress, which gives them for whichever context is current).
"""
import ctypes

PLATFORM_SURFACELESS_MESA = 0x31DD
OPENGL_ES_API, OPENGL_API = 0x30A0, 0x30A2
NONE, SURFACE_TYPE, PBUFFER_BIT, RENDERABLE_TYPE = 0x3038, 0x3033, 0x0001, 0x3040
OPENGL_ES2_BIT, OPENGL_BIT = 0x0004, 0x0008
RED_SIZE, GREEN_SIZE, BLUE_SIZE, ALPHA_SIZE = 0x3024, 0x3023, 0x3022, 0x3021
WIDTH, HEIGHT, DRAW, READ = 0x3057, 0x3056, 0x3059, 0x305A
CONTEXT_CLIENT_VERSION, CONTEXT_CLIENT_TYPE = 0x3098, 0x3097


def attributes(values):
    """An EGL attribute list of `values`, ended by EGL_NONE."""
    return (ctypes.c_int32 * (len(values) + 1))(*values, NONE)


def library():
    """libEGL with the signatures the hosts call it with."""
    egl = ctypes.CDLL("libEGL.so.1")
    p = ctypes.c_void_p
    egl.eglGetPlatformDisplay.restype = p
    egl.eglGetPlatformDisplay.argtypes = [ctypes.c_uint32, p, p]
    egl.eglInitialize.argtypes = [p, p, p]
    egl.eglChooseConfig.argtypes = [p, p, ctypes.POINTER(p), ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)]
    egl.eglCreatePbufferSurface.restype = p
    egl.eglCreatePbufferSurface.argtypes = [p, p, p]
    egl.eglCreateContext.restype = p
    egl.eglCreateContext.argtypes = [p, p, p, p]
    egl.eglDestroyContext.argtypes = [p, p]
    egl.eglMakeCurrent.argtypes = [p, p, p, p]
    egl.eglQueryContext.argtypes = [p, p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)]
    egl.eglGetCurrentDisplay.restype = p
    egl.eglGetCurrentSurface.restype = p
    egl.eglGetCurrentSurface.argtypes = [ctypes.c_int32]
    egl.eglGetCurrentContext.restype = p
    egl.eglQueryAPI.restype = ctypes.c_uint32
    egl.eglBindAPI.argtypes = [ctypes.c_uint32]
    egl.eglGetProcAddress.restype = p
    egl.eglGetProcAddress.argtypes = [ctypes.c_char_p]
    return egl


def surfaceless_display(egl):
    """Mesa's surfaceless display, initialised."""
    display = egl.eglGetPlatformDisplay(PLATFORM_SURFACELESS_MESA, None, None)
    if not display or not egl.eglInitialize(display, None, None):
        raise RuntimeError("no EGL display")
    return display


def pbuffer_config(egl, display, renderable):
    """An RGBA8 pixel-buffer configuration of the `renderable` bits."""
    config, found = ctypes.c_void_p(), ctypes.c_int32()
    wanted = attributes([SURFACE_TYPE, PBUFFER_BIT, RENDERABLE_TYPE, renderable, RED_SIZE, 8, GREEN_SIZE, 8,
                         BLUE_SIZE, 8, ALPHA_SIZE, 8])
    if not egl.eglChooseConfig(display, wanted, ctypes.byref(config), 1, ctypes.byref(found)) or found.value < 1:
        raise RuntimeError("no pixel buffer configuration")
    return config


def gles_context_current(egl):
    """A GLES 2 context of the host's own on a 4 x 4 pixel buffer of Mesa's surfaceless display, made current
    on the calling thread: (display, context), or None."""
    display = surfaceless_display(egl)
    config = pbuffer_config(egl, display, OPENGL_ES2_BIT)
    surface = egl.eglCreatePbufferSurface(display, config, attributes([WIDTH, 4, HEIGHT, 4]))
    egl.eglBindAPI(OPENGL_ES_API)
    context = egl.eglCreateContext(display, config, None, attributes([CONTEXT_CLIENT_VERSION, 2]))
    if not context or not egl.eglMakeCurrent(display, surface, surface, context):
        return None
    return display, context


def state(egl):
    """What EGL has current on the calling thread: the bound API, display, surfaces and context."""
    return (hex(egl.eglQueryAPI()), egl.eglGetCurrentDisplay(), egl.eglGetCurrentSurface(DRAW),
            egl.eglGetCurrentSurface(READ), egl.eglGetCurrentContext())


def gl_calls(egl, signatures):
    """The GL entry points of `signatures` ((name, result type, argument types) each), by name."""
    return {name: ctypes.CFUNCTYPE(restype, *argtypes)(egl.eglGetProcAddress(name.encode()))
            for name, restype, argtypes in signatures}

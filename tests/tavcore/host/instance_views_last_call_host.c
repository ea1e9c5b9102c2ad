/* A host in C whose render views are still drawing, their frame callbacks under way, as it destroys its instance:
 * every view hears its last call (its record's callback with no record) exactly once before tavDestroyInstance
 * returns, and nothing of any view comes after it. One row a process, each under a time-out of its own:
 *
 *   left        two views whose callbacks work 100 ms, left to the instance's destroy;
 *   each-first  the same two, each destroyed (tavDestroyRenderView) while its callback works, then the instance
 *               at once, as a quit path does;
 *   sleeps      one view whose callback sleeps 0.8 s, left to the instance's destroy;
 *   waits-ui    one view whose callback waits for the UI thread, which is inside tavDestroyInstance: the destroy
 *               returns all the same, and as that callback was still running then, the view hears nothing after
 *               it, its last call neither;
 *   in-callback one view whose frame callback destroys the instance and works on 1.5 s: that destroy lets the
 *               host go at once, and the view hears nothing more, its last call neither;
 *   gl          the UI thread draws with an EGL context of its own, current across the calls; the views' last
 *               calls make the host's upload context current, make and delete a texture and release it: after
 *               each tavDestroyRenderView whose last call came on the UI thread, and after tavDestroyInstance,
 *               the UI thread's display, surfaces and context are as they were.
 *
 * usage: instance_views_last_call_host <libTavCore.so> <row>
 */
#define _GNU_SOURCE
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <errno.h>
#include <libgen.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "tavcore/TavCoreExport.h"

enum { kWidth = 64, kHeight = 36, kRecordSize = 312, kModeOffset = 16, kMaxViews = 2 };
/* A hang guard only: what does not come within it never comes. */
static const int kPatienceMs = 60000;

typedef int32_t (*CreateInstanceFn)(const void* info, const char* installPath, void** instance);
typedef void (*DestroyInstanceFn)(void* instance);
typedef void* (*CreateViewFn)(void* instance, int32_t location, void* window, void* unused);
typedef int32_t (*DestroyViewFn)(void* instance, void* view);

static CreateInstanceFn createInstance;
static DestroyInstanceFn destroyInstance;
static CreateViewFn createView;
static DestroyViewFn destroyView;
static char installPath[4096];

static atomic_int failures;
static pthread_t uiThread;
/* Set as tavDestroyInstance has returned: any call of a view that begins later is one too many. */
static atomic_int destroyReturned, callsAfterReturn;
/* The waits-ui row's callback waits for this, which the UI thread sets once its destroy has returned. */
static atomic_int uiReleased;

/* The GL row's EGL objects: the UI thread's own context on a pixel buffer, and the host's upload context. */
static EGLDisplay display = EGL_NO_DISPLAY;
static EGLContext uploadContext = EGL_NO_CONTEXT;

typedef struct View {
  atomic_int frames, inside, lastCalls, lastOnUi;
  int workMs, glWork;
  /* Set by the UI thread while the view presents. */
  atomic_int waitsForUi;
  /* The in-callback row: the instance the callback destroys once armed, and whether it has. */
  void* destroys;
  atomic_int armed, destroyed;
  uint8_t pixels[kWidth * kHeight * 4];
  TavFrameSink sink;
  void* handle;
} View;

static void Fail(const char* what) {
  atomic_fetch_add(&failures, 1);
  fprintf(stderr, "FAIL: %s\n", what);
}

static void SleepMs(int ms) {
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

/* Polls `done` every few milliseconds within the hang guard. */
static int WaitUntil(int (*done)(void*), void* arg) {
  for (int waited = 0; waited < kPatienceMs; waited += 2) {
    if (done(arg)) return 1;
    SleepMs(2);
  }
  return done(arg);
}

/* What a GL host's last call does with a view's texture: its upload context current, a texture made and
 * deleted there, the context released. */
static void UploadAndRelease(void) {
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, uploadContext)) {
    Fail("the upload context could not be made current");
    return;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const uint8_t texel[4] = {255, 0, 0, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glDeleteTextures(1, &texture);
  glFinish();
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

static void Heard(void* user, const TavFrameSink* told) {
  View* view = user;
  if (atomic_load(&destroyReturned)) atomic_fetch_add(&callsAfterReturn, 1);
  if (atomic_load(&view->lastCalls) > 0) Fail(told ? "a frame after the last call" : "a second last call");
  if (told == NULL) {
    if (atomic_load(&view->inside) != 0) Fail("the last call while a frame callback runs");
    if (view->glWork) UploadAndRelease();
    if (pthread_equal(pthread_self(), uiThread)) atomic_fetch_add(&view->lastOnUi, 1);
    atomic_fetch_add(&view->lastCalls, 1);
    return;
  }
  atomic_fetch_add(&view->inside, 1);
  atomic_fetch_add(&view->frames, 1);
  if (view->workMs > 0) SleepMs(view->workMs);
  if (atomic_load(&view->armed) && !atomic_exchange(&view->destroyed, 1)) {
    destroyInstance(view->destroys);
    /* This callback goes on, under way: only one that begins from here on is one too many. */
    atomic_store(&destroyReturned, 1);
    SleepMs(1500);
  }
  if (atomic_load(&view->waitsForUi))
    for (int waited = 0; !atomic_load(&uiReleased) && waited < kPatienceMs; waited += 2) SleepMs(2);
  atomic_fetch_sub(&view->inside, 1);
}

static void* NewInstance(void) {
  /* The creation record: version 1, an OpenGL engine without windows (mode 2), no callbacks. */
  _Alignas(8) uint8_t record[kRecordSize] = {0};
  const int32_t version = 1, mode = 2;
  memcpy(record, &version, sizeof version);
  memcpy(record + kModeOffset, &mode, sizeof mode);
  void* instance = NULL;
  const int32_t created = createInstance(record, installPath, &instance);
  if (created != 0 || instance == NULL) {
    fprintf(stderr, "tavCreateInstance returned %d\n", created);
    exit(1);
  }
  return instance;
}

static void MakeView(void* instance, View* view, int workMs) {
  memset(view, 0, sizeof *view);
  view->workMs = workMs;
  view->sink = (TavFrameSink){kWidth, kHeight, 0, view->pixels, Heard, view};
  view->handle = createView(instance, 0, &view->sink, NULL);
  if (view->handle == NULL) {
    Fail("a view was not made");
    exit(1);
  }
}

typedef struct {
  View* views;
  int count;
} Views;
/* Every view has presented a frame and has its callback under way. */
static int AllWorking(void* arg) {
  const Views* v = arg;
  for (int i = 0; i < v->count; ++i)
    if (atomic_load(&v->views[i].frames) < 1 || atomic_load(&v->views[i].inside) == 0) return 0;
  return 1;
}
static int NoneWorking(void* arg) {
  const Views* v = arg;
  for (int i = 0; i < v->count; ++i)
    if (atomic_load(&v->views[i].inside) != 0) return 0;
  return 1;
}
static int Presented(void* arg) { return atomic_load(&((View*)arg)->frames) >= 1; }

/* The instance destroyed; then a pause in which nothing more may come of its views. */
static void DestroyAndLookOn(void* instance) {
  destroyInstance(instance);
  atomic_store(&destroyReturned, 1);
  atomic_store(&uiReleased, 1);
}
static void NothingAfter(const View* views, int count, int lastCallsDue) {
  Views all = {(View*)views, count};
  if (!WaitUntil(NoneWorking, &all)) Fail("a frame callback never returned");
  SleepMs(300);
  for (int i = 0; i < count; ++i) {
    const int heard = atomic_load(&views[i].lastCalls);
    printf("view %d: %d frames, %d last calls\n", i, atomic_load(&views[i].frames), heard);
    if (heard != lastCallsDue) Fail(lastCallsDue ? "a view had no last call before the destroy returned"
                                                 : "a view had a last call after the destroy returned");
  }
  if (atomic_load(&callsAfterReturn) != 0) Fail("a view's callback began after tavDestroyInstance returned");
}

/* Views working `workMs` a frame, left to the instance's destroy or each destroyed first. */
static void WorkingViews(int count, int workMs, int eachFirst) {
  void* instance = NewInstance();
  View views[kMaxViews];
  for (int i = 0; i < count; ++i) MakeView(instance, &views[i], workMs);
  Views all = {views, count};
  if (!WaitUntil(AllWorking, &all)) {
    Fail("the views' callbacks never ran at once");
    return;
  }
  if (eachFirst)
    for (int i = 0; i < count; ++i)
      if (destroyView(instance, views[i].handle) != 0) Fail("a view's destroy");
  DestroyAndLookOn(instance);
  NothingAfter(views, count, 1);
}

static void WaitsForUi(void) {
  void* instance = NewInstance();
  View view;
  MakeView(instance, &view, 0);
  if (!WaitUntil(Presented, &view)) Fail("the view presents no frame");
  atomic_store(&view.waitsForUi, 1);
  Views one = {&view, 1};
  if (!WaitUntil(AllWorking, &one)) Fail("the callback never waited");
  /* Returns within its bounds though the callback waits for this thread (the row's time-out is the guard). */
  DestroyAndLookOn(instance);
  NothingAfter(&view, 1, 0);
}

static int DestroyedAndReturned(void* arg) {
  View* view = arg;
  return atomic_load(&view->destroyed) && atomic_load(&view->inside) == 0;
}

static void DestroyedInsideACallback(void) {
  void* instance = NewInstance();
  View view;
  MakeView(instance, &view, 0);
  if (!WaitUntil(Presented, &view)) Fail("the view presents no frame");
  view.destroys = instance;
  atomic_store(&view.armed, 1);
  if (!WaitUntil(DestroyedAndReturned, &view)) Fail("the callback that destroys the instance never returned");
  /* The rest of the destruction runs on meanwhile, its views stopped behind the closed door. */
  SleepMs(2000);
  NothingAfter(&view, 1, 0);
}

typedef struct {
  EGLDisplay display;
  EGLSurface draw, read;
  EGLContext context;
} Binding;
static Binding Now(void) {
  return (Binding){eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
                   eglGetCurrentContext()};
}
static void SameBinding(const Binding* before, const char* after) {
  const Binding now = Now();
  if (memcmp(before, &now, sizeof now) == 0) return;
  fprintf(stderr, "after %s: display %p draw %p read %p context %p, before %p %p %p %p\n", after, now.display,
          now.draw, now.read, now.context, before->display, before->draw, before->read, before->context);
  Fail("the UI thread's EGL binding changed");
}

static void GlHost(void) {
  display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL) || !eglBindAPI(EGL_OPENGL_ES_API)) {
    Fail("no EGL display");
    return;
  }
  const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                           EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                           EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                           EGL_NONE};
  EGLConfig config;
  EGLint found = 0;
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
  if (!eglChooseConfig(display, wanted, &config, 1, &found) || found < 1) {
    Fail("no EGL configuration");
    return;
  }
  EGLSurface surface = eglCreatePbufferSurface(display, config, size);
  EGLContext own = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  uploadContext = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
  if (!eglMakeCurrent(display, surface, surface, own) || uploadContext == EGL_NO_CONTEXT) {
    Fail("the UI thread's context could not be made current");
    return;
  }
  const Binding before = Now();
  void* instance = NewInstance();
  SameBinding(&before, "tavCreateInstance");
  /* Until a few last calls came on this thread, inside its destroys (none under way on the view's). */
  int onUi = 0;
  for (int round = 0; round < 40 && onUi < 3; ++round) {
    View view;
    MakeView(instance, &view, 0);
    view.glWork = 1;
    if (!WaitUntil(Presented, &view)) Fail("the view presents no frame");
    if (destroyView(instance, view.handle) != 0) Fail("a view's destroy");
    if (atomic_load(&view.lastOnUi) == 1) {
      ++onUi;
      SameBinding(&before, "a tavDestroyRenderView whose last call came on this thread");
    }
    for (int waited = 0; atomic_load(&view.lastCalls) == 0 && waited < kPatienceMs; waited += 2) SleepMs(2);
    if (atomic_load(&view.lastCalls) != 1) Fail("a view destroyed had no last call");
    SameBinding(&before, "tavDestroyRenderView");
  }
  printf("%d last calls on the UI thread inside tavDestroyRenderView\n", onUi);
  if (onUi == 0) Fail("no last call came on the UI thread");
  View left;
  MakeView(instance, &left, 0);
  left.glWork = 1;
  if (!WaitUntil(Presented, &left)) Fail("the view presents no frame");
  DestroyAndLookOn(instance);
  SameBinding(&before, "tavDestroyInstance");
  NothingAfter(&left, 1, 1);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, uploadContext);
  eglDestroyContext(display, own);
  eglDestroySurface(display, surface);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <libTavCore.so> <left|each-first|sleeps|waits-ui|in-callback|gl>\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  uiThread = pthread_self();
  void* core = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (core == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  createInstance = (CreateInstanceFn)dlsym(core, "tavCreateInstance");
  destroyInstance = (DestroyInstanceFn)dlsym(core, "tavDestroyInstance");
  createView = (CreateViewFn)dlsym(core, "tavCreateRenderView");
  destroyView = (DestroyViewFn)dlsym(core, "tavDestroyRenderView");
  if (!createInstance || !destroyInstance || !createView || !destroyView) {
    fprintf(stderr, "the core lacks the entry points\n");
    return 1;
  }
  char* copy = strdup(argv[1]);
  snprintf(installPath, sizeof installPath, "%s", dirname(copy));
  free(copy);
  const char* row = argv[2];
  if (strcmp(row, "left") == 0) {
    WorkingViews(2, 100, 0);
  } else if (strcmp(row, "each-first") == 0) {
    WorkingViews(2, 100, 1);
  } else if (strcmp(row, "sleeps") == 0) {
    WorkingViews(1, 800, 0);
  } else if (strcmp(row, "waits-ui") == 0) {
    WaitsForUi();
  } else if (strcmp(row, "in-callback") == 0) {
    DestroyedInsideACallback();
  } else if (strcmp(row, "gl") == 0) {
    GlHost();
  } else {
    fprintf(stderr, "no row %s\n", row);
    return 2;
  }
  printf("%s: %d failures\n", row, atomic_load(&failures));
  return atomic_load(&failures) == 0 ? 0 : 1;
}

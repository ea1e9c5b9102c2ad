/* A host in C that frees what it gave each render view at the view's last word (its record's callback told of
 * no frame): the view's pixels are a mapping of their own, unmapped there, so that any later write faults, and
 * its user block is poisoned and freed there. Rounds of 1 to 8 views whose frame callbacks work 0 to 40 ms are
 * destroyed by the host's UI thread (this one) or from inside another view's frame callback, with callbacks
 * under way or not. Each view hears its last word exactly once, after every frame callback of it, and nothing
 * after it; the host waits for the last words of a round before the next.
 *
 * usage: view_last_word_host <libTavCore.so> [row]   (no row: every row of the table)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <libgen.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "tavcore/TavCoreExport.h"

enum { kWidth = 64, kHeight = 36, kRecordSize = 312, kModeOffset = 16, kMaxViews = 8 };
enum { kLive = 0x1157, kGone = 0xdead };
/* A hang guard only: a last word or a frame that does not come within it never comes. */
static const int kPatienceSeconds = 120;

typedef int32_t (*CreateInstanceFn)(const void* info, const char* installPath, void** instance);
typedef void (*DestroyInstanceFn)(void* instance);
typedef void* (*CreateViewFn)(void* instance, int32_t location, void* window, void* unused);
typedef int32_t (*DestroyViewFn)(void* instance, void* view);

static CreateViewFn createView;
static DestroyViewFn destroyView;
static void* instance;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static atomic_int failures;
static int lastWords;  /* under the lock */
/* Last words heard inside a destroy on the destroying thread (no frame callback under way) and after one,
 * on the view's thread: printed, not asserted, as which comes is the machine's timing. */
static atomic_int insideDestroys, afterCallbacks;
static _Thread_local int destroying;

static int32_t Destroy(void* view) {
  ++destroying;
  const int32_t result = destroyView(instance, view);
  --destroying;
  return result;
}

static void Fail(const char* what) {
  atomic_fetch_add(&failures, 1);
  fprintf(stderr, "FAIL: %s\n", what);
}

/* What one view is lent, allocated per view and freed at its last word. The marks sit past the allocator's
 * own words, so that a freed block still reads as gone. */
typedef struct ViewBlock {
  char allocatorRoom[32];
  int magic;
  atomic_int frames;
  atomic_int inside; /* frame callbacks under way */
  int workMs;
  uint8_t* pixels;
  size_t bytes;
  /* A killer view destroys these from inside its frame callback once armed. */
  atomic_int armed;
  void* victims[kMaxViews];
  int victimCount;
  atomic_int killed;
} ViewBlock;

static void Work(int ms) {
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

static void Heard(void* user, const TavFrameSink* told) {
  ViewBlock* block = user;
  if (block->magic != kLive) {
    Fail(told ? "a frame told after the last word" : "a second last word");
    return;
  }
  if (told == NULL) {
    if (atomic_load(&block->inside) != 0) Fail("the last word while a frame callback runs");
    atomic_fetch_add(destroying ? &insideDestroys : &afterCallbacks, 1);
    if (munmap(block->pixels, block->bytes) != 0) Fail("munmap");
    block->magic = kGone;
    free(block);
    pthread_mutex_lock(&lock);
    ++lastWords;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&lock);
    return;
  }
  atomic_fetch_add(&block->inside, 1);
  /* Reads the frame it is told of: pixels the host would have freed were they not still lent. */
  unsigned sum = 0;
  for (size_t at = 0; at < block->bytes; at += 997) sum += told->pixels[at];
  (void)sum;
  if (block->workMs > 0) Work(block->workMs);
  if (block->victimCount > 0 && atomic_load(&block->armed) && !atomic_exchange(&block->killed, 1)) {
    for (int i = 0; i < block->victimCount; ++i)
      if (Destroy(block->victims[i]) != 0) Fail("a destroy from another view's callback");
  }
  atomic_fetch_sub(&block->inside, 1);
  pthread_mutex_lock(&lock);
  atomic_fetch_add(&block->frames, 1);
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
}

static ViewBlock* NewBlock(int workMs) {
  ViewBlock* block = calloc(1, sizeof *block);
  block->magic = kLive;
  block->workMs = workMs;
  block->bytes = (size_t)kWidth * kHeight * 4;
  block->pixels = mmap(NULL, block->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block->pixels == MAP_FAILED) {
    Fail("mmap");
    exit(1);
  }
  return block;
}

/* A view on a record on this thread's stack (the record is read inside the call only). */
static void* MakeView(ViewBlock* block) {
  TavFrameSink sink = {kWidth, kHeight, 0, block->pixels, Heard, block};
  void* view = createView(instance, 0, &sink, NULL);
  if (view == NULL) Fail("a view was not made");
  return view;
}

/* Waits until `done()` under the lock, within the hang guard. */
static int WaitFor(int (*done)(void*), void* arg) {
  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += kPatienceSeconds;
  pthread_mutex_lock(&lock);
  int ok = 1;
  while (!done(arg))
    if (pthread_cond_timedwait(&changed, &lock, &until) == ETIMEDOUT) {
      ok = done(arg);
      break;
    }
  pthread_mutex_unlock(&lock);
  return ok;
}

typedef struct {
  ViewBlock** blocks;
  int count;
} Blocks;
static int AllPresented(void* arg) {
  const Blocks* b = arg;
  for (int i = 0; i < b->count; ++i)
    if (atomic_load(&b->blocks[i]->frames) < 1) return 0;
  return 1;
}
static int LastWordsReach(void* arg) { return lastWords >= *(int*)arg; }

typedef struct {
  int views, workMs;
  int fromAnotherView; /* else the UI thread destroys */
  int rounds;
} Row;

static const Row kRows[] = {
    {1, 0, 0, 100}, {1, 40, 0, 25}, {2, 5, 1, 50}, {3, 10, 0, 60}, {4, 2, 0, 50},
    {8, 0, 1, 25},  {8, 40, 0, 10}, {8, 15, 1, 10}, {5, 25, 1, 10},
};

static int RunRow(const Row* row) {
  int destroyed = 0;
  for (int round = 0; round < row->rounds; ++round) {
    ViewBlock* blocks[kMaxViews];
    void* views[kMaxViews];
    for (int i = 0; i < row->views; ++i) {
      blocks[i] = NewBlock(row->workMs);
      views[i] = MakeView(blocks[i]);
      if (views[i] == NULL) return -1;
    }
    Blocks presented = {blocks, row->views};
    if (!WaitFor(AllPresented, &presented)) {
      Fail("the views present no frame");
      return -1;
    }
    pthread_mutex_lock(&lock);
    const int before = lastWords;
    pthread_mutex_unlock(&lock);
    int due = before + row->views;
    if (row->fromAnotherView) {
      /* Half the rounds with the killer's callbacks working too. */
      ViewBlock* killer = NewBlock(round % 2 ? row->workMs : 0);
      memcpy(killer->victims, views, sizeof(void*) * (size_t)row->views);
      killer->victimCount = row->views;
      void* own = MakeView(killer);
      if (own == NULL) return -1;
      atomic_store(&killer->armed, 1);
      if (!WaitFor(LastWordsReach, &due)) {
        Fail("a last word of the views destroyed from another view's callback");
        return -1;
      }
      ++due;
      if (Destroy(own) != 0) Fail("the killer's destroy");
    } else {
      for (int i = 0; i < row->views; ++i)
        if (Destroy(views[i]) != 0) Fail("a destroy from the UI thread");
    }
    if (!WaitFor(LastWordsReach, &due)) {
      Fail("a last word never came");
      return -1;
    }
    destroyed += due - before;
  }
  return destroyed;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <libTavCore.so> [row]\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  void* core = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (core == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  CreateInstanceFn create = (CreateInstanceFn)dlsym(core, "tavCreateInstance");
  DestroyInstanceFn destroy = (DestroyInstanceFn)dlsym(core, "tavDestroyInstance");
  createView = (CreateViewFn)dlsym(core, "tavCreateRenderView");
  destroyView = (DestroyViewFn)dlsym(core, "tavDestroyRenderView");
  if (!create || !destroy || !createView || !destroyView) {
    fprintf(stderr, "the core lacks the entry points\n");
    return 1;
  }
  /* The creation record: version 1, an OpenGL engine without windows (mode 2), no callbacks. */
  _Alignas(8) uint8_t record[kRecordSize] = {0};
  const int32_t version = 1, mode = 2;
  memcpy(record, &version, sizeof version);
  memcpy(record + kModeOffset, &mode, sizeof mode);
  char* copy = strdup(argv[1]);
  const int32_t created = create(record, dirname(copy), &instance);
  free(copy);
  if (created != 0 || instance == NULL) {
    fprintf(stderr, "tavCreateInstance returned %d\n", created);
    return 1;
  }
  const int only = argc > 2 ? atoi(argv[2]) : -1;
  int total = 0;
  for (int r = 0; r < (int)(sizeof kRows / sizeof kRows[0]); ++r) {
    if (only >= 0 && r != only) continue;
    const Row* row = &kRows[r];
    const int destroyed = RunRow(row);
    printf("%d views, callbacks of %d ms, destroyed from %s: %d destroys, %d last words so far\n", row->views,
           row->workMs, row->fromAnotherView ? "another view's callback" : "the UI thread", destroyed, lastWords);
    if (destroyed < 0) break;
    total += destroyed;
  }
  destroy(instance);
  printf("%d destroys, %d last words (%d inside the destroy, %d after a frame callback), %d failures\n", total,
         lastWords, atomic_load(&insideDestroys), atomic_load(&afterCallbacks), atomic_load(&failures));
  return atomic_load(&failures) == 0 && total == lastWords ? 0 : 1;
}

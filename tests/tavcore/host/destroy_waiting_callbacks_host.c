/* A host in C that holds one recursive mutex of its own around each call into the core, and whose log callback
 * takes the same mutex (from the destruction's first stop on): a one-screen workspace (the file named on the command line) put on air, then
 * tavDestroyInstance on this thread under the mutex. The destroy returns (an alarm ends a hang), and every line
 * of the destruction reaches the host on this thread, inside the destroy.
 *
 * usage: destroy_waiting_callbacks_host <libTavCore.so> <workspace message file>
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <libgen.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kRecordSize = 312, kModeOffset = 16, kLogOffset = 48, kOperationOffset = 96, kHandleOffset = 40 };
enum { kReady = 1, kActive = 2 };
static const int kAlarmSeconds = 50; /* within the 60 s its Python parent gives it */
static const int kPatienceSeconds = 30;
static const char kFirstStop[] = "Starting shutdown of controller class";

typedef int32_t (*CreateInstanceFn)(const void* info, const char* installPath, void** instance);
typedef void (*DestroyInstanceFn)(void* instance);
typedef int64_t (*AcquireHandleFn)(void* instance);
typedef int32_t (*TriggerWorkspaceFn)(void* instance, uint64_t handle, const uint8_t* data, int32_t length,
                                      uint64_t transition);
typedef int32_t (*ActivateFn)(void* instance, uint64_t handle);

static pthread_mutex_t hostLock;
static pthread_mutex_t stateLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static pthread_t uiThread;
static atomic_int destroying;
static int stopsOnThisThread, linesElsewhere, shutdownComplete;
static uint64_t workspaceHandle;
static int workspaceState;             /* under stateLock */

/* The lock is taken from the destruction's first stop on: a line begun on another thread before the destroy
 * was called waits for it in such a host whatever the core does (the stop that waits for that thread gives up
 * at its limit), and the host must not depend on when the engine's loops last spoke. */
static atomic_int armed;

static void OnLog(int32_t level, const char* text, void* user) {
  (void)level;
  (void)user;
  if (atomic_load(&destroying) && strncmp(text, kFirstStop, strlen(kFirstStop)) == 0) atomic_store(&armed, 1);
  if (!atomic_load(&armed)) return;
  pthread_mutex_lock(&hostLock);
  if (atomic_load(&destroying)) {
    if (!pthread_equal(pthread_self(), uiThread)) {
      ++linesElsewhere;
      fprintf(stderr, "a line of the destruction on another thread: %s\n", text);
    } else if (strncmp(text, kFirstStop, strlen(kFirstStop)) == 0) {
      ++stopsOnThisThread;
    } else if (strcmp(text, "Shutdown complete.") == 0) {
      shutdownComplete = 1;
    }
  }
  pthread_mutex_unlock(&hostLock);
}

static void OnOperation(void* operation, int32_t state, void* user) {
  (void)user;
  uint64_t handle;
  memcpy(&handle, (const uint8_t*)operation + kHandleOffset, sizeof handle);
  pthread_mutex_lock(&stateLock);
  if (handle == workspaceHandle && state > workspaceState) workspaceState = state;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&stateLock);
}

static int WaitForState(int state) {
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += kPatienceSeconds;
  pthread_mutex_lock(&stateLock);
  int timedOut = 0;
  while (workspaceState < state && !timedOut) timedOut = pthread_cond_timedwait(&changed, &stateLock, &deadline) != 0;
  const int reached = workspaceState >= state;
  pthread_mutex_unlock(&stateLock);
  return reached;
}

static void SetPointer(uint8_t* record, int offset, void* pointer) { memcpy(record + offset, &pointer, sizeof pointer); }

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <libTavCore.so> <workspace message file>\n", argv[0]);
    return 2;
  }
  alarm(kAlarmSeconds);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&hostLock, &attributes);
  uiThread = pthread_self();

  FILE* file = fopen(argv[2], "rb");
  static uint8_t workspace[1 << 16];
  const size_t length = file ? fread(workspace, 1, sizeof workspace, file) : 0;
  if (file) fclose(file);
  if (length == 0) {
    fprintf(stderr, "no workspace in %s\n", argv[2]);
    return 2;
  }
  void* core = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!core) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  CreateInstanceFn create = (CreateInstanceFn)dlsym(core, "tavCreateInstance");
  DestroyInstanceFn destroy = (DestroyInstanceFn)dlsym(core, "tavDestroyInstance");
  AcquireHandleFn acquire = (AcquireHandleFn)dlsym(core, "tavAcquireTriggerHandle");
  TriggerWorkspaceFn trigger = (TriggerWorkspaceFn)dlsym(core, "tavTriggerWorkspace");
  ActivateFn activate = (ActivateFn)dlsym(core, "tavTriggerActivateWithHandle");
  if (!create || !destroy || !acquire || !trigger || !activate) {
    fprintf(stderr, "missing export\n");
    return 2;
  }

  _Alignas(8) uint8_t record[kRecordSize] = {0};
  const int32_t mode = 2; /* OpenGL */
  memcpy(record + kModeOffset, &mode, sizeof mode);
  SetPointer(record, kLogOffset, (void*)&OnLog);
  SetPointer(record, kOperationOffset, (void*)&OnOperation);
  char* copy = strdup(argv[1]);
  void* instance = NULL;
  pthread_mutex_lock(&hostLock);
  const int32_t created = create(record, dirname(copy), &instance);
  pthread_mutex_unlock(&hostLock);
  free(copy);
  if (created != 0 || instance == NULL) {
    fprintf(stderr, "tavCreateInstance returned %d\n", created);
    return 1;
  }

  int failures = 0;
  pthread_mutex_lock(&hostLock);
  const int64_t handle = acquire(instance);
  pthread_mutex_lock(&stateLock);
  workspaceHandle = (uint64_t)handle;
  pthread_mutex_unlock(&stateLock);
  const int32_t triggered = trigger(instance, (uint64_t)handle, workspace, (int32_t)length, 0);
  pthread_mutex_unlock(&hostLock);
  if (triggered != 0 || !WaitForState(kReady)) {
    fprintf(stderr, "FAIL: the workspace is not ready (trigger %d)\n", triggered);
    ++failures;
  } else {
    pthread_mutex_lock(&hostLock);
    const int32_t activated = activate(instance, (uint64_t)handle);
    pthread_mutex_unlock(&hostLock);
    if (activated != 0 || !WaitForState(kActive)) {
      fprintf(stderr, "FAIL: the workspace is not on air (activate %d)\n", activated);
      ++failures;
    }
  }

  pthread_mutex_lock(&hostLock);
  atomic_store(&destroying, 1);
  destroy(instance);
  atomic_store(&destroying, 0);
  pthread_mutex_unlock(&hostLock);

  if (stopsOnThisThread != 8) {
    fprintf(stderr, "FAIL: %d stops begun on this thread inside the destroy, not 8\n", stopsOnThisThread);
    ++failures;
  }
  if (linesElsewhere != 0) {
    fprintf(stderr, "FAIL: %d lines of the destruction on other threads\n", linesElsewhere);
    ++failures;
  }
  if (!shutdownComplete) {
    fprintf(stderr, "FAIL: the destruction did not complete inside the destroy\n");
    ++failures;
  }
  if (failures == 0)
    printf("ok\n");
  else
    printf("%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}

// Preloaded into a benchmarked program (LD_PRELOAD): writes the wall-clock time of every
// finished load of every web view to the file named by KELVO_BENCH_LOAD_MARKS, one line
// "<ms since the epoch> <uri>" each. The program and the bare window are marked the same way,
// from inside the engine's own signal, before either program's handler has run.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib-object.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef gulong (*ConnectFn)(gpointer, const gchar*, GCallback, gpointer, GClosureNotify,
                            GConnectFlags);
typedef const gchar* (*UriFn)(gpointer);

enum { kLoadFinished = 3 };  // WEBKIT_LOAD_FINISHED

static void mark_load(gpointer view, int event, gpointer unused) {
  (void)unused;
  if (event != kLoadFinished) return;
  const char* path = getenv("KELVO_BENCH_LOAD_MARKS");
  if (!path) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  UriFn get_uri = (UriFn)dlsym(RTLD_DEFAULT, "webkit_web_view_get_uri");
  const gchar* uri = get_uri ? get_uri(view) : NULL;
  FILE* file = fopen(path, "a");
  if (!file) return;
  fprintf(file, "%lld %s\n", (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000, uri ? uri : "-");
  fclose(file);
}

gulong g_signal_connect_data(gpointer instance, const gchar* signal, GCallback handler,
                             gpointer data, GClosureNotify destroy, GConnectFlags flags) {
  static ConnectFn real = NULL;
  if (!real) real = (ConnectFn)dlsym(RTLD_NEXT, "g_signal_connect_data");
  if (signal && strcmp(signal, "load-changed") == 0 && G_IS_OBJECT(instance) &&
      strcmp(G_OBJECT_TYPE_NAME(instance), "WebKitWebView") == 0 &&
      !g_object_get_data(G_OBJECT(instance), "kelvo-bench-load-mark")) {
    g_object_set_data(G_OBJECT(instance), "kelvo-bench-load-mark", GINT_TO_POINTER(1));
    real(instance, "load-changed", G_CALLBACK(mark_load), NULL, NULL, 0);
  }
  return real(instance, signal, handler, data, destroy, flags);
}

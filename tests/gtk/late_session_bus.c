/* Preloaded into a program under test (LD_PRELOAD): while LATE_SESSION_BUS_MS is set, every
 * asynchronous g_bus_get hands its answer to the caller that many milliseconds late, as on a
 * machine too busy to connect a library to the bus before its other answers arrive. The
 * synchronous g_bus_get_sync is left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

#include <gio/gio.h>

typedef void (*BusGet)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);

typedef struct {
  GAsyncReadyCallback callback;
  gpointer data;
  GMainContext* context;
  guint delay_ms;
  GObject* source;
  GAsyncResult* result;
} LateAnswer;

static gboolean deliver(gpointer data) {
  LateAnswer* late = data;
  late->callback(late->source, late->result, late->data);
  g_object_unref(late->result);
  if (late->source) g_object_unref(late->source);
  g_main_context_unref(late->context);
  g_free(late);
  return G_SOURCE_REMOVE;
}

static void arrived(GObject* source, GAsyncResult* result, gpointer data) {
  LateAnswer* late = data;
  late->source = source ? g_object_ref(source) : NULL;
  late->result = g_object_ref(result);
  GSource* timer = g_timeout_source_new(late->delay_ms);
  g_source_set_callback(timer, deliver, late, NULL);
  g_source_attach(timer, late->context);
  g_source_unref(timer);
}

void g_bus_get(GBusType bus_type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  static BusGet real;
  if (!real) real = (BusGet)dlsym(RTLD_NEXT, "g_bus_get");
  const char* delay = getenv("LATE_SESSION_BUS_MS");
  if (!delay || !*delay || !callback) {
    real(bus_type, cancellable, callback, data);
    return;
  }
  LateAnswer* late = g_new0(LateAnswer, 1);
  late->callback = callback;
  late->data = data;
  late->context = g_main_context_ref_thread_default();
  late->delay_ms = (guint)strtoul(delay, NULL, 10);
  real(bus_type, cancellable, arrived, late);
}

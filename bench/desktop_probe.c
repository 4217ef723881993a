/* LD_PRELOAD probe for the cold-start benchmark: records the wall-clock time
 * of the first answer any with-reply script message handler gives, into the
 * file named by LUMORA_PROBE_OUT. Measures the application without changing
 * it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

static int recorded;

static void record(void) {
  if (recorded) return;
  recorded = 1;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  const char *out = getenv("LUMORA_PROBE_OUT");
  if (!out) return;
  FILE *f = fopen(out, "w");
  if (!f) return;
  fprintf(f, "%ld.%09ld\n", (long)ts.tv_sec, ts.tv_nsec);
  fclose(f);
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply *reply, JSCValue *value) {
  static void (*real)(WebKitScriptMessageReply *, JSCValue *);
  if (!real) real = (void (*)(WebKitScriptMessageReply *, JSCValue *))dlsym(RTLD_NEXT, __func__);
  record();
  real(reply, value);
}

void webkit_script_message_reply_return_error_message(WebKitScriptMessageReply *reply, const char *message) {
  static void (*real)(WebKitScriptMessageReply *, const char *);
  if (!real) real = (void (*)(WebKitScriptMessageReply *, const char *))dlsym(RTLD_NEXT, __func__);
  record();
  real(reply, message);
}

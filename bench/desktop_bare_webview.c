/* Baseline for the desktop benchmarks: a bare WebKitGTK window that loads a
 * one-line page from a custom scheme and answers a with-reply echo handler.
 *   desktop_bare_webview startup        page posts one message at load
 *   desktop_bare_webview idle           the same, then stays open
 *   desktop_bare_webview echo N [FILE]  page makes N sequential calls, each answered
 *                                       with the JSON value in FILE ({} without one)
 *   desktop_bare_webview bulk BYTES     a binary fetch of BYTES each way through
 *                                       the page's own scheme (inputs built before
 *                                       the clock starts)
 * Results go to standard output as one JSON line; the window then closes. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *mode = "startup";
static long count = 1000;
static char *payload = NULL; /* the echo's answer, JSON text */
static guint8 *prebuilt = NULL; /* the bulk mode's bytes, built before any clock starts */

static const char *page_for_mode(void) {
  static char page[4096];
  if (strcmp(mode, "startup") == 0 || strcmp(mode, "idle") == 0)
    return "<script>webkit.messageHandlers.echo.postMessage({cmd:'first'})</script>";
  if (strcmp(mode, "echo") == 0) {
    snprintf(page, sizeof page,
             "<script>(async()=>{const h=webkit.messageHandlers.echo;const t=[];"
             "for(let i=0;i<%ld;i++){const a=performance.now();await h.postMessage({cmd:'provider_kinds_list',args:{}});"
             "t.push(performance.now()-a);}h.postMessage({cmd:'done',args:{times:t}});})()</script>",
             count);
    return page;
  }
  snprintf(page, sizeof page,
           "<script>(async()=>{const h=webkit.messageHandlers.echo;const n=%ld;const u=new Uint8Array(n);"
           "for(let i=0;i<n;i++)u[i]=i&255;let a=performance.now();"
           "const r=await fetch('app://localhost/up',{method:'POST',body:u});await r.text();"
           "const up=performance.now()-a;a=performance.now();"
           "const back=new Uint8Array(await (await fetch('app://localhost/down')).arrayBuffer());"
           "const down=performance.now()-a;h.postMessage({cmd:'done',args:{up,down,ok:back.length===n&&back[n-1]===((n-1)&255)}});})()</script>",
           count);
  return page;
}

static void finish_text(WebKitURISchemeRequest *request, const char *text, const char *type) {
  GInputStream *stream = g_memory_input_stream_new_from_data(g_strdup(text), strlen(text), g_free);
  webkit_uri_scheme_request_finish(request, stream, strlen(text), type);
  g_object_unref(stream);
}

/* The binary floor: the page's bytes read whole, and BYTES handed out. */
static void serve(WebKitURISchemeRequest *request, gpointer data) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (path && strcmp(path, "/up") == 0) {
    GInputStream *body = webkit_uri_scheme_request_get_http_body(request);
    GByteArray *all = g_byte_array_new();
    guint8 chunk[256 * 1024];
    gssize n;
    while (body && (n = g_input_stream_read(body, chunk, sizeof chunk, NULL, NULL)) > 0) g_byte_array_append(all, chunk, n);
    char size[32];
    snprintf(size, sizeof size, "%u", all->len);
    g_byte_array_unref(all);
    if (body) g_object_unref(body);
    finish_text(request, size, "text/plain");
    return;
  }
  if (path && strcmp(path, "/down") == 0) {
    GInputStream *stream = g_memory_input_stream_new_from_data(prebuilt, count, NULL);
    webkit_uri_scheme_request_finish(request, stream, count, "application/octet-stream");
    g_object_unref(stream);
    return;
  }
  finish_text(request, page_for_mode(), "text/html");
}

static gboolean on_message(WebKitUserContentManager *m, JSCValue *value, WebKitScriptMessageReply *reply, gpointer d) {
  JSCValue *cmd_v = jsc_value_object_get_property(value, "cmd");
  char *cmd = jsc_value_to_string(cmd_v);
  JSCContext *ctx = jsc_value_get_context(value);
  JSCValue *answer = NULL;
  if (strcmp(cmd, "done") == 0) {
    JSCValue *args = jsc_value_object_get_property(value, "args");
    char *text = jsc_value_to_json(args, 0);
    printf("%s\n", text);
    fflush(stdout);
    g_free(text);
    g_object_unref(args);
    gtk_main_quit();
  } else {
    /* The echo: the arguments read as JSON text, as the app reads them, and
     * the app's answer handed back as a value. */
    JSCValue *args = jsc_value_object_get_property(value, "args");
    char *text = jsc_value_to_json(args, 0);
    answer = jsc_value_new_from_json(ctx, payload ? payload : "{}");
    g_free(text);
    g_object_unref(args);
  }
  if (answer) {
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    webkit_script_message_reply_return_value(reply, jsc_value_new_null(ctx));
  }
  if (strcmp(mode, "startup") == 0) gtk_main_quit();
  g_free(cmd);
  g_object_unref(cmd_v);
  return TRUE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc > 1) mode = argv[1];
  if (argc > 2) count = atol(argv[2]);
  if (argc > 3 && !g_file_get_contents(argv[3], &payload, NULL, NULL)) payload = NULL;
  if (strcmp(mode, "bulk") == 0) {
    prebuilt = g_malloc(count);
    for (long i = 0; i < count; i++) prebuilt[i] = i & 255;
  }
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  /* Registered the way lumora-desktop registers its scheme. */
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "app");
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", NULL);
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_message), NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

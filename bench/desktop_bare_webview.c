/* Baseline for the desktop benchmarks: a bare WebKitGTK window that loads a
 * one-line page from a custom scheme and answers a with-reply echo handler.
 *   desktop_bare_webview startup        page posts one message at load
 *   desktop_bare_webview idle           the same, then stays open
 *   desktop_bare_webview echo N         page makes N sequential calls, prints stats
 *   desktop_bare_webview bulk BYTES     a BYTES-long array of numbers each way
 * Results go to standard output as one JSON line; the window then closes. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *mode = "startup";
static long count = 1000;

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
           "for(let i=0;i<n;i++)u[i]=i&255;let a=performance.now();await h.postMessage({cmd:'in',args:{bytes:Array.from(u)}});"
           "const up=performance.now()-a;a=performance.now();const back=new Uint8Array(await h.postMessage({cmd:'out',args:{n}}));"
           "const down=performance.now()-a;h.postMessage({cmd:'done',args:{up,down,ok:back.length===n&&back[n-1]===((n-1)&255)}});})()</script>",
           count);
  return page;
}

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  const char *page = page_for_mode();
  GInputStream *stream = g_memory_input_stream_new_from_data(g_strdup(page), strlen(page), g_free);
  webkit_uri_scheme_request_finish(request, stream, strlen(page), "text/html");
  g_object_unref(stream);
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
  } else if (strcmp(cmd, "out") == 0) {
    GString *s = g_string_sized_new(count * 4 + 2);
    g_string_append_c(s, '[');
    for (long i = 0; i < count; i++) g_string_append_printf(s, i ? ",%ld" : "%ld", i & 255);
    g_string_append_c(s, ']');
    answer = jsc_value_new_from_json(ctx, s->str);
    g_string_free(s, TRUE);
  } else {
    /* The echo: the arguments as JSON text, back as a value. */
    JSCValue *args = jsc_value_object_get_property(value, "args");
    char *text = jsc_value_to_json(args, 0);
    answer = strcmp(cmd, "in") == 0 ? jsc_value_new_null(ctx) : jsc_value_new_from_json(ctx, text ? text : "null");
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

#include "shell/gtk/bridge.h"

#include <memory>
#include <string>

#include "shell/bridge/bulk_bytes.h"
#include "shell/bridge/page_scripts.h"
#include "shell/gtk/main_loop.h"

namespace lumora::shell::gtk {
namespace {

// One page call waiting for its answer. The WebKit and JSC references are
// released on the main thread only, whichever thread drops the last owner.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (!reply_) return;
    auto* reply = reply_;
    auto* context = context_;
    try {
      run_on_main([reply, context] {
        webkit_script_message_reply_return_error_message(reply, "bridge: the call was dropped");
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    } catch (...) {
      // Could not post: the references leak rather than go on a worker.
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread only; the first answer wins. The value goes back as its
  // JSON text, which the page parses once; bulk binary results wait in
  // `bulk` for the page to fetch them.
  void answer(Result<json> result, BulkBytes& bulk) {
    if (!reply_) return;
    if (!result) {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    } else {
      const std::string text = json_text::to_text(stash_bulk_result(std::move(*result), bulk));
      GBytes* bytes = g_bytes_new_static(text.data(), text.size());
      auto value = Ref<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_, bytes));
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply_, value.get());
    }
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    g_object_unref(std::exchange(context_, nullptr));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct PageCall {
  std::string cmd;
  std::string args_text;
};

// The bridge world hands each call over as "CMD\nARGS": the arguments are
// JSON text as the page wrote it, which holds no raw line break, so the last
// one ends the name.
Result<PageCall> read_call(JSCValue* message) {
  if (!jsc_value_is_string(message)) return fail("bridge: a call is the text \"CMD\\nARGS\"");
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string_view text(data ? data : "", size);
  // The bytes end with the string's terminating NUL.
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  PageCall call;
  const auto cut = text.rfind('\n');
  if (cut == std::string_view::npos) {
    call.cmd = std::string(text);
    call.args_text = "{}";
  } else {
    call.cmd = std::string(text.substr(0, cut));
    call.args_text = std::string(text.substr(cut + 1));
  }
  g_bytes_unref(bytes);
  return call;
}

}  // namespace

Bridge::Bridge(Router& router, WebKitUserContentManager* content, std::shared_ptr<BulkBytes> bulk)
    : router_(router), content_(content), bulk_(std::move(bulk)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, kBridgeWorld);
  message_conn_ = connect(content_, "script-message-with-reply-received::lumora", on_message, this);
}

Bridge::~Bridge() {
  message_conn_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kHandlerName, kBridgeWorld);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) noexcept {
  auto* self = static_cast<Bridge*>(data);
  try {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    Reply answer = [pending, bulk = self->bulk_](Result<json> result) {
      run_on_main([pending, bulk, result = std::move(result)]() mutable { pending->answer(std::move(result), *bulk); });
    };
    try {
      if (auto call = read_call(message); !call) {
        answer(std::move(call).take_error());
      } else {
        self->router_.invoke_text(call->cmd, call->args_text, std::move(answer));
      }
    } catch (const std::exception& e) {
      answer(fail(std::string("bridge: ") + e.what()));
    }
  } catch (...) {
    // Nothing could be built to answer with; a pending reply that was made
    // answers "dropped" as it goes.
  }
  return TRUE;
}

}  // namespace lumora::shell::gtk

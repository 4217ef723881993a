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

  // Main thread only; the first answer wins. Bulk binary results wait in
  // `bulk` for the page to fetch them.
  void answer(Result<json> result, BulkBytes& bulk) {
    if (!reply_) return;
    if (!result) {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
    } else {
      const std::string text = json_text::to_text(stash_bulk_result(std::move(*result), bulk));
      JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
      if (value) {
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply_, "bridge: the answer could not be encoded");
      }
    }
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    g_object_unref(std::exchange(context_, nullptr));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

std::string take_string(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

struct PageCall {
  std::string cmd;
  std::string args_text;
};

Result<PageCall> read_call(JSCValue* message) {
  if (!jsc_value_is_object(message)) return fail("bridge: a call is an object {cmd, args}");
  auto cmd_value = Ref<JSCValue>::adopt(jsc_value_object_get_property(message, "cmd"));
  if (!jsc_value_is_string(cmd_value.get())) return fail("bridge: the command name must be a string");
  PageCall call{take_string(jsc_value_to_string(cmd_value.get())), "{}"};
  auto args_value = Ref<JSCValue>::adopt(jsc_value_object_get_property(message, "args"));
  if (!jsc_value_is_undefined(args_value.get()) && !jsc_value_is_null(args_value.get())) {
    call.args_text = take_string(jsc_value_to_json(args_value.get(), 0));
    if (call.args_text.empty()) return fail("invalid args for command '" + call.cmd + "': not JSON");
  }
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

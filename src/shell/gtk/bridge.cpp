#include "shell/gtk/bridge.h"

#include <memory>
#include <string>

#include "shell/bridge/bulk_bytes.h"
#include "shell/bridge/page_scripts.h"
#include "shell/facilities/facility_call.h"
#include "shell/gtk/facilities.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/shell.h"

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
    run_on_main([reply, context] {
      webkit_script_message_reply_return_error_message(reply, "bridge: the call was dropped");
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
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

}  // namespace

Bridge::Bridge(Shell& shell, Facilities& facilities, WebKitUserContentManager* content,
               std::shared_ptr<BulkBytes> bulk)
    : shell_(shell), facilities_(facilities), content_(content), bulk_(std::move(bulk)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, kBridgeWorld);
  message_conn_ = connect(content_, "script-message-with-reply-received::lumora", on_message, this);
}

Bridge::~Bridge() {
  message_conn_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kHandlerName, kBridgeWorld);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  Reply answer = [pending, bulk = self->bulk_](Result<json> result) {
    run_on_main([pending, bulk, result = std::move(result)]() mutable { pending->answer(std::move(result), *bulk); });
  };

  try {
    if (!jsc_value_is_object(message)) {
      answer(fail("bridge: a call is an object {cmd, args}"));
      return TRUE;
    }
    auto cmd_value = Ref<JSCValue>::adopt(jsc_value_object_get_property(message, "cmd"));
    if (!jsc_value_is_string(cmd_value.get())) {
      answer(fail("bridge: the command name must be a string"));
      return TRUE;
    }
    const std::string cmd = take_string(jsc_value_to_string(cmd_value.get()));
    auto args_value = Ref<JSCValue>::adopt(jsc_value_object_get_property(message, "args"));
    std::string args_text = "{}";
    if (!jsc_value_is_undefined(args_value.get()) && !jsc_value_is_null(args_value.get())) {
      args_text = take_string(jsc_value_to_json(args_value.get(), 0));
      if (args_text.empty()) {
        answer(fail("invalid args for command '" + cmd + "': not JSON"));
        return TRUE;
      }
    }

    if (auto facility = parse_facility_name(cmd)) {
      auto args = json_text::parse(args_text);
      if (!args) {
        answer(fail("invalid args for command '" + cmd + "': " + args.error()));
        return TRUE;
      }
      self->facilities_.invoke(cmd, *facility, *args, answer);
    } else if (args_text.find(kBytesMarker) != std::string::npos) {
      // Arguments whose bytes came through the app scheme.
      const Command* command = self->shell_.dispatcher().find(cmd);
      auto args = json_text::parse(args_text);
      if (!command || !args) {
        self->shell_.dispatcher().invoke_text(cmd, args_text, answer);
        return TRUE;
      }
      if (auto claimed = claim_bulk_args(*args, command->byte_args, *self->bulk_, cmd); !claimed) {
        answer(std::move(claimed).take_error());
        return TRUE;
      }
      self->shell_.dispatcher().invoke(cmd, *args, answer);
    } else {
      self->shell_.dispatcher().invoke_text(cmd, args_text, answer);
    }
  } catch (const std::exception& e) {
    answer(fail(std::string("bridge: ") + e.what()));
  } catch (...) {
    answer(fail("bridge: unexpected failure"));
  }
  return TRUE;
}

}  // namespace lumora::shell::gtk

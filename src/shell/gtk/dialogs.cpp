/*
 * Builds GTK file and message dialogs from decoded options, shows them and returns at once. Each
 * dialog carries a heap-allocated call record holding a copy of the reply, attached to its
 * "response" signal. When the user responds, the handler turns the response code into JSON, sends
 * the reply and then lets the dialog go, which also frees the record through the closure's destroy
 * function. The record must therefore not be touched after the dialog has been released.
 */
#include "shell/gtk/dialogs.h"

#include <cctype>
#include <memory>
#include <string>

#include "shell/gtk/main_loop.h"

namespace lumora::shell::gtk {
namespace {

// Keeps the two options that shape the answer, since the caller's options may be gone by the time
// the user responds.
struct FileDialogCall {
  Reply reply;
  bool multiple;
  bool save;
};

// What the user chose: null, a path or a list of paths.
json chosen_files(GtkNativeDialog* dialog, gint response, const FileDialogCall& call) {
  // Cancel and closing the dialog both arrive as some other response code and answer null.
  if (response != GTK_RESPONSE_ACCEPT) return nullptr;
  using FileList = std::unique_ptr<GSList, decltype([](GSList* l) { g_slist_free_full(l, g_free); })>;
  // The list and its strings belong to the caller; the deleter frees both even if building the
  // JSON throws.
  FileList files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
  json paths = json::array();
  for (GSList* f = files.get(); f; f = f->next) paths.push_back(static_cast<const char*>(f->data));
  // GTK leaves out files that have no local path, so an accepted dialog can still yield nothing;
  // that answers null, not an empty list.
  if (paths.empty()) return nullptr;
  return call.multiple && !call.save ? paths : paths[0];
}

// The reply has to come before the unref, because both the chosen names and the call record are
// read from what the unref may destroy.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
  auto* call = static_cast<FileDialogCall*>(data);
  guard_callback("file dialog answer", [&] {
    try {
      call->reply(chosen_files(dialog, response, *call));
    } catch (const std::exception& e) {
      call->reply(fail(std::string("plugin:dialog failed: ") + e.what()));
    }
  });
  // Drops the reference show_file_dialog kept; the call data goes with it.
  g_object_unref(dialog);
}

// GTK's glob patterns are case-sensitive, so each letter becomes a two-character set: "mp3" gives
// "*.[mM][pP]3", which matches both "a.mp3" and "A.MP3".
std::string any_case_pattern(const std::string& extension) {
  std::string out = "*.";
  // Read as unsigned char because isalpha is undefined for negative values, which plain char can
  // hold for non-ASCII bytes.
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct MessageCall {
  Reply reply;
  bool answers_bool;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) noexcept {
  auto* call = static_cast<MessageCall*>(data);
  // Anything but an affirmative code counts as no, including the delete event sent when the user
  // closes the window without pressing a button.
  const bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
  guard_callback("message dialog answer", [&] { call->reply(call->answers_bool ? json(yes) : json(nullptr)); });
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_file_dialog(GtkWindow* parent, bool save, const OpenDialogOptions& options, const Reply& reply) {
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = options.title ? options.title->c_str() : (save ? "Save File" : "Open File");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, action, save ? "_Save" : "_Open", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK does not support multiple selection in a save dialog, so the flag is dropped there;
  // chosen_files applies the same condition to the shape of its answer.
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.default_path) {
    if (save)
      gtk_file_chooser_set_current_name(chooser, options.default_path->c_str());
    else
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
  }
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser sinks it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      if (ext == "*")
        gtk_file_filter_add_pattern(filter, "*");
      else
        gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // The closure owns the record and deletes it when the dialog is finalized, so the handler itself
  // never frees it.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_file_response),
                        new FileDialogCall{reply, options.multiple, save},
                        [](gpointer p, GClosure*) { delete static_cast<FileDialogCall*>(p); }, GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_dialog(GtkWindow* parent, std::string_view op, const MessageDialogOptions& options,
                         const Reply& reply) {
  // An explicit error or warning kind wins over the op. With any other kind, "message" shows the
  // information icon while "ask" and "confirm" show the question icon.
  GtkMessageType type = options.kind == "error"     ? GTK_MESSAGE_ERROR
                        : options.kind == "warning" ? GTK_MESSAGE_WARNING
                        : op == "message"           ? GTK_MESSAGE_INFO
                                                    : GTK_MESSAGE_QUESTION;
  // The text goes through "%s" so that a percent sign in the page's message is not read as a
  // format directive. No stock buttons are requested because the labels can be overridden below.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             type, GTK_BUTTONS_NONE, "%s", options.message.c_str());
  if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
  // The response codes chosen here must stay in step with on_message_response, which takes YES and
  // OK as true and both NO and CANCEL as false.
  if (op == "ask") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label ? options.cancel_label->c_str() : "_No",
                          GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label ? options.ok_label->c_str() : "_Yes",
                          GTK_RESPONSE_YES);
  } else if (op == "confirm") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label ? options.cancel_label->c_str() : "_Cancel",
                          GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label ? options.ok_label->c_str() : "_OK",
                          GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label ? options.ok_label->c_str() : "_OK", GTK_RESPONSE_OK);
  }
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), new MessageCall{reply, op != "message"},
                        [](gpointer p, GClosure*) { delete static_cast<MessageCall*>(p); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace lumora::shell::gtk

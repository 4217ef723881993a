#pragma once
// Native dialogs, shown without a nested main loop: the answer goes through
// `reply` when the user responds.

#include <gtk/gtk.h>

#include <string_view>

#include "app/dispatcher.h"
#include "shell/facilities/facility_call.h"

namespace lumora::shell::gtk {

// Open: a path, a list of paths (multiple) or null when cancelled.
// Save: a path or null.
void show_file_dialog(GtkWindow* parent, bool save, const OpenDialogOptions& options, const Reply& reply);

// "message" answers null; "ask" and "confirm" answer true or false.
void show_message_dialog(GtkWindow* parent, std::string_view op, const MessageDialogOptions& options,
                         const Reply& reply);

}  // namespace lumora::shell::gtk

#pragma once
// The packaged application icon, compiled into the executable.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>

#include "base/result.h"
#include "shell/gtk/gobject_ref.h"

namespace lumora::shell::gtk {

// The PNG bytes of the 128 x 128 icon.
std::span<const unsigned char> icon_png();

// The default window icon; "missing default window icon" when the packaged
// bytes do not decode.
Result<Ref<GdkPixbuf>> default_window_icon();

}  // namespace lumora::shell::gtk

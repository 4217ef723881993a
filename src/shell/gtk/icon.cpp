/*
 * Embeds the packaged PNG in the program's read-only data through the assembler and decodes it to
 * a pixbuf on request.
 */
#include "shell/gtk/icon.h"

#include <gio/gio.h>

extern "C" const unsigned char lu_app_icon[];
extern "C" const unsigned char lu_app_icon_end[];
// The end label stands before the trailing zero byte, so end minus start counts the image alone.
__asm__(".section .rodata\n.global lu_app_icon\n.global lu_app_icon_end\n.balign 16\nlu_app_icon:\n.incbin \"" LUMORA_APP_ICON
        "\"\nlu_app_icon_end:\n.byte 0\n.previous\n");

namespace lumora::shell::gtk {

std::span<const unsigned char> icon_png() {
  return {lu_app_icon, static_cast<std::size_t>(lu_app_icon_end - lu_app_icon)};
}

Result<Ref<GdkPixbuf>> default_window_icon() {
  auto bytes = icon_png();
  if (bytes.empty()) return fail("missing default window icon");
  // The stream reads the static bytes in place, hence no destroy function.
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_data(bytes.data(), bytes.size(), nullptr));
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream.get(), nullptr, &error);
  g_clear_error(&error);
  if (!pixbuf) return fail("missing default window icon");
  return Ref<GdkPixbuf>::adopt(pixbuf);
}

}  // namespace lumora::shell::gtk

/*
 * Follows each WebKit download from start to end through signal handlers that share one record per
 * download. The destination handler picks a free path, the created handler notes that a file
 * exists, and the failed handler records a reason and removes the partial file. WebKit emits
 * "finished" after "failed" as well, so the single report to the page is sent from there. The
 * record belongs to the download, not to this class, and a transfer can therefore outlast it.
 */
#include "shell/gtk/downloads.h"
#include "shell/gtk/main_loop.h"

#include <filesystem>

#include "shell/facilities/download_target.h"

namespace lumora::shell::gtk {

// An empty `error` stands for success when the download finishes, so every failure path has to
// fill it with text.
struct Downloads::Pending {
  std::weak_ptr<Emit> emit;
  std::string file_name;
  std::string path;
  std::string error;
  bool created = false;

  // Once Downloads is destroyed the weak pointer no longer locks and the event is dropped.
  void report(std::string_view event, const json& payload) const {
    if (auto e = emit.lock()) (*e)(event, payload);
  }
};

Downloads::Downloads(WebKitWebContext* context, Emit emit)
    : emit_(std::make_shared<Emit>(std::move(emit))),
      started_conn_(connect(context, "download-started", on_started, this)) {}

Downloads::~Downloads() = default;

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) noexcept {
  guard_callback("download started", [&] {
    auto* pending = new Pending{static_cast<Downloads*>(self)->emit_, {}, {}, {}};
    // The download owns its bookkeeping; both go together.
    g_object_set_data_full(G_OBJECT(download), "lumora-download", pending,
                           [](gpointer p) { delete static_cast<Pending*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide), pending);
    g_signal_connect(download, "created-destination", G_CALLBACK(on_created), pending);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), pending);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), pending);
  });
}

gboolean Downloads::on_decide(WebKitDownload* download, gchar* suggested, gpointer data) noexcept {
  return guard_callback("download destination", gboolean(FALSE), [&]() -> gboolean {
    auto* pending = static_cast<Pending*>(data);
    pending->file_name = suggested ? suggested : "";
    const auto folder = download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
    const auto target = free_download_path(folder, safe_download_name(pending->file_name));
    gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
    if (!uri) {
      // The reason is stored before cancelling, because the cancel leads to "failed", whose
      // handler keeps a text that is already there.
      pending->error = "Could not save the download to " + target.string();
      webkit_download_cancel(download);
      return TRUE;
    }
    pending->path = target.string();
    // Another program may take the name between the search for a free path and the start of
    // writing; the download then fails instead of replacing that file.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  });
}

void Downloads::on_created(WebKitDownload*, gchar*, gpointer data) noexcept {
  static_cast<Pending*>(data)->created = true;
}

void Downloads::on_failed(WebKitDownload*, GError* error, gpointer data) noexcept {
  guard_callback("download failed", [&] {
    auto* pending = static_cast<Pending*>(data);
    // The first reason wins. The removal below also needs `created`: without it, a failure caused
    // by a file that someone else put at this path would delete that file.
    if (pending->error.empty()) pending->error = error && error->message ? error->message : "The download failed.";
    // The file was ours (its name was free); a failed transfer leaves nothing behind.
    if (pending->created && !pending->path.empty()) {
      std::error_code ec;
      std::filesystem::remove(pending->path, ec);
    }
  });
}

void Downloads::on_finished(WebKitDownload*, gpointer data) noexcept {
  guard_callback("download finished", [&] {
    const auto* pending = static_cast<Pending*>(data);
    if (pending->error.empty()) {
      // The name is the one suggested to on_decide, while the path holds the cleaned and free
      // name, so the two can differ. A download that fails before a destination is asked for
      // reports an empty name.
      pending->report("app:download-finished", json{{"fileName", pending->file_name}, {"path", pending->path}});
    } else {
      pending->report("app:download-failed", json{{"fileName", pending->file_name}, {"message", pending->error}});
    }
  });
}

}  // namespace lumora::shell::gtk

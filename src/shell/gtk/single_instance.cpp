#include "shell/gtk/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "base/data_dir.h"
#include "shell/identity.h"

namespace lumora::shell::gtk {

std::string instance_id(const std::filesystem::path& data_dir) {
  // GLib's own hash is stable across runs; the id must be the same for every
  // launch on the directory. Elements may not start with a digit.
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  const std::string dir = data_dir.lexically_normal().string();
  g_checksum_update(sum, reinterpret_cast<const guchar*>(dir.data()), static_cast<gssize>(dir.size()));
  std::string digest = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return std::string(kIdentifier) + ".d" + digest.substr(0, 16);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::filesystem::path& data_dir) {
  if (auto made = create_data_dir(data_dir); !made) return fail("Database init failed: " + made.error());
  UniqueFd lock(::open((data_dir / ".instance-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return fail(std::string("Could not open the instance lock: ") + std::strerror(errno));
  const bool first = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
  if (!first && errno != EWOULDBLOCK) {
    return fail(std::string("Could not take the instance lock: ") + std::strerror(errno));
  }

  Ref<GApplication> app =
      Ref<GApplication>::adopt(g_application_new(instance_id(data_dir).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError* error = nullptr;
  // Without a session bus the lock alone keeps a second instance out.
  const bool registered = app && g_application_register(app.get(), nullptr, &error);
  if (error) g_error_free(error);
  if (!first) {
    if (registered && g_application_get_is_remote(app.get())) g_application_activate(app.get());
    return std::unique_ptr<SingleInstance>();
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), registered ? std::move(app) : Ref<GApplication>()));
}

SingleInstance::SingleInstance(UniqueFd lock, Ref<GApplication> app) : lock_(std::move(lock)), app_(std::move(app)) {}

SingleInstance::~SingleInstance() {
  if (handler_) g_signal_handler_disconnect(app_.get(), handler_);
}

void SingleInstance::on_activate(std::function<void()> show) {
  show_ = std::move(show);
  if (app_ && !handler_) handler_ = g_signal_connect(app_.get(), "activate", G_CALLBACK(activated), this);
}

void SingleInstance::activated(GApplication*, gpointer self) noexcept {
  try {
    auto* instance = static_cast<SingleInstance*>(self);
    if (instance->show_) instance->show_();
  } catch (...) {
    // A window that cannot be shown stays as it is.
  }
}

}  // namespace lumora::shell::gtk

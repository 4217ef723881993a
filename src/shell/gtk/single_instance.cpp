#include "shell/gtk/single_instance.h"

#include <thread>

#include "base/data_dir.h"
#include "shell/identity.h"
#include "shell/instance_lock.h"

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

namespace {

// Registers the application id on the session bus. Null when there is no bus.
Ref<GApplication> register_app(const std::string& id) {
  Ref<GApplication> app = Ref<GApplication>::adopt(g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError* error = nullptr;
  const bool registered = app && g_application_register(app.get(), nullptr, &error);
  if (error) g_error_free(error);
  return registered ? std::move(app) : Ref<GApplication>();
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::filesystem::path& data_dir,
                                                              std::chrono::milliseconds patience) {
  if (auto made = create_data_dir(data_dir); !made) return fail("Database init failed: " + made.error());
  const auto deadline = std::chrono::steady_clock::now() + patience;
  LU_ASSIGN_OR_RETURN(UniqueFd lock, take_instance_lock(data_dir / ".instance-lock", patience));
  const bool first = lock.valid();

  const std::string id = instance_id(data_dir);
  // Without a session bus the lock alone keeps a second instance out.
  Ref<GApplication> app = register_app(id);
  // The previous instance lets go of its bus name as it leaves; the bus may
  // hear that a moment after the lock came free.
  while (first && app && g_application_get_is_remote(app.get()) && std::chrono::steady_clock::now() < deadline) {
    app = Ref<GApplication>();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app = register_app(id);
  }
  if (!first) {
    if (app && g_application_get_is_remote(app.get())) g_application_activate(app.get());
    return std::unique_ptr<SingleInstance>();
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), std::move(app)));
}

SingleInstance::SingleInstance(UniqueFd lock, Ref<GApplication> app) : lock_(std::move(lock)), app_(std::move(app)) {}

SingleInstance::~SingleInstance() {
  if (handler_) g_signal_handler_disconnect(app_.get(), handler_);
  // The bus name goes before the lock, so a relaunched program that takes
  // the lock finds the name free as well.
  if (app_) {
    auto bus = Ref<GDBusConnection>::share(g_application_get_dbus_connection(app_.get()));
    app_.reset();
    if (bus) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
  }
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

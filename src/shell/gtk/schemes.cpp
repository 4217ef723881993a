#include "shell/gtk/schemes.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <string>

#include "app/embedded_assets.h"
#include "shell/facilities/asset_scope.h"
#include "shell/page_policy.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/main_loop.h"

namespace lumora::shell::gtk {
namespace {

struct AssetScope {
  std::filesystem::path downloads;
};

// One instance serves the requests of the "app" scheme and is freed by the deleter given at
// registration. index_page must not change after that, because response streams read it in place.
struct AppScheme {
  std::shared_ptr<BulkBytes> bulk;
  std::string index_page;  // with the cloud origin in its policy; empty: as embedded
};

// The request does not take ownership of the error, so it is freed here after the call.
void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Sends a successful answer. A size of -1 tells WebKit that the length is unknown. The response
// keeps its own reference to the stream, so callers may drop theirs on return.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const char* content_type,
            bool cross_origin) {
  auto response = Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream, size));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  if (cross_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool from_localhost(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed);
  // The host string belongs to the parsed URI, so the comparison must come before the unref. An
  // address without a host counts as foreign.
  bool ok = host && std::string_view(host) == "localhost";
  g_uri_unref(parsed);
  return ok;
}

// Upper bound for the first allocation, 256 MiB; a larger body still fits, since the buffer grows
// while reading.
constexpr std::size_t kMaxSizeHint = 256u << 20;

// "?size=N" of the request's address, or a small default.
std::size_t size_hint(WebKitURISchemeRequest* request) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const auto at = uri.find("?size=");
  if (at == std::string_view::npos) return 64 * 1024;
  std::size_t n = 0;
  for (char c : uri.substr(at + 6)) {
    // Parsing ends at the first non-digit: "?size=1000&x" gives 1000 and "?size=" gives 0. Testing
    // n before the multiplication keeps it below about 2.7 billion, so it cannot overflow even a
    // 32-bit size; the caller clamps the result.
    if (c < '0' || c > '9' || n > kMaxSizeHint) break;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// POST /__bridge/bytes stores the body and answers its id; GET
// /__bridge/bytes/ID hands stored bytes out once.
void serve_bytes(WebKitURISchemeRequest* request, std::string_view path, BulkBytes& bulk) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "POST" && path == kBytesPath) {
    auto body = Ref<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    // The page names the size in the address, so the body is read straight
    // into one buffer; the hint only sizes the first allocation.
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(size_hint(request), kMaxSizeHint) + 1);
    std::size_t filled = 0;
    while (body) {
      // The buffer starts one byte larger than the hint. With a correct hint of 1000 it holds
      // 1001, so the read that reports the end still has room and no doubling happens. A full
      // buffer must grow first, because a read of zero bytes would return 0 and look like the end.
      if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
      GError* error = nullptr;
      gssize n = g_input_stream_read(body.get(), bytes.data() + filled, bytes.size() - filled, nullptr, &error);
      if (n < 0) {
        std::string message = error ? error->message : "read failed";
        g_clear_error(&error);
        return finish_error(request, G_IO_ERROR_FAILED, message);
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    // Cuts off the unused tail. A request without a body skips the loop and stores an empty array.
    bytes.resize(filled);
    std::string id = bulk.put(std::move(bytes));
    // The stream gets its own copy of the id, because the local string is gone when this function
    // returns.
    auto stream = Ref<GInputStream>::adopt(
        g_memory_input_stream_new_from_data(g_strdup(id.c_str()), static_cast<gssize>(id.size()), g_free));
    return finish(request, stream.get(), static_cast<gint64>(id.size()), "text/plain", false);
  }
  const std::string prefix = std::string(kBytesPath) + "/";
  // The slash is part of the prefix, so a bare bytes path without an id is answered as not found,
  // as is a longer name that merely begins the same way.
  if (path.substr(0, prefix.size()) != prefix) return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  auto bytes = bulk.take(path.substr(prefix.size()));
  if (!bytes) return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  // Moving the vector to the heap lets GBytes own it without copying the contents; the free
  // function deletes it once the last reference is gone. The stream holds its own reference, so
  // the one taken here can be dropped after the size is read.
  auto* held = new std::vector<std::uint8_t>(std::move(*bytes));
  GBytes* gbytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                              [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, held);
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(gbytes));
  const auto size = static_cast<gint64>(g_bytes_get_size(gbytes));
  g_bytes_unref(gbytes);
  finish(request, stream.get(), size, "application/octet-stream", false);
}

void serve_app_request(WebKitURISchemeRequest* request, gpointer data) {
  if (!from_localhost(request)) return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto* scheme = static_cast<const AppScheme*>(data);
  // This test comes before the asset lookup, so the bytes path takes precedence over embedded
  // files. It compares a plain prefix; serve_bytes does the exact matching.
  if (path && std::string_view(path).substr(0, kBytesPath.size()) == kBytesPath)
    return serve_bytes(request, path, *scheme->bulk);
  const EmbeddedAsset* asset = find_embedded_asset(path ? path : "");
  if (!asset) return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  if (asset->path == "index.html" && !scheme->index_page.empty()) {
    // The page lives as long as the scheme's data, which outlives every request.
    auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_data(
        scheme->index_page.data(), static_cast<gssize>(scheme->index_page.size()), nullptr));
    return finish(request, stream.get(), static_cast<gint64>(scheme->index_page.size()), "text/html", false);
  }
  // The bytes live in the executable for the life of the process.
  auto stream = Ref<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
  const std::string type(mime_type_for(asset->path));
  finish(request, stream.get(), static_cast<gint64>(asset->bytes.size()), type.c_str(), false);
}

// The built-in table decides first. For names it does not know, GLib guesses from the name alone,
// as no file contents are passed, and the generic binary type is the last resort.
std::string content_type_of(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  std::string_view known = mime_type_for(name);
  if (known != "application/octet-stream") return std::string(known);
  gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return out;
}

void serve_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scope = static_cast<const AssetScope*>(data);
  if (!from_localhost(request)) return finish_error(request, G_IO_ERROR_NOT_FOUND, "Not found");
  const char* raw_uri = webkit_uri_scheme_request_get_uri(request);
  // The path as sent, still percent-encoded, without query or fragment.
  std::string_view uri(raw_uri);
  auto after_host = uri.find('/', std::string_view("asset://").size());
  std::string_view path = after_host == std::string_view::npos ? "" : uri.substr(after_host);
  path = path.substr(0, path.find_first_of("?#"));
  auto file = resolve_asset_path(path, scope->downloads);
  if (!file) return finish_error(request, G_IO_ERROR_PERMISSION_DENIED, file.error());

  auto gfile = Ref<GFile>::adopt(g_file_new_for_path(file->c_str()));
  GError* error = nullptr;
  auto stream = Ref<GFileInputStream>::adopt(g_file_read(gfile.get(), nullptr, &error));
  if (!stream) {
    std::string message = error ? error->message : "Could not read the file";
    g_clear_error(&error);
    return finish_error(request, G_IO_ERROR_FAILED, message);
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(*file, ec);
  const std::string type = content_type_of(*file);
  // If the size cannot be read, the file is still sent, with its length marked unknown.
  finish(request, G_INPUT_STREAM(stream.get()), ec ? -1 : static_cast<gint64>(size), type.c_str(), true);
}

// The scheme handlers' filters: a failure answers the request with its
// message, since the page waits for an answer.
template <void (*Serve)(WebKitURISchemeRequest*, gpointer)>
void serve_guarded(WebKitURISchemeRequest* request, gpointer data) noexcept {
  // WebKit calls this from C, so no exception may leave it. The inner catch answers the request;
  // guard_callback is the outer barrier, also for a failure while that answer is being sent.
  guard_callback("scheme request", [&] {
    try {
      Serve(request, data);
    } catch (const std::exception& e) {
      finish_error(request, G_IO_ERROR_FAILED, e.what());
    }
  });
}

}  // namespace

void register_schemes(WebKitWebContext* context, std::filesystem::path downloads, std::shared_ptr<BulkBytes> bulk,
                      std::string_view cloud_base) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure makes WebKit treat the schemes like https rather than as insecure content; CORS-enabled
  // lets scripts make cross-origin requests to them.
  for (const char* scheme : {"app", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  // The page with the cloud origin is built once, before the scheme can be requested. A later
  // change of the cloud address does not alter it.
  auto* app = new AppScheme{std::move(bulk), {}};
  if (const EmbeddedAsset* index = find_embedded_asset("index.html")) {
    app->index_page = index_page_with_origin(
        std::string_view(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size()),
        cloud_origin(cloud_base));
  }
  webkit_web_context_register_uri_scheme(context, "app", serve_guarded<serve_app_request>, app,
                                         [](gpointer p) { delete static_cast<AppScheme*>(p); });
  webkit_web_context_register_uri_scheme(
      context, "asset", serve_guarded<serve_asset_request>, new AssetScope{std::move(downloads)},
      [](gpointer p) { delete static_cast<AssetScope*>(p); });
}

}  // namespace lumora::shell::gtk

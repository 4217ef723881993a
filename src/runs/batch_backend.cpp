#include "runs/batch_service.h"

namespace lumora::runs {

namespace ph = provider_http;

BatchBackend provider_batch_backend(const http::Client& client, const BuildSettings& settings) {
  BatchBackend b;
  b.submit = [&client, &settings](const ph::BatchTarget& t, const std::vector<ph::BatchItem>& items) {
    return ph::batch_submit(client, settings, t, items);
  };
  b.status = [&client, &settings](const ph::BatchTarget& t, const std::string& remote_id) {
    return ph::batch_status(client, settings, t, remote_id);
  };
  b.results = [&client, &settings](const ph::BatchTarget& t, const std::string& remote_id,
                                   const ph::BatchStatus& status,
                                   const std::function<void(ph::BatchItemResult)>& each) {
    return ph::batch_results(client, settings, t, remote_id, status, each);
  };
  b.cancel = [&client, &settings](const ph::BatchTarget& t, const std::string& remote_id) {
    return ph::batch_cancel(client, settings, t, remote_id);
  };
  b.limits = [](std::string_view kind) {
    BatchLimits l;
    l.service = ph::has_batch_service(kind);
    if (!l.service) return l;
    l.per_model = ph::batch_per_model(kind);
    l.max_items = ph::batch_max_items(kind);
    l.max_bytes = ph::batch_max_bytes(kind);
    l.price_factor = ph::batch_price_factor(kind);
    return l;
  };
  return b;
}

}  // namespace lumora::runs

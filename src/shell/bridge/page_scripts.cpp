#include "bridge/page_scripts.h"

namespace lumora::shell {

std::string_view bridge_world_preload() {
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.lumora;
  const channel = new MessageChannel();
  const port = channel.port1;
  const text = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e));
  port.onmessage = (m) => {
    const call = m.data;
    if (!call || typeof call.id !== 'number') return;
    let answer;
    try {
      answer = handler.postMessage({ cmd: String(call.cmd), args: call.args === undefined ? {} : call.args });
    } catch (e) {
      answer = Promise.reject(e);
    }
    answer.then(
      (value) => port.postMessage({ id: call.id, ok: true, value: value === undefined ? null : value }),
      (error) => port.postMessage({ id: call.id, ok: false, error: text(error) }),
    );
  };
  window.postMessage({ lumoraBridgePort: true }, window.location.origin, [channel.port2]);
})();
)JS";
}

std::string_view page_world_preload() {
  return R"JS((() => {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumora) return;
  const pending = new Map();
  const queued = [];
  let port = null;
  let nextId = 1;
  const send = (call) => {
    try {
      port.postMessage(call);
    } catch (e) {
      const p = pending.get(call.id);
      pending.delete(call.id);
      if (p) p.reject(e && e.message ? e.message : String(e));
    }
  };
  const onPort = (e) => {
    if (port || e.source !== window || !e.data || e.data.lumoraBridgePort !== true || !e.ports[0]) return;
    e.stopImmediatePropagation();
    window.removeEventListener('message', onPort, true);
    port = e.ports[0];
    port.onmessage = (m) => {
      const r = m.data;
      const p = r && pending.get(r.id);
      if (!p) return;
      pending.delete(r.id);
      if (r.ok) p.resolve(r.value);
      else p.reject(r.error);
    };
    queued.splice(0).forEach(send);
  };
  window.addEventListener('message', onPort, true);
  const lumora = Object.freeze({
    postMessage(message) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        const call = { id, cmd: message ? message.cmd : undefined, args: message ? message.args : undefined };
        if (port) send(call);
        else queued.push(call);
      });
    },
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ lumora }) }),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();
)JS";
}

std::string event_dispatch_script(std::string_view event, const json& payload) {
  json detail = {{"event", std::string(event)}, {"payload", payload}};
  // ASCII-only JSON text inside an ASCII-only JSON string literal.
  const std::string literal = json(detail.dump(-1, ' ', true, json::error_handler_t::replace))
                                  .dump(-1, ' ', true, json::error_handler_t::replace);
  return "window.dispatchEvent(new CustomEvent('lumora:event', {detail: JSON.parse(" + literal + ")}));";
}

}  // namespace lumora::shell

#include "shell/bridge/page_scripts.h"

namespace lumora::shell {

std::string_view bridge_world_preload() {
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.lumora;
  const text = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e));
  const answer = (id, reply) =>
    document.dispatchEvent(new CustomEvent('lumora:bridge-answer', { detail: JSON.stringify(Object.assign({ id }, reply)) }));
  // Calls arrive as JSON text in a DOM event: strings are the one thing both
  // script worlds can read, and the event is delivered at once.
  document.addEventListener('lumora:bridge-call', (e) => {
    let call;
    try {
      call = JSON.parse(e.detail);
    } catch (err) {
      return;
    }
    if (!call || typeof call.id !== 'number') return;
    let pending;
    try {
      pending = handler.postMessage({ cmd: String(call.cmd), args: call.args === undefined ? {} : call.args });
    } catch (err) {
      pending = Promise.reject(err);
    }
    pending.then(
      (value) => answer(call.id, { ok: true, value: value === undefined ? null : value }),
      (error) => answer(call.id, { ok: false, error: text(error) }),
    );
  });
})();
)JS";
}

std::string_view page_world_preload() {
  return R"JS((() => {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumora) return;
  const MARK = '__lumoraBytes';
  const BYTES = 'app://localhost/__bridge/bytes';
  const BULK = 65536;
  const pending = new Map();
  let nextId = 1;
  const text = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e));
  const isByteArray = (v) => {
    if (!Array.isArray(v) || v.length < BULK) return false;
    for (let i = 0; i < v.length; i++) {
      const x = v[i];
      if (typeof x !== 'number' || !(x >= 0 && x <= 255) || (x | 0) !== x) return false;
    }
    return true;
  };
  // Large byte arrays travel as one binary body; the handler sees a marker.
  const prepare = async (args) => {
    if (!args || typeof args !== 'object' || Array.isArray(args)) return args;
    let out = args;
    for (const key of Object.keys(args)) {
      const v = args[key];
      const bytes = v instanceof Uint8Array ? v : isByteArray(v) ? Uint8Array.from(v) : null;
      if (!bytes) continue;
      const res = await fetch(BYTES, { method: 'POST', body: bytes });
      if (!res.ok) throw 'bridge: the bytes could not be sent';
      if (out === args) out = Object.assign({}, args);
      out[key] = { [MARK]: await res.text() };
    }
    return out;
  };
  const finish = async (value) => {
    if (!value || typeof value !== 'object' || typeof value[MARK] !== 'string') return value;
    const res = await fetch(BYTES + '/' + encodeURIComponent(value[MARK]));
    if (!res.ok) throw 'bridge: the bytes could not be read';
    const bytes = new Uint8Array(await res.arrayBuffer());
    // A filled loop: several times faster than Array.from here.
    const out = new Array(bytes.length).fill(0);
    for (let i = 0; i < bytes.length; i++) out[i] = bytes[i];
    return out;
  };
  const send = (call) => {
    let detail;
    try {
      detail = JSON.stringify(call);
    } catch (e) {
      const p = pending.get(call.id);
      pending.delete(call.id);
      if (p) p.reject(text(e));
      return;
    }
    document.dispatchEvent(new CustomEvent('lumora:bridge-call', { detail }));
  };
  document.addEventListener('lumora:bridge-answer', (e) => {
    let r;
    try {
      r = JSON.parse(e.detail);
    } catch (err) {
      return;
    }
    const p = r && pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (!r.ok) p.reject(r.error);
    else if (r.value && typeof r.value === 'object' && typeof r.value[MARK] === 'string')
      finish(r.value).then(p.resolve, (err) => p.reject(text(err)));
    else p.resolve(r.value);
  });
  const lumora = Object.freeze({
    postMessage(message) {
      const cmd = message ? message.cmd : undefined;
      const args = message ? message.args : undefined;
      const go = (a) =>
        new Promise((resolve, reject) => {
          const id = nextId++;
          pending.set(id, { resolve, reject });
          send({ id, cmd, args: a });
        });
      const bulky =
        args && typeof args === 'object' && !Array.isArray(args) &&
        Object.keys(args).some((k) => args[k] instanceof Uint8Array || isByteArray(args[k]));
      return bulky ? prepare(args).then(go, (e) => Promise.reject(text(e))) : go(args);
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

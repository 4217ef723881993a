/*
 * Supplies the scripts for both ends of the bridge and the one that delivers native events. The
 * page numbers a call and announces it as a DOM event; the bridge world hands it to the message
 * handler and returns the answer under the same number, which settles the waiting promise. Byte
 * arrays of 65536 bytes or more travel by fetch instead, with a marker in their place.
 */
#include "shell/bridge/page_scripts.h"

namespace lumora::shell {

// Cuts only at the first newline: "7\nCMD\n{}" becomes id "7" and "CMD\n{}", which the handler
// gets whole. Text with no newline or an empty id is dropped unanswered. A postMessage that throws
// is turned into a rejected promise, so both kinds of failure leave through the same "0" answer.
std::string_view bridge_world_preload() {
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.lumora;
  const text = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e));
  const answer = (detail) => document.dispatchEvent(new CustomEvent('lumora:bridge-answer', { detail }));
  // A call arrives as "ID\nCMD\nARGS" text in a DOM event: strings are the one
  // thing both script worlds can read, and the event is delivered at once.
  // The text goes on to the handler unparsed; its answer comes back as the
  // value's JSON text and goes to the page as "ID\n1TEXT" (or "ID\n0MESSAGE").
  document.addEventListener('lumora:bridge-call', (e) => {
    const call = e.detail;
    if (typeof call !== 'string') return;
    const cut = call.indexOf('\n');
    if (cut <= 0) return;
    const id = call.slice(0, cut);
    let pending;
    try {
      pending = handler.postMessage(call.slice(cut + 1));
    } catch (err) {
      pending = Promise.reject(err);
    }
    pending.then(
      (value) => answer(id + '\n1' + value),
      (error) => answer(id + '\n0' + text(error)),
    );
  });
})();
)JS";
}

// Returns early when a `lumora` handler exists, so a second run does not try to redefine the
// locked `webkit` property. `send` files the promise in `pending` before dispatching, so no answer
// can come ahead of its entry. Code 49 is the character "1": "7\n1null" resolves call 7 with null,
// "7\n0no" rejects it with "no". Unknown ids are ignored. Only top-level Uint8Array arguments are
// prepared, on a shallow copy that leaves the caller's object unchanged.
std::string_view page_world_preload() {
  return R"JS((() => {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumora) return;
  const MARK = '__lumoraBytes';
  const BYTES = 'app://localhost/__bridge/bytes';
  const BULK = 65536;
  const pending = new Map();
  let nextId = 1;
  const text = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e));
  // Uint8Array arguments: small ones go inline as arrays of numbers, large
  // ones as one binary body beside the call, named by a marker.
  const prepare = async (args) => {
    const out = Object.assign({}, args);
    for (const key of Object.keys(out)) {
      const v = out[key];
      if (!(v instanceof Uint8Array)) continue;
      if (v.length < BULK) {
        out[key] = Array.from(v);
        continue;
      }
      const res = await fetch(BYTES + '?size=' + v.length, { method: 'POST', body: v });
      if (!res.ok) throw 'bridge: the bytes could not be sent';
      out[key] = { [MARK]: await res.text() };
    }
    return out;
  };
  // Byte results come as a marker holding either the numbers or the id of a
  // binary body to fetch.
  const finish = async (value) => {
    const inner = value[MARK];
    if (typeof inner !== 'string') return new Uint8Array(inner);
    const res = await fetch(BYTES + '/' + encodeURIComponent(inner));
    if (!res.ok) throw 'bridge: the bytes could not be read';
    return new Uint8Array(await res.arrayBuffer());
  };
  document.addEventListener('lumora:bridge-answer', (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    const cut = d.indexOf('\n');
    const id = Number(d.slice(0, cut));
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (d.charCodeAt(cut + 1) !== 49) return p.reject(d.slice(cut + 2));
    let value;
    try {
      value = JSON.parse(d.slice(cut + 2));
    } catch (err) {
      return p.reject(text(err));
    }
    if (value !== null && typeof value === 'object' && value[MARK] !== undefined)
      finish(value).then(p.resolve, (err) => p.reject(text(err)));
    else p.resolve(value);
  });
  const send = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      let detail;
      try {
        detail = id + '\n' + String(cmd) + '\n' + (args === undefined || args === null ? '{}' : JSON.stringify(args));
      } catch (e) {
        return reject(text(e));
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent('lumora:bridge-call', { detail }));
    });
  const lumora = Object.freeze({
    postMessage(message) {
      const cmd = message ? message.cmd : undefined;
      const args = message ? message.args : undefined;
      if (args && typeof args === 'object' && !Array.isArray(args)) {
        for (const key in args) {
          if (args[key] instanceof Uint8Array)
            return prepare(args).then((a) => send(cmd, a), (e) => Promise.reject(text(e)));
        }
      }
      return send(cmd, args);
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

// Dumps twice: the first pass makes JSON text, the second quotes it as a string literal for
// JSON.parse, so payload text cannot end the literal early. Invalid UTF-8 is replaced, where the
// default handler would throw.
std::string event_dispatch_script(std::string_view event, const json& payload) {
  json detail = {{"event", std::string(event)}, {"payload", payload}};
  // ASCII-only JSON text inside an ASCII-only JSON string literal.
  const std::string literal = json(detail.dump(-1, ' ', true, json::error_handler_t::replace))
                                  .dump(-1, ' ', true, json::error_handler_t::replace);
  // `literal` brings its own quotes, so none are added here.
  return "window.dispatchEvent(new CustomEvent('lumora:event', {detail: JSON.parse(" + literal + ")}));";
}

}  // namespace lumora::shell

// The page bridge's scripts. Both run in the top frame only, at document start: one in the page's
// own world defines `window.zelkDesktop`; one in the isolated "bridge" world, which page scripts
// cannot see, holds the only route to the program. They talk through DOM events carrying JSON
// text, which cross between worlds; a cross-origin frame cannot dispatch events on the top
// window, so only the top document reaches the program.
#pragma once

namespace zelk::platform::gtk {

inline constexpr const char* kBridgeWorld = "bridge";
inline constexpr const char* kBridgeHandler = "zelk";

// The page's API. Built-ins are taken before any page script runs, so later changes to them by
// the page do not alter how calls travel.
inline constexpr const char* kPageScript = R"JS((() => {
  'use strict';
  const REQUEST = 'zelk-desktop-bridge-request';
  const REPLY = 'zelk-desktop-bridge-reply';
  const win = window;
  const listen = EventTarget.prototype.addEventListener;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Event = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseType = Promise;
  const ErrorType = Error;
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const pending = new Map();
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  let last = 0;

  listen.call(win, REPLY, (event) => {
    if (typeof event.detail !== 'string') return;
    let reply;
    try { reply = parse(event.detail); } catch (_) { return; }
    if (reply === null || typeof reply !== 'object') return;
    const waiting = mapGet.call(pending, reply.id);
    if (waiting === undefined) return;
    mapDelete.call(pending, reply.id);
    if (reply.ok !== true) {
      waiting.reject(new ErrorType(String(reply.error)));
      return;
    }
    let value;
    try { value = parse(reply.json); } catch (_) {
      waiting.reject(new ErrorType('the program sent no answer'));
      return;
    }
    waiting.resolve(value);
  });

  const invoke = (name, args) => new PromiseType((resolve, reject) => {
    let argsJson;
    try { argsJson = stringify(args === undefined ? {} : args); } catch (error) {
      reject(error);
      return;
    }
    if (typeof argsJson !== 'string') argsJson = 'null';
    const id = ++last;
    mapSet.call(pending, id, { resolve, reject });
    dispatch.call(win, new Event(REQUEST, { detail: stringify({ id, name: String(name), args: argsJson }) }));
  });

  define(win, 'zelkDesktop', {
    value: freeze({ invoke: freeze(invoke) }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

// The relay in the isolated world: one page request becomes one message to the program, whose
// answer (JSON text) or error text goes back as one reply event.
inline constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const REQUEST = 'zelk-desktop-bridge-request';
  const REPLY = 'zelk-desktop-bridge-reply';
  const handler = window.webkit.messageHandlers.zelk;
  const answer = (reply) => window.dispatchEvent(new CustomEvent(REPLY, { detail: JSON.stringify(reply) }));
  window.addEventListener(REQUEST, (event) => {
    if (typeof event.detail !== 'string') return;
    let request;
    try { request = JSON.parse(event.detail); } catch (_) { return; }
    if (request === null || typeof request !== 'object' || typeof request.id !== 'number' ||
        typeof request.name !== 'string' || typeof request.args !== 'string') return;
    const id = request.id;
    handler.postMessage({ name: request.name, args_json: request.args }).then(
      (json) => answer({ id, ok: true, json }),
      (error) => answer({ id, ok: false, error: error && typeof error.message === 'string' ? error.message : String(error) }));
  });
})();
)JS";

}  // namespace zelk::platform::gtk

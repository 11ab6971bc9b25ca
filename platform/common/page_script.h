// The page's side of the bridge, the same with every engine: it defines `window.zelkDesktop`
// in the top frame at document start, and sends each call as a DOM event carrying JSON text
// ({id, name, args}) to the engine's relay, which answers with one reply event ({id, ok, json}
// or {id, ok: false, error}).
#pragma once

namespace zelk::platform {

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

}  // namespace zelk::platform

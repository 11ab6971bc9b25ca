// The page bridge's scripts. Both run in the top frame only, at document start: one in the page's
// own world defines `window.zelkDesktop`; one in the isolated "bridge" world, which page scripts
// cannot see, holds the only route to the program. They talk through DOM events carrying JSON
// text, which cross between worlds; a cross-origin frame cannot dispatch events on the top
// window, so only the top document reaches the program.
#pragma once

#include "platform/page_script.h"

namespace zelk::platform::gtk {

inline constexpr const char* kBridgeWorld = "bridge";
inline constexpr const char* kBridgeHandler = "zelk";

inline constexpr const char* kPageScript = platform::kPageScript;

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

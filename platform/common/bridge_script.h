// The page bridge's relay script, the same on every backend: it takes the page's requests (DOM
// events carrying JSON text), lets through only well-formed ones, and dispatches each answer
// back as one reply event. Each backend supplies only how a request reaches the program and how
// its answer comes back: the connect function.
#pragma once

#include <string>
#include <string_view>

namespace zelk::platform {

inline constexpr std::string_view kBridgeConnectMark = "/* connect */";

// `/* connect */` stands for the backend's connect function: a script expression that, called
// with `answer` (which takes one reply object {id, ok, json} or {id, ok, error}), gives the
// function `post(id, name, args_json)` that sends one request, or null when this document gets
// no bridge.
inline constexpr std::string_view kBridgeRelayScript = R"JS((() => {
  'use strict';
  const REQUEST = 'zelk-desktop-bridge-request';
  const REPLY = 'zelk-desktop-bridge-reply';
  const answer = (reply) => window.dispatchEvent(new CustomEvent(REPLY, { detail: JSON.stringify(reply) }));
  const post = (/* connect */)(answer);
  if (!post) return;
  window.addEventListener(REQUEST, (event) => {
    if (typeof event.detail !== 'string') return;
    let request;
    try { request = JSON.parse(event.detail); } catch (_) { return; }
    if (request === null || typeof request !== 'object' || typeof request.id !== 'number' ||
        typeof request.name !== 'string' || typeof request.args !== 'string') return;
    post(request.id, request.name, request.args);
  });
})();
)JS";

// The relay with the backend's connect function in its place.
inline std::string bridge_relay_script(std::string_view connect) {
  std::string script(kBridgeRelayScript);
  script.replace(script.find(kBridgeConnectMark), kBridgeConnectMark.size(), connect);
  return script;
}

}  // namespace zelk::platform

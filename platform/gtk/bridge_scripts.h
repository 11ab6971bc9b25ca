// The page bridge's scripts. Both run in the top frame only, at document start: one in the page's
// own world defines `window.zelkDesktop`; one in the isolated "bridge" world, which page scripts
// cannot see, holds the only route to the program. They talk through DOM events carrying JSON
// text, which cross between worlds; a cross-origin frame cannot dispatch events on the top
// window, so only the top document reaches the program.
#pragma once

#include "platform/common/bridge_script.h"
#include "platform/common/page_script.h"

namespace zelk::platform::gtk {

inline constexpr const char* kBridgeWorld = "bridge";
inline constexpr const char* kBridgeHandler = "zelk";

inline constexpr const char* kPageScript = platform::kPageScript;

// How the relay in the isolated world reaches the program: one request becomes one message,
// whose answer (JSON text) or error text goes back as one reply.
inline constexpr const char* kBridgeConnect = R"JS((answer) => {
    const handler = window.webkit.messageHandlers.zelk;
    return (id, name, args_json) => handler.postMessage({ name, args_json }).then(
      (json) => answer({ id, ok: true, json }),
      (error) => answer({ id, ok: false, error: error && typeof error.message === 'string' ? error.message : String(error) }));
  })JS";

}  // namespace zelk::platform::gtk

// window.close() from the page: the app's top document closes the main window the way its close
// button does; any other page cannot, and its window.closed stays false.
#pragma once

#include <string>

namespace zelk {

struct Settings;

// Whether window.close() from the top document at `url` closes the main window.
bool page_close_closes_window(const std::string& url, const Settings& settings);

// Script at document start in every top document. The engine never sees the page's close, so
// it never marks the page as closing (window.closed stays false) nor refuses it for the page's
// history: on the app origin the close goes to the program, which hides the window as its
// close button does; elsewhere it does nothing.
inline constexpr const char* kPageCloseScript = R"JS(((appOrigin, closeEvent) => {
  'use strict';
  if (window.top !== window) return;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const app = location.origin === appOrigin;
  Object.defineProperty(window, 'close', {
    value: function close() {
      if (app) dispatch.call(window, new CustomEvent(closeEvent));
    },
    writable: true,
    configurable: true,
    enumerable: true,
  });
}))JS";

// The script with the app origin in it.
std::string page_close_script(const Settings& settings);

}  // namespace zelk

// window.close() from the page: the app's top document closes the main window the way its close
// button does; any other page cannot, and its window.closed stays false.
#pragma once

#include <string>

namespace zelk {

struct Settings;

// Whether window.close() from the top document at `url` closes the main window.
bool page_close_closes_window(const std::string& url, const Settings& settings);

// Script at document start in every top document: outside the app origin window.close does
// nothing, so the engine never marks that page as closing (window.closed stays false).
inline constexpr const char* kPageCloseScript = R"JS(((appOrigin) => {
  'use strict';
  if (window.top !== window || location.origin === appOrigin) return;
  Object.defineProperty(window, 'close', {
    value: function close() {},
    writable: true,
    configurable: true,
    enumerable: true,
  });
}))JS";

// The script with the app origin in it.
std::string page_close_script(const Settings& settings);

}  // namespace zelk

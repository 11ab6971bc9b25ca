// The Content-Type of embedded files.
#include <gtest/gtest.h>

#include "platform/gtk/embedded_scheme.h"

namespace zelk::platform::gtk {
namespace {

TEST(MimeTypeFor, FollowsTheExtensionAndFallsBackToBytes) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Only what follows the last dot counts: "/archive.html.gz" is judged by "gz", not "html", and
  // "/html" has no dot, so both fall back to bytes. The HTML, JavaScript and CSS rows carry a
  // charset; the SVG and JSON rows expect none.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/legacy.htm", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/module.mjs", "text/javascript; charset=utf-8"},
      {"/style.css", "text/css; charset=utf-8"},
      {"/icons/zelk.svg", "image/svg+xml"},
      {"/icons/zelk.png", "image/png"},
      {"/manifest.json", "application/json"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/index.HTML", "application/octet-stream"},  // extensions are matched as written
      {"/html", "application/octet-stream"},
      {"/archive.html.gz", "application/octet-stream"},
      {"/", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row, named by
  // its path.
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace zelk::platform::gtk

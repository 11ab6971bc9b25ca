// The program's own URI scheme: its embedded files, served from memory to the web engine.
#pragma once

#include <string_view>

#include "platform/platform.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace zelk::platform::gtk {

// The Content-Type an embedded file is served with, from its path's extension.
std::string_view mime_type_for(std::string_view path);

// Serves `options.embedded_file` under `options.embedded_scheme` (a secure scheme, as https
// is). `options` must outlive the context.
void register_embedded_scheme(WebKitWebContext* context, const BackendOptions& options);

}  // namespace zelk::platform::gtk

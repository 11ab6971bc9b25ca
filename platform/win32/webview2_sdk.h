// The WebView2 SDK's header, as every backend file includes it.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <WebView2.h>

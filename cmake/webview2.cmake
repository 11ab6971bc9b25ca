# The WebView2 SDK for the Windows program: the NuGet package Microsoft.Web.WebView2, restored
# with the machine's dotnet client into the build folder once (kept there for later builds).
# Gives the target zelk_webview2_sdk (its headers, with the few headers mingw-w64 names
# differently) and ZELK_WEBVIEW2_LOADER, the x64 loader DLL that ships beside the executable.
set(ZELK_WEBVIEW2_VERSION "1.0.2903.40" CACHE STRING "The Microsoft.Web.WebView2 package version compiled against")
set(ZELK_WEBVIEW2_PACKAGES ${CMAKE_BINARY_DIR}/nuget)
set(ZELK_WEBVIEW2_ROOT ${ZELK_WEBVIEW2_PACKAGES}/microsoft.web.webview2/${ZELK_WEBVIEW2_VERSION})

if(NOT EXISTS ${ZELK_WEBVIEW2_ROOT}/build/native/include/WebView2.h)
  find_program(ZELK_DOTNET dotnet REQUIRED)
  set(project_dir ${CMAKE_BINARY_DIR}/webview2-restore)
  file(MAKE_DIRECTORY ${project_dir})
  # A project of no use but to name the package.
  file(WRITE ${project_dir}/restore.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"${ZELK_WEBVIEW2_VERSION}\" /></ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${ZELK_WEBVIEW2_VERSION}")
  execute_process(
    COMMAND ${ZELK_DOTNET} restore ${project_dir}/restore.csproj --packages ${ZELK_WEBVIEW2_PACKAGES} --nologo
    RESULT_VARIABLE restored OUTPUT_VARIABLE restore_output ERROR_VARIABLE restore_output)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${ZELK_WEBVIEW2_ROOT}/build/native/include/WebView2.h)
    message(FATAL_ERROR "The WebView2 SDK could not be restored with dotnet:\n${restore_output}")
  endif()
endif()

set(ZELK_WEBVIEW2_LOADER ${ZELK_WEBVIEW2_ROOT}/build/native/x64/WebView2Loader.dll)
add_library(zelk_webview2_sdk INTERFACE)
# System headers: the SDK's MSVC pragmas are not ours to warn about.
target_include_directories(zelk_webview2_sdk SYSTEM INTERFACE
  ${CMAKE_SOURCE_DIR}/cmake/webview2-shim ${ZELK_WEBVIEW2_ROOT}/build/native/include)

# The runtime version this SDK was made for, as the SDK's own options header names it; that
# header needs WRL, which mingw-w64 lacks, so its definition is read here and handed to the
# compiler under the SDK's name.
file(STRINGS ${ZELK_WEBVIEW2_ROOT}/build/native/include/WebView2EnvironmentOptions.h target_version_line
  REGEX "^#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"$")
if(NOT target_version_line MATCHES "L\"([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+)\"")
  message(FATAL_ERROR "The WebView2 SDK's WebView2EnvironmentOptions.h names no CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
endif()
set(ZELK_WEBVIEW2_TARGET_VERSION ${CMAKE_MATCH_1})
target_compile_definitions(zelk_webview2_sdk INTERFACE
  "CORE_WEBVIEW_TARGET_PRODUCT_VERSION=L\"${ZELK_WEBVIEW2_TARGET_VERSION}\"")

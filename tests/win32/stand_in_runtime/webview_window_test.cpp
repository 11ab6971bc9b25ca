// The WebView2 window as the program's own start-up makes it, against the stand-in runtime
// beside this test program: what the window asks of the runtime, and each runtime event carried
// to the core's decision and back to the runtime's arguments.
#include <gtest/gtest.h>

#include <windows.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/text.h"
#include "platform/win32/webview_loader.h"
#include "platform/win32/window_list.h"
#include "src/app/settings.h"
#include "src/app/texts.h"
#include "src/program/run.h"
#include "src/window/window_state.h"
#include "tests/fakes/fake_platform.h"
#include "tests/win32/stand_in_runtime/stand_in_runtime.h"

namespace zelk::platform::win32 {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

stand_in::Runtime& runtime() {
  static stand_in::Runtime* found = [] {
    // The window's own loader: the DLL in the program's folder, which is the stand-in.
    EXPECT_TRUE(WebviewLoader::get().has_value());
    HMODULE module = GetModuleHandleW(L"WebView2Loader.dll");
    auto function = reinterpret_cast<stand_in::RuntimeFunction>(
        reinterpret_cast<void*>(module != nullptr ? GetProcAddress(module, "ZelkStandInRuntime") : nullptr));
    if (function == nullptr) {
      ADD_FAILURE() << "the loader beside the program is not the stand-in";
      std::abort();
    }
    return function();
  }();
  return *found;
}

Calls take() {
  Calls calls;
  std::istringstream lines(runtime().take());
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

bool has(const Calls& calls, const std::string& line) { return std::find(calls.begin(), calls.end(), line) != calls.end(); }

// Where `line` is first among `calls`, or calls.size().
std::size_t place(const Calls& calls, const std::string& line) {
  return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), line) - calls.begin());
}

// The calls that start with `prefix`.
Calls starting(const Calls& calls, const std::string& prefix) {
  Calls found;
  for (const auto& call : calls)
    if (call.starts_with(prefix)) found.push_back(call);
  return found;
}

// The app's address as the settings name it (no path), or one of its pages.
std::string app(const std::string& path = "") { return settings().app_url + path; }

const std::string kStartPage = "<!doctype html><p>시작</p>";

// The embedded pages the window answers from the program: index.html and a picture.
WebviewOptions options(bool developer_tools = true) {
  return {.app_id = "com.pomet.desktop",
          .embedded_scheme = "zelk",
          .embedded_file = [](std::string_view path) -> std::optional<std::string> {
            if (path == "/index.html") return kStartPage;
            if (path == "/icon.png") return std::string("\x89PNG....", 8);
            return std::nullopt;
          },
          .icon_png = {},
          .developer_tools = developer_tools};
}

// The program's start-up on the in-memory platform with the real window list: `body` runs
// once the webview is ready, as the event loop would run the runtime's events.
class Program {
 public:
  explicit Program(const stand_in::Setup& setup = {}, WebviewOptions webview = options(),
                   std::vector<std::string> args = {"zelk-desktop.exe"})
      : webview_(std::move(webview)), args_(std::move(args)) {
    runtime().reset(setup);
  }

  int run(const std::function<void(Program&)>& body) {
    fp.shell->desktop.windows = std::make_unique<Win32WindowList>(*fp.shell, webview_);
    fp.windows = nullptr;
    fp.shell->while_running = [&] {
      pump();
      if (!runtime().webview_ready()) return;  // the program ended already, or must
      body(*this);
      pump();
    };
    return zelk::run(fp.platform, args_);
  }

  // The thread's messages and the program's main-thread tasks until neither has any left.
  void pump() {
    for (bool busy = true; busy;) {
      busy = false;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        busy = true;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (!fp.shell->queue.empty()) {
        busy = true;
        fp.shell->drain();
      }
    }
  }

  platform::Window& window() { return *fp.platform.windows->find("main"); }
  HWND hwnd() const { return FindWindowW(L"ZelkDesktopWebviewWindow", nullptr); }

  fakes::FakePlatform fp{fakes::FakePlatform::Desktop::AtInit};

 private:
  WebviewOptions webview_;
  std::vector<std::string> args_;
};

// Holds the modifier keys for the window's key reads (GetKeyState) while alive.
class Held {
 public:
  explicit Held(std::initializer_list<int> keys) {
    BYTE state[256] = {};
    for (int key : keys) state[key] = 0x80;
    SetKeyboardState(state);
  }
  ~Held() {
    BYTE state[256] = {};
    SetKeyboardState(state);
  }
};

TEST(WebviewWindow, IsMadeWithTheProgramsProfileSettingsScriptsAndHandlersAndGoesToTheApp) {
  Program program;
  std::string user_agent;
  const int code = program.run([&](Program& p) {
    const Calls calls = take();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.front().starts_with("CreateCoreWebView2EnvironmentWithOptions ")) << calls.front();
    EXPECT_TRUE(calls.front().ends_with("\\com.pomet.desktop\\EBWebView")) << calls.front();
    EXPECT_EQ(starting(calls, "EnvironmentOptions "),
              (Calls{"EnvironmentOptions arguments ", "EnvironmentOptions scheme zelk secure authority"}));
    EXPECT_TRUE(has(calls, "CreateCoreWebView2Controller window"));
    EXPECT_TRUE(has(calls, "Settings.put_IsStatusBarEnabled 0"));
    EXPECT_TRUE(has(calls, "Settings.put_IsWebMessageEnabled 1"));
    const auto agent = starting(calls, "Settings.put_UserAgent ");
    ASSERT_EQ(agent.size(), 1u);
    user_agent = agent[0];
    EXPECT_EQ(starting(calls, "put_DefaultBackgroundColor ").size(), 1u);
    // The bridge and the page script, in every document, acting in the top one only.
    const auto scripts = starting(calls, "AddScriptToExecuteOnDocumentCreated ");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find("window === window.top"), std::string::npos);
    EXPECT_NE(scripts[0].find("chrome.webview"), std::string::npos);
    EXPECT_TRUE(has(calls, "AddWebResourceRequestedFilter zelk://localhost/* " +
                               std::to_string(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)));
    for (const char* event : {"NavigationStarting", "FrameNavigationStarting", "NavigationCompleted", "NewWindowRequested",
                              "PermissionRequested", "ProcessFailed", "WebMessageReceived", "DownloadStarting",
                              "WebResourceRequested", "AcceleratorKeyPressed"})
      EXPECT_EQ(runtime().handlers(event), 1) << event;
    // The webview fills the window's client area, then goes to the app.
    RECT client{};
    ASSERT_TRUE(GetClientRect(FindWindowW(L"ZelkDesktopWebviewWindow", nullptr), &client));
    const auto bounds = starting(calls, "put_Bounds ");
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.back(), "put_Bounds 0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom));
    EXPECT_TRUE(has(calls, "put_IsVisible 1"));
    EXPECT_EQ(starting(calls, "Navigate "), Calls{"Navigate " + app()});
    EXPECT_EQ(p.window().current_url(), app());
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(user_agent.ends_with(" ZELKDesktop/" + std::string(settings().version) + " (windows)")) << user_agent;
}

// The release build's webview has no developer tools, a test build's has them; neither lets the
// runtime's own keys (print, find, its reload and zoom, caret browsing) act. Both are set before
// the first document loads.
TEST(WebviewWindow, DeveloperToolsAndTheRuntimesOwnKeysAreSetBeforeTheFirstNavigation) {
  for (const bool developer_tools : {false, true}) {
    Program program({}, options(developer_tools));
    EXPECT_EQ(program.run([&](Program&) {
      const Calls calls = take();
      const std::string tools = std::string("Settings.put_AreDevToolsEnabled ") + (developer_tools ? "1" : "0");
      const std::string keys = "Settings.put_AreBrowserAcceleratorKeysEnabled 0";
      EXPECT_EQ(starting(calls, "Settings.put_AreDevToolsEnabled "), Calls{tools});
      EXPECT_EQ(starting(calls, "Settings.put_AreBrowserAcceleratorKeysEnabled "), Calls{keys});
      const std::size_t navigate = place(calls, "Navigate " + app());
      ASSERT_LT(navigate, calls.size()) << testing::PrintToString(calls);
      EXPECT_LT(place(calls, tools), navigate);
      EXPECT_LT(place(calls, keys), navigate);
    }), 0) << developer_tools;
  }
}

// An older runtime without the newer interfaces: the window goes without what they add (the
// background colour, its own user agent, downloads) and still shows the app.
TEST(WebviewWindow, AnOlderRuntimesMissingInterfacesAreLeftOut) {
  stand_in::Setup setup;
  setup.offered = {.controller2 = false, .webview4 = false, .settings = 1, .permission_args = 1,
                   .accelerator_args2 = false, .process_failed_args2 = false};
  Program program(setup);
  EXPECT_EQ(program.run([](Program&) {
    const Calls calls = take();
    EXPECT_TRUE(starting(calls, "put_DefaultBackgroundColor").empty());
    EXPECT_TRUE(starting(calls, "Settings.put_UserAgent").empty());
    EXPECT_TRUE(starting(calls, "Settings.put_AreBrowserAcceleratorKeysEnabled").empty());
    EXPECT_EQ(starting(calls, "Settings.put_AreDevToolsEnabled "), Calls{"Settings.put_AreDevToolsEnabled 1"});
    EXPECT_EQ(runtime().handlers("DownloadStarting"), 0);
    EXPECT_EQ(runtime().handlers("NavigationStarting"), 1);
    EXPECT_EQ(starting(calls, "Navigate "), Calls{"Navigate " + app()});
  }), 0);
}

// A runtime that cannot make the webview leaves the program without its page: it ends with 1,
// saying why.
TEST(WebviewWindow, AnEnvironmentOrControllerThatFailsEndsTheProgram) {
  struct Case {
    HRESULT environment, controller;
    std::string said;
  };
  const Case cases[] = {
      {E_ACCESSDENIED, S_OK, "the WebView2 environment could not be made: 0x80070005"},
      {S_OK, E_FAIL, "the WebView2 controller could not be made: 0x80004005"},
  };
  for (const auto& c : cases) {
    stand_in::Setup setup;
    setup.environment_result = c.environment;
    setup.controller_result = c.controller;
    Program program(setup);
    testing::internal::CaptureStderr();
    const int code = program.run([](Program&) { ADD_FAILURE() << "no webview was meant to be made"; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1) << c.said;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
  }
}

TEST(WebviewWindow, TopNavigationsAreLetThroughCancelledOrHandedToTheBrowser) {
  struct Case {
    stand_in::Navigation navigation;
    bool cancelled;
    bool opened;  // in the system browser
  };
  const std::wstring app_page = widen(app("/chat/7")), other = L"https://example.com/page";
  const Case cases[] = {
      {{.uri = app_page.c_str(), .user = true}, false, false},
      {{.uri = app_page.c_str(), .user = false}, false, false},
      {{.uri = other.c_str(), .user = true}, true, true},
      // Started by the app's own document without the user, as a script's location change.
      {{.uri = other.c_str(), .user = false, .referrer = L"https://app.zelk.kr/"}, true, true},
      // Started by another origin's document without the user: nowhere.
      {{.uri = other.c_str(), .user = false, .referrer = L"https://tracker.example/"}, true, false},
      {{.uri = L"file:///C:/windows/win.ini", .user = true}, true, false},
      {{.uri = L"javascript:alert(1)", .user = true}, true, false},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    for (const auto& c : cases) {
      const std::string uri = narrow(c.navigation.uri);
      take();
      p.fp.opener->opened.clear();
      runtime().navigation_starting(c.navigation);
      const Calls calls = take();
      EXPECT_EQ(has(calls, "NavigationStarting.put_Cancel 1"), c.cancelled) << uri;
      EXPECT_EQ(p.fp.opener->opened, c.opened ? std::vector<std::string>{uri} : std::vector<std::string>{}) << uri;
    }
  }), 0);
}

// A frame inside the page shows any web page where it sits and nothing else; it never reaches
// the browser.
TEST(WebviewWindow, FrameNavigationsFollowTheFramePolicy) {
  struct Case {
    const wchar_t* uri;
    bool cancelled;
  };
  const std::wstring app_frame = widen(app("/embed"));
  const Case cases[] = {
      {app_frame.c_str(), false},
      {L"https://video.example/embed/1", false},
      {L"http://plain.example/", false},
      {L"file:///C:/windows/win.ini", true},
      {L"mailto:someone@example.com", true},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    for (const auto& c : cases) {
      take();
      runtime().frame_navigation_starting({.uri = c.uri, .user = true});
      const Calls calls = take();
      EXPECT_EQ(has(calls, "FrameNavigationStarting.put_Cancel 1"), c.cancelled) << narrow(c.uri);
      EXPECT_TRUE(starting(calls, "Navigate").empty()) << narrow(c.uri);
    }
    EXPECT_TRUE(p.fp.opener->opened.empty());
    // The top document is still the app's.
    EXPECT_EQ(p.window().current_url(), app());
  }), 0);
}

// No window of the runtime's own ever opens: the app's address loads in the main window,
// another goes to the browser, and without the user nothing happens.
TEST(WebviewWindow, NewWindowRequestsNeverOpenAWindow) {
  struct Case {
    std::string uri;
    bool user;
    bool navigated;  // the main window went there
    bool opened;
  };
  const Case cases[] = {
      {app("/chat/9"), true, true, false},
      {"https://example.com/", true, false, true},
      {"https://example.com/", false, false, false},
      {app("/chat/9"), false, false, false},
      {"about:blank", true, false, false},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    for (const auto& c : cases) {
      take();
      p.fp.opener->opened.clear();
      runtime().new_window_requested(widen(c.uri).c_str(), c.user);
      const Calls calls = take();
      EXPECT_TRUE(has(calls, "NewWindowRequested.put_Handled 1")) << c.uri;
      EXPECT_TRUE(starting(calls, "NewWindowRequested.put_NewWindow").empty()) << c.uri;
      EXPECT_EQ(has(calls, "Navigate " + c.uri), c.navigated) << c.uri;
      EXPECT_EQ(p.fp.opener->opened, c.opened ? std::vector<std::string>{c.uri} : std::vector<std::string>{}) << c.uri;
    }
  }), 0);
}

// The user's last input for GetLastInputInfo: a mouse move of no distance, from this process.
void user_input_now() {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_MOVE;
  SendInput(1, &input, sizeof input);
}

// The answer goes by the kind, the document on screen and the content that asks: the app's own
// page gets the microphone, and the clipboard right after the user's input; a frame of another
// origin inside it gets neither; another site's page gets the runtime's own question.
TEST(WebviewWindow, PermissionRequestsAreAnsweredByTheCoresDecisionForTheContentThatAsks) {
  struct Case {
    std::string top;        // the document on screen
    std::string requester;  // the content that asks, as the runtime names it
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state;
  };
  const Case cases[] = {
      {app("/chat/7"), app("/"), COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {app("/chat/7"), app("/"), COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {app("/chat/7"), "https://frame.example/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {app("/chat/7"), "https://frame.example/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {app("/chat/7"), "https://frame.example/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {"https://other.example/", "https://other.example/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
       COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {"https://other.example/", "https://other.example/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {app(), app(), COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {app(), app(), COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {app(), app(), COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    // The clipboard is read only by the window the user works in.
    SetForegroundWindow(p.hwnd());
    for (const auto& c : cases) {
      const std::string shown = c.top + " " + c.requester + " kind " + std::to_string(c.kind);
      runtime().set_source(widen(c.top).c_str());
      take();
      user_input_now();
      runtime().permission_requested(widen(c.requester).c_str(), c.kind, true);
      const Calls calls = take();
      EXPECT_EQ(starting(calls, "PermissionRequested.put_State "),
                Calls{"PermissionRequested.put_State " + std::to_string(c.state)})
          << shown;
    }
  }), 0);
}

// No answer is kept in the runtime's profile, where it would answer later requests without the
// core: said before the answer, by a runtime that knows the setting.
TEST(WebviewWindow, PermissionAnswersAreNotKeptInTheProfile) {
  for (const int version : {1, 2, 3}) {
    stand_in::Setup setup;
    setup.offered.permission_args = version;
    Program program(setup);
    EXPECT_EQ(program.run([&](Program&) {
      runtime().set_source(widen(app("/chat/7")).c_str());
      take();
      const std::wstring requester = widen(app("/"));
      runtime().permission_requested(requester.c_str(), COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, true);
      const std::string allow = "PermissionRequested.put_State " + std::to_string(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
      const Calls expected = version >= 3 ? Calls{"PermissionRequested.put_SavesInProfile 0", allow} : Calls{allow};
      EXPECT_EQ(take(), expected) << version;
    }), 0) << version;
  }
}

std::filesystem::path make_download_folder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  auto folder = std::filesystem::path(temp) / ("zelk-downloads-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::wstring window_text(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// This process's save dialog, if one shows.
HWND find_save_dialog() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[16] = {};
        GetClassNameW(window, name, 16);
        if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::wstring(name) == L"#32770") {
          *reinterpret_cast<HWND*>(param) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The user at the save dialog, which is modal on the main thread: from another thread, reads
// what it asks and answers Save or Cancel, until told the main thread's tasks are done.
class SaveDialogUser {
 public:
  explicit SaveDialogUser(bool save)
      : thread_([this, save] {
          while (!done_) {
            if (HWND dialog = find_save_dialog()) {
              title = window_text(dialog);
              name = window_text(GetDlgItem(dialog, 0x47c));  // the file name box
              if (name.empty()) name = window_text(GetDlgItem(dialog, 0x480));
              shown = true;
              PostMessageW(dialog, WM_COMMAND, save ? IDOK : IDCANCEL, 0);
              return;
            }
            std::this_thread::sleep_for(25ms);
          }
        }) {}
  void finish() {
    done_ = true;
    thread_.join();
  }

  bool shown = false;
  std::wstring title, name;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A download on the app's page is held under a deferral while the save dialog asks where it
// goes, whatever navigation came before it (the runtime says nothing of who started it, and a
// frame's, a `download` link's or a blob's has none): the choice becomes the runtime's path, a
// cancelled dialog cancels it. On any other page it is cancelled at once. The runtime's
// download bar never shows.
TEST(WebviewWindow, DownloadsOnTheAppsPageAskWhereToSaveAndOthersAreCancelled) {
  const auto folder = make_download_folder();
  const std::wstring suggested = (folder / L"보고서 3월.pdf").wstring();
  const std::wstring file = widen(app("/files/report.pdf"));
  enum class Before { Nothing, FrameNavigation, TopNavigation };
  struct Case {
    std::string page;  // on screen
    Before before;
    bool save;  // the user's answer, where the dialog shows
    bool asked;
  };
  const Case cases[] = {
      {app("/chat/7"), Before::Nothing, true, true},
      {app("/chat/7"), Before::FrameNavigation, false, true},
      {app("/chat/7"), Before::TopNavigation, true, true},
      {"https://other.example/files", Before::Nothing, true, false},
      {"https://other.example/files", Before::TopNavigation, true, false},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    for (const auto& c : cases) {
      const std::string shown = c.page + " before " + std::to_string(static_cast<int>(c.before)) + " save " +
                                std::to_string(c.save);
      runtime().set_source(widen(c.page).c_str());
      if (c.before == Before::FrameNavigation) runtime().frame_navigation_starting({.uri = file.c_str(), .user = true});
      // The top navigation that turns into the download leaves the page where it is.
      if (c.before == Before::TopNavigation) runtime().navigation_starting({.uri = file.c_str(), .user = true});
      p.pump();
      take();
      SaveDialogUser user(c.save);
      runtime().download_starting({.uri = file.c_str(), .result_file_path = suggested.c_str()});
      const Calls raised = take();
      p.pump();
      user.finish();
      const Calls after = starting(take(), "DownloadStarting.");
      if (!c.asked) {
        EXPECT_EQ(raised, (Calls{"DownloadStarting.put_Handled 1", "DownloadStarting.put_Cancel 1"})) << shown;
        EXPECT_FALSE(user.shown) << shown;
        EXPECT_EQ(after, Calls{}) << shown;
        continue;
      }
      EXPECT_EQ(raised, (Calls{"DownloadStarting.put_Handled 1", "DownloadStarting.GetDeferral"})) << shown;
      ASSERT_TRUE(user.shown) << "no save dialog showed: " << shown;
      EXPECT_EQ(narrow(user.title), std::string(texts::kSaveTitle));
      EXPECT_EQ(user.name, L"보고서 3월.pdf");
      const std::string outcome = c.save ? "DownloadStarting.put_ResultFilePath " + narrow(suggested)
                                         : std::string("DownloadStarting.put_Cancel 1");
      EXPECT_EQ(after, (Calls{outcome, "DownloadStarting.Deferral.Complete"})) << shown;
    }
  }), 0);
  std::filesystem::remove_all(folder);
}

// The app's page `url` on screen, as the runtime shows it after a top navigation.
void show_page(Program& p, const std::string& url) {
  const std::wstring uri = widen(url);
  runtime().navigation_starting({.uri = uri.c_str(), .user = true});
  runtime().navigation_completed(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  p.pump();
  take();
}

// A command the page is still waiting for (a notification the server has not answered) when a
// process of the runtime fails: what the window did then, and the answers that reached the
// page once the command was done.
struct AfterFailure {
  Calls calls;
  Calls replies;
};
AfterFailure fail_while_a_reply_waits(Program& p, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const std::wstring source = widen(app("/chat/7"));
  runtime().web_message_received(
      source.c_str(), LR"({"id":5,"name":"notify","args_json":"{\"title\":\"새 메시지\",\"body\":\"안녕\"}"})");
  p.pump();
  EXPECT_EQ(p.fp.notifications->waiting.size(), 1u);
  take();
  runtime().process_failed({.kind = kind});
  p.pump();
  AfterFailure seen{.calls = take(), .replies = {}};
  p.fp.notifications->answer();
  p.pump();
  seen.replies = starting(take(), "PostWebMessageAsJson ");
  return seen;
}

std::string error_page(const std::string& cause) {
  return std::string(settings().embedded_scheme) + "://localhost/error.html?cause=" + cause;
}

// A process the page does not run in (a frame's, the GPU's, a helper's): the runtime makes it
// again by itself; the page stays, and the command it waits for is still answered.
TEST(WebviewWindow, AProcessThePageDoesNotRunInLeavesThePageAndItsAnswers) {
  for (const auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED}) {
    Program program;
    program.fp.notifications->hold = true;
    EXPECT_EQ(program.run([&](Program& p) {
      show_page(p, app("/chat/7"));
      const auto seen = fail_while_a_reply_waits(p, kind);
      EXPECT_TRUE(starting(seen.calls, "Navigate").empty()) << kind << testing::PrintToString(seen.calls);
      EXPECT_TRUE(starting(seen.calls, "Reload").empty()) << kind;
      ASSERT_EQ(seen.replies.size(), 1u) << kind;
      EXPECT_NE(seen.replies[0].find(R"("id":5)"), std::string::npos) << seen.replies[0];
      EXPECT_FALSE(p.fp.shell->exit_code) << kind;
    }), 0) << kind;
  }
}

// The page's own process ended or hangs: the page it showed is loaded again and the answer the
// old document waited for goes nowhere. The fourth time within a minute the error page stays.
TEST(WebviewWindow, ThePagesProcessEndingOrHangingLoadsThePageAgainUntilItKeepsFailing) {
  for (const auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE}) {
    Program program;
    program.fp.notifications->hold = true;
    EXPECT_EQ(program.run([&](Program& p) {
      show_page(p, app("/chat/7"));
      const auto seen = fail_while_a_reply_waits(p, kind);
      EXPECT_EQ(starting(seen.calls, "Navigate "), Calls{"Navigate " + app("/chat/7")}) << kind;
      EXPECT_EQ(seen.replies, Calls{}) << kind;
      for (int time = 2; time <= 4; ++time) {
        runtime().process_failed({.kind = kind});
        p.pump();
        const Calls navigated = starting(take(), "Navigate ");
        ASSERT_EQ(navigated.size(), 1u) << kind << " time " << time;
        if (time < 4) {
          EXPECT_EQ(navigated[0], "Navigate " + app("/chat/7")) << kind << " time " << time;
        } else {
          EXPECT_TRUE(navigated[0].starts_with("Navigate " + error_page("stopped"))) << navigated[0];
        }
      }
      EXPECT_FALSE(p.fp.shell->exit_code) << kind;
    }), 0) << kind;
  }
}

// The runtime's browser process ended and the webview with it: the controller is closed and a
// new environment (the same profile, the same options) and controller are made on the same
// window, set up as the first, and sent to the page that was shown. The old document's answer
// goes nowhere; the new one's commands are answered.
TEST(WebviewWindow, TheBrowserProcessEndingMakesTheWebviewAgainOnTheSameWindow) {
  Program program;
  program.fp.notifications->hold = true;
  EXPECT_EQ(program.run([&](Program& p) {
    const Calls first = take();
    const Calls made{first.begin(), first.begin() + static_cast<std::ptrdiff_t>(place(first, "CreateCoreWebView2Controller window")) + 1};
    ASSERT_GE(made.size(), 3u) << testing::PrintToString(first);
    show_page(p, app("/chat/7"));
    const auto seen = fail_while_a_reply_waits(p, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_EQ(seen.replies, Calls{});
    const Calls& calls = seen.calls;
    // Closed, then made again in the same order as the first time.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Close") << testing::PrintToString(calls);
    const Calls again{calls.begin() + 1, calls.begin() + static_cast<std::ptrdiff_t>(std::min(calls.size(), made.size() + 1))};
    EXPECT_EQ(again, made);
    for (const std::string prefix : {"Settings.put_AreDevToolsEnabled ", "Settings.put_AreBrowserAcceleratorKeysEnabled ",
                                     "Settings.put_UserAgent ", "AddScriptToExecuteOnDocumentCreated "})
      EXPECT_EQ(starting(calls, prefix), starting(first, prefix)) << prefix;
    EXPECT_EQ(starting(calls, "Navigate "), Calls{"Navigate " + app("/chat/7")});
    EXPECT_LT(place(calls, "Settings.put_AreBrowserAcceleratorKeysEnabled 0"), place(calls, "Navigate " + app("/chat/7")));
    EXPECT_EQ(runtime().handlers("WebMessageReceived"), 1);

    const std::wstring source = widen(app("/chat/7"));
    runtime().web_message_received(source.c_str(), LR"({"id":6,"name":"set_badge","args_json":"{\"count\":2}"})");
    p.pump();
    const Calls replies = starting(take(), "PostWebMessageAsJson ");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find(R"("id":6)"), std::string::npos) << replies[0];
    EXPECT_FALSE(p.fp.shell->exit_code);
  }), 0);
}

// A runtime that keeps ending (four times within a minute), or cannot be made again: the
// program ends with 1 and the start failure, in its error stream and its box.
TEST(WebviewWindow, ABrowserProcessThatKeepsEndingOrCannotBeMadeAgainEndsTheProgram) {
  struct Case {
    int ends;  // browser ends raised
    HRESULT environment, controller;  // for the webviews made after the first end
    std::string said;
  };
  const Case cases[] = {
      {4, S_OK, S_OK, "the WebView2 runtime kept ending"},
      {1, E_FAIL, S_OK, "the WebView2 runtime kept ending; made again, the WebView2 environment could not be made: 0x80004005"},
      {1, S_OK, E_ACCESSDENIED,
       "the WebView2 runtime kept ending; made again, the WebView2 controller could not be made: 0x80070005"},
  };
  for (const auto& c : cases) {
    fakes::shown_start_failures().clear();
    Program program;
    int made = 0;  // environments asked for
    testing::internal::CaptureStderr();
    const int code = program.run([&](Program& p) {
      take();
      runtime().fail_creation(c.environment, c.controller);
      for (int end = 1; end <= c.ends; ++end) {
        runtime().process_failed({.kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED});
        p.pump();
        made += static_cast<int>(starting(take(), "CreateCoreWebView2EnvironmentWithOptions ").size());
        if (end < c.ends) {
          EXPECT_FALSE(p.fp.shell->exit_code) << c.said << " end " << end;
        }
      }
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1) << c.said;
    EXPECT_NE(err.find(std::string(texts::kStartFailure) + ": " + c.said), std::string::npos) << err;
    // Made again after each end the limit let through: three times in all.
    EXPECT_EQ(made, 3) << c.said;
    const auto& boxes = fakes::shown_start_failures();
    ASSERT_EQ(boxes.size(), 1u) << c.said;
    EXPECT_TRUE(boxes[0].text.starts_with(std::string(texts::kStartFailure) + ".\n\n" + c.said)) << boxes[0].text;
  }
}

// The page's commands from the app's top document are answered; from another origin's document
// (a frame's message names its own) they are refused with an answer; what is not the relay's
// gets no answer at all.
TEST(WebviewWindow, WebMessagesFromTheAppAreAnsweredAndOthersRefused) {
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    const std::wstring top = widen(app("/chat/1")), frame = L"https://frame.example/embed";
    const wchar_t* badge = LR"({"id":1,"name":"set_badge","args_json":"{\"count\":3}"})";
    take();
    runtime().web_message_received(top.c_str(), badge);
    p.pump();
    Calls replies = starting(take(), "PostWebMessageAsJson ");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find(R"("id":1)"), std::string::npos) << replies[0];
    EXPECT_NE(replies[0].find(R"("ok":true)"), std::string::npos) << replies[0];
    EXPECT_EQ(p.fp.launcher_count->counts, std::vector<std::int64_t>{3});

    runtime().web_message_received(frame.c_str(), LR"({"id":2,"name":"set_badge","args_json":"{\"count\":9}"})");
    p.pump();
    replies = starting(take(), "PostWebMessageAsJson ");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find(R"("id":2)"), std::string::npos) << replies[0];
    EXPECT_NE(replies[0].find(R"("ok":false)"), std::string::npos) << replies[0];
    EXPECT_NE(replies[0].find("not allowed"), std::string::npos) << replies[0];
    EXPECT_EQ(p.fp.launcher_count->counts, std::vector<std::int64_t>{3});

    for (const wchar_t* stray : {LR"("hello")", LR"({"id":"3","name":"set_badge","args_json":"{}"})", L"[1,2]"}) {
      runtime().web_message_received(top.c_str(), stray);
      p.pump();
      EXPECT_TRUE(starting(take(), "PostWebMessageAsJson").empty()) << narrow(stray);
    }
  }), 0);
}

// The reload, zoom and print keys go to the core, which uses them (the runtime is told they are
// handled); other keys and key releases go on to the page.
TEST(WebviewWindow, TheProgramsKeysReloadAndZoom) {
  struct Case {
    std::initializer_list<int> held;
    UINT key;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    std::string call;  // empty: the key is not the program's
  };
  const Case cases[] = {
      {{}, VK_F5, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "Reload"},
      {{VK_CONTROL}, 'R', COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "Reload"},
      {{VK_CONTROL, VK_SHIFT}, 'R', COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN,
       R"(CallDevToolsProtocolMethod Page.reload {"ignoreCache":true})"},
      {{VK_CONTROL}, VK_OEM_PLUS, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "put_ZoomFactor 1.1"},
      {{VK_CONTROL}, VK_ADD, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "put_ZoomFactor 1.25"},
      {{VK_CONTROL}, VK_SUBTRACT, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "put_ZoomFactor 1.1"},
      {{VK_CONTROL}, '0', COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "put_ZoomFactor 1"},
      {{VK_CONTROL}, 'R', COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, ""},
      {{VK_CONTROL}, 'A', COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, ""},
      // Print is the program's (the page's own print, with its events around the dialog); find
      // is left to the page, as this window has no find bar and the runtime's keys are off.
      {{VK_CONTROL}, 'P', COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "ExecuteScript window.print();"},
      {{VK_CONTROL}, 'F', COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, ""},
      {{}, 'R', COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, ""},
      {{VK_MENU}, VK_F4, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, ""},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    for (const auto& c : cases) {
      const std::string shown = std::to_string(c.key) + " kind " + std::to_string(c.kind);
      take();
      {
        Held held(c.held);
        runtime().accelerator_key_pressed(c.kind, c.key);
      }
      p.pump();
      const Calls calls = take();
      EXPECT_EQ(has(calls, "AcceleratorKeyPressed.put_Handled 1"), !c.call.empty()) << shown;
      if (c.call.empty()) EXPECT_EQ(calls, Calls{}) << shown;
      else EXPECT_TRUE(has(calls, c.call)) << shown << " " << testing::PrintToString(calls);
    }
  }), 0);
}

// The page sees `hidden` while the window is hidden or minimized: started with --minimized
// (at login, the window last left in the tray) the webview is made invisible and stays so; then
// each change of the window is told once.
TEST(WebviewWindow, TheWebviewIsVisibleExactlyWhileTheWindowIsShownAndNotMinimized) {
  Program program({}, options(), {"zelk-desktop.exe", "--minimized"});
  SavedWindowState in_tray;
  in_tray.width = 900;
  in_tray.height = 700;
  in_tray.x = 40;
  in_tray.y = 30;
  in_tray.visible = false;
  program.fp.files->files[*program.fp.files->dir / kWindowStateFile] = format_window_state({{"main", in_tray}});
  EXPECT_EQ(program.run([&](Program& p) {
    EXPECT_EQ(starting(take(), "put_IsVisible"), Calls{"put_IsVisible 0"});
    auto& window = p.window();
    EXPECT_FALSE(*window.is_visible());
    const HWND hwnd = p.hwnd();
    struct Step {
      std::string what;
      std::function<void()> act;
      Calls told;
    };
    const Step steps[] = {
        {"shown", [&] { ASSERT_TRUE(window.show()); }, {"put_IsVisible 1"}},
        {"minimized", [&] { ASSERT_TRUE(window.minimize()); }, {"put_IsVisible 0"}},
        {"restored", [&] { ASSERT_TRUE(window.unminimize()); }, {"put_IsVisible 1"}},
        // The title bar's buttons, which the system carries out without the program.
        {"minimized by the user", [&] { SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }, {"put_IsVisible 0"}},
        {"restored by the user", [&] { SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0); }, {"put_IsVisible 1"}},
        {"shown again", [&] { ASSERT_TRUE(window.show()); }, {}},
        // The close button: the window goes to the tray.
        {"closed", [&] { SendMessageW(hwnd, WM_CLOSE, 0, 0); }, {"put_IsVisible 0"}},
    };
    for (const auto& step : steps) {
      step.act();
      p.pump();
      EXPECT_EQ(starting(take(), "put_IsVisible"), step.told) << step.what;
    }
    EXPECT_FALSE(*window.is_visible());
  }), 0);
}

// The keyboard goes into the page when the window becomes active or gets the focus (not while
// it comes back minimized), and the page's pop-ups follow the window as it moves.
TEST(WebviewWindow, ActivationMovesTheFocusIntoThePageAndMovesAreToldToTheWebview) {
  const std::string focus = "MoveFocus " + std::to_string(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  const std::string moved = "NotifyParentWindowPositionChanged";
  struct Case {
    std::string what;
    std::function<void(HWND)> act;
    Calls seen;  // MoveFocus and NotifyParentWindowPositionChanged calls
  };
  const Case cases[] = {
      {"WM_ACTIVATE WA_ACTIVE", [](HWND w) { SendMessageW(w, WM_ACTIVATE, WA_ACTIVE, 0); }, {focus}},
      {"WM_ACTIVATE WA_CLICKACTIVE", [](HWND w) { SendMessageW(w, WM_ACTIVATE, WA_CLICKACTIVE, 0); }, {focus}},
      {"WM_ACTIVATE WA_ACTIVE minimized", [](HWND w) { SendMessageW(w, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0); }, {}},
      {"WM_ACTIVATE WA_INACTIVE", [](HWND w) { SendMessageW(w, WM_ACTIVATE, WA_INACTIVE, 0); }, {}},
      {"WM_SETFOCUS", [](HWND w) { SendMessageW(w, WM_SETFOCUS, 0, 0); }, {focus}},
      {"WM_MOVING",
       [](HWND w) {
         RECT r{};
         GetWindowRect(w, &r);
         OffsetRect(&r, 10, 0);
         SendMessageW(w, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&r));
       },
       {moved}},
      {"SetWindowPos move",
       [](HWND w) {
         RECT r{};
         GetWindowRect(w, &r);
         SetWindowPos(w, nullptr, r.left + 17, r.top + 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
       },
       {moved}},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    for (const auto& c : cases) {
      take();
      c.act(p.hwnd());
      p.pump();
      Calls seen;
      for (const auto& call : take())
        if (call == focus || call == moved) seen.push_back(call);
      EXPECT_EQ(seen, c.seen) << c.what;
    }
  }), 0);
}

// The taskbar list as the window sees it: a stand-in for the shell's, made by CoCreateInstance
// in this thread's apartment, recording what the window asks of it.
class RecordingTaskbar final : public ITaskbarList3, public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITaskbarList) || IsEqualIID(iid, IID_ITaskbarList2) ||
        IsEqualIID(iid, IID_ITaskbarList3)) {
      *out = static_cast<ITaskbarList3*>(this);
    } else if (IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;  // lives as long as the test: no count
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    calls.push_back("made");
    return QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  // ITaskbarList3
  HRESULT STDMETHODCALLTYPE HrInit() override {
    calls.push_back("HrInit");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON icon, LPCWSTR description) override {
    calls.push_back(std::string("SetOverlayIcon ") + (icon != nullptr ? "icon " : "none ") +
                    (description != nullptr ? narrow(description) : "(null)"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }

  Calls calls;
};

// Explorer made a new taskbar (it restarted): the window makes its taskbar list again and gives
// the new button the overlay it had; a badge that was taken away is not given back.
TEST(WebviewWindow, ANewTaskbarGetsTheLastOverlayAgain) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  RecordingTaskbar taskbar;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TaskbarList, static_cast<IClassFactory*>(&taskbar), CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarButtonCreated");
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    ASSERT_EQ(taskbar.calls, (Calls{"made", "HrInit"})) << "the window's taskbar list is not the test's";
    const std::wstring source = widen(app("/chat/7"));
    auto badge = [&](int count) {
      taskbar.calls.clear();
      const std::wstring json =
          L"{\"id\":1,\"name\":\"set_badge\",\"args_json\":\"{\\\"count\\\":" + std::to_wstring(count) + L"}\"}";
      runtime().web_message_received(source.c_str(), json.c_str());
      p.pump();
      return std::exchange(taskbar.calls, {});
    };
    auto new_taskbar = [&] {
      PostMessageW(p.hwnd(), taskbar_created, 0, 0);
      p.pump();
      return std::exchange(taskbar.calls, {});
    };
    const Calls overlay = badge(3);
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_TRUE(overlay[0].starts_with("SetOverlayIcon icon ")) << overlay[0];
    EXPECT_EQ(new_taskbar(), (Calls{"made", "HrInit", overlay[0]}));
    EXPECT_EQ(badge(0), Calls{"SetOverlayIcon none (null)"});
    EXPECT_EQ(new_taskbar(), (Calls{"made", "HrInit"}));
  }), 0);
  CoRevokeClassObject(cookie);
}

// The user zoomed with Ctrl+wheel or a pinch: the core keeps the level in the page state and
// leaves the engine's as it is; a level beyond the program's range is brought back into it.
// The runtime's echo of the program's own put_ZoomFactor is no news and writes nothing.
TEST(WebviewWindow, TheUsersZoomIsKeptAndALevelOutOfRangeBroughtBack) {
  struct Case {
    double factor;
    std::optional<std::string> put;  // the window's put_ZoomFactor
    std::string kept;                // in the page state
  };
  const Case cases[] = {
      {1.5, std::nullopt, "1.5"},
      {5.0, "put_ZoomFactor 3", "3.0"},
      {0.1, "put_ZoomFactor 0.5", "0.5"},
  };
  stand_in::Setup setup;
  setup.zoom_echo = true;
  Program program(setup);
  EXPECT_EQ(program.run([&](Program& p) {
    const auto state = *p.fp.files->dir / ".page-state.json";
    for (const auto& c : cases) {
      take();
      const int writes = p.fp.files->writes;
      runtime().zoom_factor_changed(c.factor);
      p.pump();
      const Calls put = c.put ? Calls{*c.put} : Calls{};
      EXPECT_EQ(starting(take(), "put_ZoomFactor"), put) << c.factor;
      EXPECT_EQ(p.fp.files->writes, writes + 1) << c.factor;
      EXPECT_EQ(p.fp.files->files[state], "{\n  \"zoom\": " + c.kept + "\n}\n") << c.factor;
    }
  }), 0);
}

// The embedded pages' addresses are answered from the program: the start page for the bare
// address, a picture as one, and a missing file as such.
TEST(WebviewWindow, EmbeddedPagesAreAnsweredFromTheProgram) {
  struct Case {
    const wchar_t* uri;
    std::string response;
  };
  const std::string page = "200 OK Content-Type: text/html; charset=utf-8, " + std::to_string(kStartPage.size()) + " bytes";
  const Case cases[] = {
      {L"zelk://localhost/", page},
      {L"zelk://localhost", page},
      {L"zelk://localhost/index.html?from=tray#top", page},
      {L"zelk://localhost/icon.png", "200 OK Content-Type: image/png, 8 bytes"},
      {L"zelk://localhost/missing.html", "404 Not Found Content-Type: text/html; charset=utf-8, 0 bytes"},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program&) {
    for (const auto& c : cases) {
      take();
      runtime().web_resource_requested(c.uri);
      EXPECT_EQ(take(), Calls{"WebResourceRequested.put_Response " + c.response}) << narrow(c.uri);
    }
  }), 0);
}

}  // namespace
}  // namespace zelk::platform::win32

// The WebView2 window as the program's own start-up makes it, against the stand-in runtime
// beside this test program: what the window asks of the runtime, and each runtime event carried
// to the core's decision and back to the runtime's arguments.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/text.h"
#include "platform/win32/webview_loader.h"
#include "platform/win32/window_list.h"
#include "src/app/settings.h"
#include "src/app/texts.h"
#include "src/program/run.h"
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
WebviewOptions options() {
  return {.app_id = "com.pomet.desktop",
          .embedded_scheme = "zelk",
          .embedded_file = [](std::string_view path) -> std::optional<std::string> {
            if (path == "/index.html") return kStartPage;
            if (path == "/icon.png") return std::string("\x89PNG....", 8);
            return std::nullopt;
          },
          .icon_png = {}};
}

// The program's start-up on the in-memory platform with the real window list: `body` runs
// once the webview is ready, as the event loop would run the runtime's events.
class Program {
 public:
  explicit Program(const stand_in::Setup& setup = {}) { runtime().reset(setup); }

  int run(const std::function<void(Program&)>& body) {
    fp.shell->desktop.windows = std::make_unique<Win32WindowList>(*fp.shell, options());
    fp.windows = nullptr;
    fp.shell->while_running = [&] {
      pump();
      if (!runtime().webview_ready()) return;  // the program ended already, or must
      body(*this);
      pump();
    };
    return zelk::run(fp.platform, {"zelk-desktop.exe"});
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

  fakes::FakePlatform fp{fakes::FakePlatform::Desktop::AtInit};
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

// The answer goes by the kind and by the document on screen; the request's own address (a
// frame's) is not what the window hands to the core.
TEST(WebviewWindow, PermissionRequestsAreAnsweredByTheCoresDecision) {
  struct Case {
    std::string top;     // the document on screen
    std::string frame;   // the requesting document
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state;
  };
  const Case cases[] = {
      {app(), app(), COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {"https://other.example/", "https://other.example/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
       COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {app(), "https://frame.example/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {app(), app(), COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
      {app(), app(), COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {app(), app(), COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
      {"https://other.example/", "https://other.example/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
       COREWEBVIEW2_PERMISSION_STATE_DENY},
  };
  Program program;
  EXPECT_EQ(program.run([&](Program&) {
    for (const auto& c : cases) {
      const std::string shown = c.top + " " + c.frame + " kind " + std::to_string(c.kind);
      runtime().set_source(widen(c.top).c_str());
      take();
      runtime().permission_requested(widen(c.frame).c_str(), c.kind, true);
      const Calls calls = take();
      EXPECT_EQ(starting(calls, "PermissionRequested.put_State "),
                Calls{"PermissionRequested.put_State " + std::to_string(c.state)})
          << shown;
    }
  }), 0);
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

// A download the user started on the app's page is held under a deferral while the save dialog
// asks where it goes; the choice becomes the runtime's path, a cancelled dialog cancels it. One
// the user did not start, or one a frame started, is cancelled at once. The runtime's download
// bar never shows. The user's part is read from the navigation that brought the file.
TEST(WebviewWindow, DownloadsAskWhereToSaveOrAreCancelled) {
  const auto folder = make_download_folder();
  const std::wstring suggested = (folder / L"보고서 3월.pdf").wstring();
  const std::wstring file = widen(app("/files/report.pdf"));
  struct Seen {
    Calls raised{};  // while the event was raised
    Calls after{};   // once the window's posted work ran
    bool dialog = false;
    std::wstring title{}, name{};
  };
  // Raises the download and runs what the window posted, with the user at any save dialog.
  auto download = [&](Program& p, bool save) {
    SaveDialogUser user(save);
    runtime().download_starting({.uri = file.c_str(), .result_file_path = suggested.c_str()});
    Seen seen{.raised = take()};
    p.pump();
    user.finish();
    seen.after = take();
    seen.dialog = user.shown;
    seen.title = user.title;
    seen.name = user.name;
    return seen;
  };
  const Calls refused{"DownloadStarting.put_Handled 1", "DownloadStarting.put_Cancel 1"};
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    // Not started by the user: no navigation brought it.
    take();
    Seen seen = download(p, false);
    EXPECT_EQ(seen.raised, refused);
    EXPECT_FALSE(seen.dialog);

    // Brought by a frame's navigation.
    runtime().frame_navigation_starting({.uri = file.c_str(), .user = true});
    take();
    seen = download(p, false);
    EXPECT_EQ(seen.raised, refused);
    EXPECT_FALSE(seen.dialog);

    // Clicked on the app's page: the dialog, answered once with Save and once with Cancel.
    for (const bool save : {true, false}) {
      runtime().navigation_starting({.uri = file.c_str(), .user = true});
      take();
      seen = download(p, save);
      EXPECT_EQ(seen.raised, (Calls{"DownloadStarting.put_Handled 1", "DownloadStarting.GetDeferral"})) << save;
      ASSERT_TRUE(seen.dialog) << "no save dialog showed";
      EXPECT_EQ(narrow(seen.title), std::string(texts::kSaveTitle));
      EXPECT_EQ(seen.name, L"보고서 3월.pdf");
      const std::string outcome = save ? "DownloadStarting.put_ResultFilePath " + narrow(suggested)
                                       : std::string("DownloadStarting.put_Cancel 1");
      EXPECT_EQ(seen.after, (Calls{outcome, "DownloadStarting.Deferral.Complete"})) << save;
    }
  }), 0);
  std::filesystem::remove_all(folder);
}

// A command the page is still waiting for (a notification the server has not answered) when a
// process of the runtime fails: its answer is dropped, as the document that asked is gone.
Calls reply_after_failure(Program& p, const stand_in::ProcessFailure& failure) {
  const std::wstring source = widen(app());
  runtime().web_message_received(
      source.c_str(), LR"({"id":5,"name":"notify","args_json":"{\"title\":\"새 메시지\",\"body\":\"안녕\"}"})");
  p.pump();
  EXPECT_EQ(p.fp.notifications->waiting.size(), 1u);
  take();
  runtime().process_failed(failure);
  p.pump();
  const Calls calls = take();
  p.fp.notifications->answer();
  p.pump();
  const Calls after = take();
  EXPECT_TRUE(starting(after, "PostWebMessageAsJson").empty()) << "an answer reached the new document";
  return calls;
}

// Each kind as the window handles it today: the page's own process ending or hanging loads the
// app page again; the runtime's browser process ending ends the program with 1; the other
// processes change nothing on screen. Every kind drops the answers the page waits for.
TEST(WebviewWindow, ProcessFailuresAsTheWindowHandlesThemToday) {
  struct Case {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    bool reloaded;
  };
  const Case cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, true},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, true},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED, false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED, false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED, false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED, false},
  };
  for (const auto& c : cases) {
    Program program;
    program.fp.notifications->hold = true;
    EXPECT_EQ(program.run([&](Program& p) {
      const Calls calls = reply_after_failure(p, {.kind = c.kind});
      EXPECT_EQ(has(calls, "Navigate " + app()), c.reloaded) << c.kind;
      EXPECT_TRUE(starting(calls, "Reload").empty()) << c.kind;
      EXPECT_FALSE(p.fp.shell->exit_code) << c.kind;
    }), 0) << c.kind;
  }
  Program program;
  program.fp.notifications->hold = true;
  testing::internal::CaptureStderr();
  const int code = program.run([&](Program& p) {
    reply_after_failure(p, {.kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED});
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("the WebView2 runtime ended"), std::string::npos) << err;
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

// The reload and zoom keys go to the core, which uses them (the runtime is told they are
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

// The window's showing and hiding as it reaches the controller today: the webview is made
// visible once and stays so whatever the window does; focus() moves the keyboard into the page.
TEST(WebviewWindow, HideShowMinimizeAndFocusAsTheControllerSeesThemToday) {
  Program program;
  EXPECT_EQ(program.run([&](Program& p) {
    EXPECT_EQ(starting(take(), "put_IsVisible"), Calls{"put_IsVisible 1"});
    auto& window = p.window();
    ASSERT_TRUE(window.hide());
    EXPECT_FALSE(*window.is_visible());
    ASSERT_TRUE(window.show());
    ASSERT_TRUE(window.minimize());
    p.pump();
    EXPECT_TRUE(*window.is_minimized());
    ASSERT_TRUE(window.unminimize());
    p.pump();
    EXPECT_TRUE(starting(take(), "put_IsVisible").empty());
    ASSERT_TRUE(window.focus());
    EXPECT_EQ(starting(take(), "MoveFocus"), Calls{"MoveFocus " + std::to_string(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)});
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

// The stand-in WebView2 runtime: a WebView2Loader.dll for tests whose environment, controller,
// webview, settings and event arguments record what the window asks of them and whose events a
// test raises. A method the window has no use for answers E_NOTIMPL (from the generated bases);
// QueryInterface answers the versions the test offers and no others.
#include <windows.h>
#include <objbase.h>

#include <WebView2.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stand_in_runtime.h"
#include "webview2_stubs.h"

namespace zelk::stand_in {
namespace {

// Text from the window under test goes into the record as UTF-8. The record is read as one entry
// per line, so a newline becomes the two characters \n and a carriage return is dropped: "a\r\nb"
// turns into a\nb on a single line. A null pointer is written as "(null)", which keeps it apart
// from an empty string.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  // A length of -1 makes the count include the terminator, so one Hangul syllable gives 4 and the
  // string gets 3 bytes. The second call may write all 4: the last is a zero that lands on the
  // string's own terminator. Empty text gives 1 and a failed conversion 0, and both skip the
  // second call.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  std::string escaped;
  for (char c : out) {
    if (c == '\n') escaped += "\\n";
    else if (c != '\r') escaped += c;
  }
  return escaped;
}

// COM hands strings out as memory the caller frees with CoTaskMemFree, so every text getter goes
// through here and not through new. The extra element is for the terminator: "GET" needs 4 wide
// characters. When the allocation fails the result is null.
LPWSTR co_copy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) wcscpy(copy, text.c_str());
  return copy;
}

// Building a std::wstring from a null pointer is undefined, and tests may leave texts out of what
// they raise. Null therefore counts as empty text here, while utf8() still shows it as "(null)" in
// the record.
std::wstring text_or_empty(const wchar_t* text) { return text != nullptr ? text : L""; }

// One owned reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* pointer) : pointer_(pointer) {}  // takes the reference
  Ref(const Ref& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  // The argument is taken by value, so the copy has its own reference before the swap, and the old
  // pointer is released when `other` goes out of scope. Assigning a Ref to itself works for the
  // same reason, and `ref = {}` simply drops the reference.
  Ref& operator=(Ref other) {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~Ref() {
    if (pointer_) pointer_->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

// Creates an object with its starting count of 1 and lets the Ref own that count, so the object
// goes with the last Ref unless somebody else called AddRef on it meanwhile.
template <typename T, typename... Args>
Ref<T> make(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

class State;
State& state();

// The record of calls.
void record(const std::string& line);

// IUnknown for a stand-in object: `Stub` is the newest interface it implements, `iids` every
// version it answers for (the older ones share the newest one's table).
template <typename Stub>
class Object : public Stub {
 public:
  explicit Object(std::vector<IID> iids) : iids_(std::move(iids)) {}
  // Release() deletes through this base, so the destructor has to be virtual for the members of
  // the derived class, such as strings and Refs, to be destroyed too.
  virtual ~Object() = default;
  // The same pointer answers for each offered version, because each newer interface extends the
  // table of the one before it. A version that is left out of `iids_` is refused although the
  // class implements its methods; that is how a test plays an older runtime. A refusal also sets
  // the out pointer to null, as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID& iid : iids_) known = known || IsEqualIID(riid, iid);
    if (!known) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Stub*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because `references_` is gone once the object has deleted
    // itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::vector<IID> iids_;
  ULONG references_ = 1;  // the stand-in is used on one thread, as the runtime's objects are
};

// Picks the first `offered` entries of a list ordered from oldest to newest. With three settings
// versions, 2 gives the first two, 0 gives none (only IUnknown is then answered), and any number
// from 3 up gives them all.
std::vector<IID> versions(std::initializer_list<const IID*> all, int offered) {
  std::vector<IID> out;
  int n = 0;
  for (const IID* iid : all)
    if (++n <= offered) out.push_back(*iid);
  return out;
}

// The handlers added for each event, by the event's name.
class Events {
 public:
  HRESULT add(const char* name, IUnknown* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    // The caller keeps its own reference, so one more is taken here and handed to the Ref in the
    // list. Tokens count up from 1 across all events of this object, so no two handlers in it
    // share one.
    handler->AddRef();
    token->value = ++next_;
    handlers_[name].emplace_back(token->value, Ref<IUnknown>(handler));
    record(std::string("add_") + name);
    return S_OK;
  }
  HRESULT remove(const char* name, EventRegistrationToken token) {
    auto& list = handlers_[name];
    // Erasing the entry releases the handler. A token that is not in the list for this name
    // removes nothing, yet the call is still recorded and answers S_OK.
    std::erase_if(list, [&](const auto& entry) { return entry.first == token.value; });
    record(std::string("remove_") + name);
    return S_OK;
  }
  int count(const std::string& name) const {
    // Uses find() because operator[] would add an empty list for each name asked about, and cannot
    // be called from a const method.
    const auto found = handlers_.find(name);
    return found == handlers_.end() ? 0 : static_cast<int>(found->second.size());
  }
  // `Handler` must be the interface that was registered under `name`: the list holds plain
  // IUnknown pointers and the cast back is unchecked. ZELK_EVENT fixes which type belongs to which
  // name.
  template <typename Handler>
  void raise(const char* name, const std::function<void(Handler*)>& invoke) {
    // The copy holds its own references, so a handler removed during the round stays alive, and is
    // still called if its turn has not come. One added during the round is first called at the
    // next raise.
    const auto list = handlers_[name];  // a handler may remove itself
    for (const auto& entry : list) invoke(static_cast<Handler*>(entry.second.get()));
  }
  void clear() { handlers_.clear(); }

 private:
  std::map<std::string, std::vector<std::pair<INT64, Ref<IUnknown>>>> handlers_;
  INT64 next_ = 0;
};

// Writes the add_ and remove_ pair for one event. `Events` is the member that holds the handlers,
// and the name turned into text is both their key and the record's wording: adding a
// NavigationStarting handler records "add_NavigationStarting".
#define ZELK_EVENT(Name, Handler, Events)                                                  \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return Events.add(#Name, handler, token);                                              \
  }                                                                                        \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return Events.remove(#Name, token); }

// Writes getter and setter of a BOOL property over a member called Name_, which the class must
// declare with its starting value. Only the setter is recorded, as 0 or 1:
// put_IsScriptEnabled(FALSE) gives "Settings.put_IsScriptEnabled 0". A test can thus tell a
// setting that was written from one left at its default.
#define ZELK_FLAG(Prefix, Name)                                                             \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                             \
    if (value == nullptr) return E_POINTER;                                                \
    *value = Name##_;                                                                      \
    return S_OK;                                                                           \
  }                                                                                        \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                              \
    Name##_ = value;                                                                       \
    record(std::string(Prefix ".put_" #Name " ") + (value ? "1" : "0"));                   \
    return S_OK;                                                                           \
  }

// `Value` is an expression evaluated at each call, not a value fixed at construction, so a getter
// over a member such as `cancel_` shows what a setter stored before.
#define ZELK_GET(Name, Type, Value)                                     \
  HRESULT STDMETHODCALLTYPE get_##Name(Type* out) override {            \
    if (out == nullptr) return E_POINTER;                               \
    *out = Value;                                                       \
    return S_OK;                                                        \
  }

// Each call makes a new copy that belongs to the caller, so a text stays valid after the event
// arguments it came from are gone.
#define ZELK_GET_TEXT(Name, Value)                                      \
  HRESULT STDMETHODCALLTYPE get_##Name(LPWSTR* out) override {          \
    if (out == nullptr) return E_POINTER;                               \
    *out = co_copy(Value);                                              \
    return S_OK;                                                        \
  }

// Records when a handler takes a deferral and when it completes it, under the event's name:
// "NewWindowRequested.GetDeferral", later "NewWindowRequested.Deferral.Complete". Nothing here
// waits for Complete(); raising the event returns as soon as the handlers have returned, and a
// test reads the order from the record.
class Deferral final : public Object<NotImplemented_ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::string event) : Object({IID_ICoreWebView2Deferral}), event_(std::move(event)) {
    record(event_ + ".GetDeferral");
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    record(event_ + ".Deferral.Complete");
    return S_OK;
  }

 private:
  std::string event_;
};

// The new object's first reference goes straight to the caller, so no AddRef is needed.
HRESULT give_deferral(const std::string& event, ICoreWebView2Deferral** out) {
  if (out == nullptr) return E_POINTER;
  *out = new Deferral(event);
  return S_OK;
}

// The webview has one Settings object for its whole life, so what is written through one pointer
// is read back through another. `offered` limits which versions QueryInterface grants: with 1, the
// user agent and the browser accelerator keys, which belong to later versions, are out of a
// caller's reach.
class Settings final : public Object<NotImplemented_ICoreWebView2Settings3> {
 public:
  explicit Settings(int offered)
      : Object(versions({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3}, offered)) {}
  ZELK_FLAG("Settings", IsScriptEnabled)
  ZELK_FLAG("Settings", IsWebMessageEnabled)
  ZELK_FLAG("Settings", AreDefaultScriptDialogsEnabled)
  ZELK_FLAG("Settings", IsStatusBarEnabled)
  ZELK_FLAG("Settings", AreDevToolsEnabled)
  ZELK_FLAG("Settings", AreDefaultContextMenusEnabled)
  ZELK_FLAG("Settings", AreHostObjectsAllowed)
  ZELK_FLAG("Settings", IsZoomControlEnabled)
  ZELK_FLAG("Settings", IsBuiltInErrorPageEnabled)
  ZELK_FLAG("Settings", AreBrowserAcceleratorKeysEnabled)
  ZELK_GET_TEXT(UserAgent, user_agent_)
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
    // A null agent is kept as empty text but recorded as "(null)", so the record shows what was
    // really passed.
    user_agent_ = text_or_empty(agent);
    record("Settings.put_UserAgent " + utf8(agent));
    return S_OK;
  }

 private:
  // The runtime's defaults.
  BOOL IsScriptEnabled_ = TRUE, IsWebMessageEnabled_ = TRUE, AreDefaultScriptDialogsEnabled_ = TRUE,
       IsStatusBarEnabled_ = TRUE, AreDevToolsEnabled_ = TRUE, AreDefaultContextMenusEnabled_ = TRUE,
       AreHostObjectsAllowed_ = TRUE, IsZoomControlEnabled_ = TRUE, IsBuiltInErrorPageEnabled_ = TRUE,
       AreBrowserAcceleratorKeysEnabled_ = TRUE;
  std::wstring user_agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             L"Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0";
};

// Request headers that know a single name, Referer, compared without regard to case as HTTP header
// names are. With a null referrer the header counts as absent: GetHeader answers "not found" with
// a null value, and Contains answers S_OK with FALSE.
class Headers final : public Object<NotImplemented_ICoreWebView2HttpRequestHeaders> {
 public:
  explicit Headers(const wchar_t* referrer) : Object({IID_ICoreWebView2HttpRequestHeaders}), referrer_(referrer) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (value == nullptr) return E_POINTER;
    if (name == nullptr || _wcsicmp(name, L"Referer") != 0 || referrer_ == nullptr) {
      *value = nullptr;
      return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    *value = co_copy(referrer_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    if (contains == nullptr) return E_POINTER;
    *contains = name != nullptr && _wcsicmp(name, L"Referer") == 0 && referrer_ != nullptr;
    return S_OK;
  }

 private:
  const wchar_t* referrer_;  // the test's, alive while the event is raised
};

// Serves top-level and frame navigations alike; the event name passed in keeps them apart in the
// record, as in "FrameNavigationStarting.put_Cancel 1". The State that raises the event reads
// cancelled() after the handlers have returned.
class NavigationStartingArgs final : public Object<NotImplemented_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::string event, const Navigation& navigation, UINT64 id)
      : Object({IID_ICoreWebView2NavigationStartingEventArgs}), event_(std::move(event)), navigation_(navigation), id_(id) {}
  ZELK_GET_TEXT(Uri, text_or_empty(navigation_.uri))
  ZELK_GET(IsUserInitiated, BOOL, navigation_.user)
  ZELK_GET(IsRedirected, BOOL, navigation_.redirected)
  ZELK_GET(NavigationId, UINT64, id_)
  ZELK_GET(Cancel, BOOL, cancel_)
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
    // Each call gives a fresh Headers object, owned by the caller, over the same referrer pointer.
    if (headers == nullptr) return E_POINTER;
    *headers = new Headers(navigation_.referrer);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    record(event_ + ".put_Cancel " + (cancel ? "1" : "0"));
    return S_OK;
  }
  bool cancelled() const { return cancel_ != FALSE; }

 private:
  std::string event_;
  Navigation navigation_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

class NavigationCompletedArgs final : public Object<NotImplemented_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : Object({IID_ICoreWebView2NavigationCompletedEventArgs}), success_(success), status_(status), id_(id) {}
  ZELK_GET(IsSuccess, BOOL, success_)
  ZELK_GET(WebErrorStatus, COREWEBVIEW2_WEB_ERROR_STATUS, status_)
  ZELK_GET(NavigationId, UINT64, id_)

 private:
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
};

// `Handled` starts as FALSE and changes only through its recorded setter. put_NewWindow notes
// merely whether a webview was given: it takes no reference and opens nothing.
class NewWindowArgs final : public Object<NotImplemented_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(const wchar_t* uri, bool user)
      : Object({IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(text_or_empty(uri)), user_(user) {}
  ZELK_GET_TEXT(Uri, uri_)
  ZELK_GET(IsUserInitiated, BOOL, user_)
  ZELK_FLAG("NewWindowRequested", Handled)
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    record(std::string("NewWindowRequested.put_NewWindow ") + (window != nullptr ? "webview" : "none"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return give_deferral("NewWindowRequested", deferral);
  }

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL Handled_ = FALSE;
};

// The three versions differ in what they let a handler do: `Handled` comes with the second and
// `SavesInProfile` with the third. A window that meets fewer versions can still set the state
// through the first.
class PermissionArgs final : public Object<NotImplemented_ICoreWebView2PermissionRequestedEventArgs3> {
 public:
  PermissionArgs(const wchar_t* uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user, int offered)
      : Object(versions({&IID_ICoreWebView2PermissionRequestedEventArgs, &IID_ICoreWebView2PermissionRequestedEventArgs2,
                         &IID_ICoreWebView2PermissionRequestedEventArgs3},
                        offered)),
        uri_(text_or_empty(uri)), kind_(kind), user_(user) {}
  ZELK_GET_TEXT(Uri, uri_)
  ZELK_GET(PermissionKind, COREWEBVIEW2_PERMISSION_KIND, kind_)
  ZELK_GET(IsUserInitiated, BOOL, user_)
  ZELK_GET(State, COREWEBVIEW2_PERMISSION_STATE, state_)
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    // The record holds the enum's number, so COREWEBVIEW2_PERMISSION_STATE_ALLOW appears as
    // "PermissionRequested.put_State 1". A handler that never decides leaves the state at its
    // default and no such line.
    state_ = value;
    record("PermissionRequested.put_State " + std::to_string(static_cast<int>(value)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return give_deferral("PermissionRequested", deferral);
  }
  ZELK_FLAG("PermissionRequested", Handled)
  ZELK_FLAG("PermissionRequested", SavesInProfile)

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  BOOL user_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL Handled_ = FALSE;
  BOOL SavesInProfile_ = TRUE;  // the runtime's default
};

// A download that never moves: it stays in progress with 0 bytes received, whatever its total. The
// texts are copied from the test's Download, so a handler may keep the operation after the event.
class DownloadOperation final : public Object<NotImplemented_ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(const Download& download)
      : Object({IID_ICoreWebView2DownloadOperation}), uri_(text_or_empty(download.uri)),
        mime_(text_or_empty(download.mime_type)), disposition_(text_or_empty(download.content_disposition)),
        path_(text_or_empty(download.result_file_path)), total_(download.total_bytes) {}
  ZELK_GET_TEXT(Uri, uri_)
  ZELK_GET_TEXT(MimeType, mime_)
  ZELK_GET_TEXT(ContentDisposition, disposition_)
  ZELK_GET_TEXT(ResultFilePath, path_)
  ZELK_GET(TotalBytesToReceive, INT64, total_)
  ZELK_GET(BytesReceived, INT64, 0)
  ZELK_GET(State, COREWEBVIEW2_DOWNLOAD_STATE, COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)

 private:
  std::wstring uri_, mime_, disposition_, path_;
  INT64 total_;
};

// The operation is created together with the arguments and shared with whoever asks for it.
// Choosing another path through put_ResultFilePath changes only the path of these arguments; the
// operation goes on reporting the one the test gave.
class DownloadArgs final : public Object<NotImplemented_ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit DownloadArgs(const Download& download)
      : Object({IID_ICoreWebView2DownloadStartingEventArgs}), operation_(make<DownloadOperation>(download)),
        path_(text_or_empty(download.result_file_path)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    if (operation == nullptr) return E_POINTER;
    // An out pointer carries a reference the caller will release. Without this AddRef that release
    // would use up the one `operation_` holds, and the operation would be destroyed under these
    // arguments.
    operation_->AddRef();
    *operation = operation_.get();
    return S_OK;
  }
  ZELK_FLAG("DownloadStarting", Cancel)
  ZELK_FLAG("DownloadStarting", Handled)
  ZELK_GET_TEXT(ResultFilePath, path_)
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    path_ = text_or_empty(path);
    record("DownloadStarting.put_ResultFilePath " + utf8(path));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return give_deferral("DownloadStarting", deferral);
  }

 private:
  Ref<DownloadOperation> operation_;
  std::wstring path_;
  BOOL Cancel_ = FALSE, Handled_ = FALSE;
};

// Without `second`, QueryInterface grants only the first version, which tells the kind of failure
// and nothing more; the reason, exit code and description are reached through the second.
class ProcessFailedArgs final : public Object<NotImplemented_ICoreWebView2ProcessFailedEventArgs2> {
 public:
  ProcessFailedArgs(const ProcessFailure& failure, bool second)
      : Object(second ? std::vector<IID>{IID_ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs2}
                      : std::vector<IID>{IID_ICoreWebView2ProcessFailedEventArgs}),
        failure_(failure), description_(text_or_empty(failure.description)) {}
  ZELK_GET(ProcessFailedKind, COREWEBVIEW2_PROCESS_FAILED_KIND, failure_.kind)
  ZELK_GET(Reason, COREWEBVIEW2_PROCESS_FAILED_REASON, failure_.reason)
  ZELK_GET(ExitCode, int, failure_.exit_code)
  ZELK_GET_TEXT(ProcessDescription, description_)

 private:
  ProcessFailure failure_;
  std::wstring description_;
};

// The message can be read only as JSON: the attempt to read it as a string always fails with a
// null result, which is the runtime's answer for a message that is not a string.
class WebMessageArgs final : public Object<NotImplemented_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(const wchar_t* source, const wchar_t* json)
      : Object({IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(text_or_empty(source)), json_(text_or_empty(json)) {}
  ZELK_GET_TEXT(Source, source_)
  ZELK_GET_TEXT(WebMessageAsJson, json_)
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return E_INVALIDARG;  // the relay's messages are objects
  }

 private:
  std::wstring source_, json_;
};

// Key events go to the controller's handlers, not the webview's. `second` decides whether a
// handler can reach IsBrowserAcceleratorKeyEnabled, which starts as TRUE; without it, `Handled` is
// the only way left to claim the key.
class AcceleratorKeyArgs final : public Object<NotImplemented_ICoreWebView2AcceleratorKeyPressedEventArgs2> {
 public:
  AcceleratorKeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, bool second)
      : Object(second ? std::vector<IID>{IID_ICoreWebView2AcceleratorKeyPressedEventArgs,
                                         IID_ICoreWebView2AcceleratorKeyPressedEventArgs2}
                      : std::vector<IID>{IID_ICoreWebView2AcceleratorKeyPressedEventArgs}),
        kind_(kind), key_(key) {}
  ZELK_GET(KeyEventKind, COREWEBVIEW2_KEY_EVENT_KIND, kind_)
  ZELK_GET(VirtualKey, UINT, key_)
  ZELK_GET(KeyEventLParam, INT, 1)
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    if (status == nullptr) return E_POINTER;
    *status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0, FALSE, FALSE, FALSE, FALSE};
    return S_OK;
  }
  ZELK_FLAG("AcceleratorKeyPressed", Handled)
  ZELK_FLAG("AcceleratorKeyPressed", IsBrowserAcceleratorKeyEnabled)

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  BOOL Handled_ = FALSE, IsBrowserAcceleratorKeyEnabled_ = TRUE;
};

class ResourceRequest final : public Object<NotImplemented_ICoreWebView2WebResourceRequest> {
 public:
  explicit ResourceRequest(const wchar_t* uri) : Object({IID_ICoreWebView2WebResourceRequest}), uri_(text_or_empty(uri)) {}
  ZELK_GET_TEXT(Uri, uri_)
  ZELK_GET_TEXT(Method, std::wstring(L"GET"))

 private:
  std::wstring uri_;
};

// What a handler answers a resource request with. The body is kept only so that describe() can
// give its size; the record shows status, reason and headers but none of the content.
class ResourceResponse final : public Object<NotImplemented_ICoreWebView2WebResourceResponse> {
 public:
  ResourceResponse(int status, std::wstring reason, std::wstring headers, std::string body)
      : Object({IID_ICoreWebView2WebResourceResponse}), status_(status), reason_(std::move(reason)),
        headers_(std::move(headers)), body_(std::move(body)) {}
  ZELK_GET(StatusCode, int, status_)
  ZELK_GET_TEXT(ReasonPhrase, reason_)
  // "200 OK Content-Type: text/html; charset=utf-8, 1234 bytes"
  std::string describe() const {
    return std::to_string(status_) + " " + utf8(reason_.c_str()) + " " + utf8(headers_.c_str()) + ", " +
           std::to_string(body_.size()) + " bytes";
  }

 private:
  int status_;
  std::wstring reason_, headers_;
  std::string body_;
};

// put_Response writes the response's description down at once and keeps no reference to it. The
// cast there relies on the response being a ResourceResponse, which holds for those made by
// Environment::CreateWebResourceResponse.
class ResourceRequestedArgs final : public Object<NotImplemented_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(const wchar_t* uri)
      : Object({IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(make<ResourceRequest>(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (request == nullptr) return E_POINTER;
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // Only the stand-in environment's own responses can reach here.
    record("WebResourceRequested.put_Response " +
           (response != nullptr ? static_cast<ResourceResponse*>(response)->describe() : std::string("none")));
    return S_OK;
  }
  ZELK_GET(ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)

 private:
  Ref<ResourceRequest> request_;
};

// Where posted completions run: a message-only window of the thread that asked.
constexpr UINT kCompletion = WM_APP + 1;

// The receiving end of post(): `lparam` is a heap-allocated task this procedure now owns. It runs
// once, when the thread's message loop dispatches the message, and is then deleted. Other messages
// go to the default procedure.
LRESULT CALLBACK completion_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kCompletion) {
    auto* task = reinterpret_cast<std::function<void()>*>(lparam);
    (*task)();
    delete task;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Puts a completion off until messages are next dispatched, so a handler is never called from
// inside the method it was passed to. The window is made on the first call and belongs to that
// thread; later tasks run there too, in the order posted. A test must therefore pump messages
// before it can expect a result.
void post(std::function<void()> task) {
  static HWND window = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = completion_procedure;
    // The class is registered under this DLL's own module and not the test program's, because the
    // window procedure lives here.
    window_class.hInstance = GetModuleHandleW(L"WebView2Loader.dll");
    window_class.lpszClassName = L"ZelkStandInRuntime";
    RegisterClassW(&window_class);
    return CreateWindowExW(0, L"ZelkStandInRuntime", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
  }();
  // Ownership of the copied task passes to the message; completion_procedure deletes it.
  PostMessageW(window, kCompletion, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(task))));
}

// Records what the window asks and carries out almost none of it: no script runs and no page
// loads. Events come only when State raises them on `events_`, which is public for that reason. It
// offers either all four versions or the first alone.
class Webview final : public Object<NotImplemented_ICoreWebView2_4> {
 public:
  explicit Webview(const Offered& offered)
      : Object(offered.webview4 ? std::vector<IID>{IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                                                   IID_ICoreWebView2_4}
                                : std::vector<IID>{IID_ICoreWebView2}),
        settings_(make<Settings>(offered.settings)) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (settings == nullptr) return E_POINTER;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  ZELK_GET_TEXT(Source, source_)
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // Only the address changes here. No navigation event follows by itself; the test raises the
    // starting and completed events when it wants them.
    record("Navigate " + utf8(uri));
    source_ = text_or_empty(uri);  // as if it came at once
    return S_OK;
  }
  ZELK_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, events_)
  ZELK_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, events_)
  ZELK_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, events_)
  ZELK_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler, events_)
  ZELK_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, events_)
  ZELK_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, events_)
  ZELK_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, events_)
  ZELK_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler, events_)
  ZELK_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, events_)
  ZELK_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, events_)
  ZELK_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, events_)
  ZELK_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, events_)
  ZELK_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, events_)
  ZELK_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler, events_)
  ZELK_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, events_)
  ZELK_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler, events_)
  ZELK_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler, events_)
  ZELK_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, events_)
  ZELK_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, events_)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record("AddScriptToExecuteOnDocumentCreated " + utf8(script));
    // Script identifiers count up from "1". The number is taken at the call, so two scripts added
    // in a row get "1" and "2" even though both handlers hear of it later.
    const std::wstring id = std::to_wstring(++scripts_);
    if (handler != nullptr) {
      // The caller may release its handler as soon as this method returns, before the posted task
      // runs. The extra reference keeps the handler alive until then, and the Release after Invoke
      // gives it back. The other posted completions do the same.
      handler->AddRef();
      post([handler, id] {
        handler->Invoke(S_OK, id.c_str());
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    // The script is only written down. Its handler always gets the JSON text null, so code that
    // depends on a script's real result cannot be tried through this.
    record("ExecuteScript " + utf8(script));
    if (handler != nullptr) {
      handler->AddRef();
      post([handler] {
        handler->Invoke(S_OK, L"null");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record("Reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    record("Stop");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record("PostWebMessageAsJson " + utf8(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    record("PostWebMessageAsString " + utf8(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                                                       ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
    // Method and parameters share one line, parted by a space, and the handler always gets an
    // empty JSON object as a success.
    record("CallDevToolsProtocolMethod " + utf8(method) + " " + utf8(parameters));
    if (handler != nullptr) {
      handler->AddRef();
      post([handler] {
        handler->Invoke(S_OK, L"{}");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    record("OpenDevToolsWindow");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    // The filter is recorded but not applied: State::web_resource_requested raises its event for
    // any address, whether or not a filter covers it.
    record("AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(static_cast<int>(context)));
    return S_OK;
  }
  ZELK_GET(BrowserProcessId, UINT32, 4242)

  Events events_;
  std::wstring source_;

 private:
  Ref<Settings> settings_;
  int scripts_ = 0;
};

// Holds the view's place, visibility, zoom and background, and the one Webview that belongs to it.
// Close() is only recorded: handlers, webview and values stay as they were, so a test can still
// look at them afterwards. The background colour needs the second version of the interface, which
// `second` grants.
class Controller final : public Object<NotImplemented_ICoreWebView2Controller2> {
 public:
  Controller(HWND parent, bool second, Webview* webview);
  ZELK_GET(IsVisible, BOOL, visible_)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    visible_ = visible;
    record(std::string("put_IsVisible ") + (visible ? "1" : "0"));
    return S_OK;
  }
  ZELK_GET(Bounds, RECT, bounds_)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    // The longest line fits: 11 characters of name and space, four numbers of up to 11 characters
    // ("-2147483648"), 3 commas and the terminator make 59 of the 64.
    char text[64];
    std::snprintf(text, sizeof text, "put_Bounds %ld,%ld,%ld,%ld", bounds.left, bounds.top, bounds.right, bounds.bottom);
    record(text);
    return S_OK;
  }
  ZELK_GET(ZoomFactor, double, zoom_)
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    // The value is stored before the event, so a handler that reads get_ZoomFactor during the echo
    // sees the new zoom. %g keeps the record short: 1.0 is written as "1" and 1.25 as "1.25".
    zoom_ = zoom;
    char text[48];
    std::snprintf(text, sizeof text, "put_ZoomFactor %g", zoom);
    record(text);
    // The echo runs inside this call, before it returns. A handler that answers by setting the
    // zoom again raises the event again, nested in the first, so a window has to recognise its own
    // change to stop.
    if (echo_)
      events_.raise<ICoreWebView2ZoomFactorChangedEventHandler>(
          "ZoomFactorChanged", [&](auto* handler) { handler->Invoke(this, nullptr); });
    return S_OK;
  }
  ZELK_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler, events_)
  ZELK_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler, events_)
  ZELK_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler, events_)
  ZELK_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler, events_)
  ZELK_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler, events_)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record("MoveFocus " + std::to_string(static_cast<int>(reason)));
    return S_OK;
  }
  ZELK_GET(ParentWindow, HWND, parent_)
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    parent_ = parent;
    record("put_ParentWindow");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record("NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record("Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override;
  ZELK_GET(DefaultBackgroundColor, COREWEBVIEW2_COLOR, background_)
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    background_ = colour;
    // Alpha comes first in the line, then red, green and blue; an opaque red is "255,255,0,0".
    char text[64];
    std::snprintf(text, sizeof text, "put_DefaultBackgroundColor %u,%u,%u,%u", colour.A, colour.R, colour.G, colour.B);
    record(text);
    return S_OK;
  }

  Events events_;
  double zoom_ = 1.0;
  bool echo_ = false;  // put_ZoomFactor raises ZoomFactorChanged

 private:
  HWND parent_;
  Ref<Webview> webview_;
  BOOL visible_ = TRUE;  // the runtime's default
  RECT bounds_{};
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

Controller::Controller(HWND parent, bool second, Webview* webview)
    : Object(second ? std::vector<IID>{IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}
                    : std::vector<IID>{IID_ICoreWebView2Controller}),
      parent_(parent), webview_(webview) {
  // The Ref took the pointer over without counting it, while State keeps its own Ref to the same
  // webview. This adds the reference the controller's Ref will release.
  webview->AddRef();
}

HRESULT STDMETHODCALLTYPE Controller::get_CoreWebView2(ICoreWebView2** webview) {
  if (webview == nullptr) return E_POINTER;
  webview_->AddRef();
  *webview = webview_.get();
  return S_OK;
}

class Environment final : public Object<NotImplemented_ICoreWebView2Environment> {
 public:
  Environment() : Object({IID_ICoreWebView2Environment}) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    std::string body;
    // Reads the stream from its current position to its end, in pieces of up to 4096 bytes: a body
    // of 10000 arrives as 4096, 4096 and 1808, and the next read gives 0 and ends the loop. A null
    // stream is a response without a body.
    if (content != nullptr) {
      char buffer[4096];
      ULONG read = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) body.append(buffer, read);
    }
    *response = new ResourceResponse(status, text_or_empty(reason), text_or_empty(headers), std::move(body));
    return S_OK;
  }
  ZELK_GET_TEXT(BrowserVersionString, std::wstring(L"131.0.2903.70"))
};

// The one runtime behind both the loader's functions and the test's controls. Creating an
// environment and then a controller through posted completions fills `webview_` and `controller_`;
// from then on the test raises events on them and reads the recorded lines with take(). Until both
// steps are done, or after reset(), raising an event does nothing.
class State final : public Runtime {
 public:
  void reset(const Setup& setup) override {
    setup_ = setup;
    // The version text is copied because the test's pointer need not outlive this call; the
    // pointer in `setup_` is then cleared so nobody reads it later. A null version stands for a
    // machine without a runtime, and browser_version() then reports "file not found".
    browser_version_ = setup.browser_version != nullptr ? std::optional<std::wstring>(setup.browser_version) : std::nullopt;
    setup_.browser_version = nullptr;
    // Only this side's references are dropped. Objects the window still holds live on until it
    // releases them, but events raised from now on no longer reach their handlers. Navigation
    // numbers are not reset and go on counting.
    webview_ = {};
    controller_ = {};
    pending_source_.reset();
    lines_.clear();
    taken_.clear();
  }
  const char* take() override {
    // Hands out the lines since the last take() and empties the record, so each line is seen once.
    // The text lives in `taken_`: the returned pointer is good until the next take() or reset(),
    // and a caller that needs it longer must copy it.
    taken_.clear();
    for (const auto& line : lines_) taken_ += line + "\n";
    lines_.clear();
    return taken_.c_str();
  }
  int handlers(const char* event) override {
    const std::string name = event != nullptr ? event : "";
    // The caller need not know which of the two objects carries an event, so both are asked and
    // the counts added. A null or unknown name gives 0, as does any name before creation.
    return (webview_ ? webview_->events_.count(name) : 0) + (controller_ ? controller_->events_.count(name) : 0);
  }
  bool webview_ready() override { return static_cast<bool>(controller_) && static_cast<bool>(webview_); }
  void set_source(const wchar_t* uri) override {
    if (webview_) webview_->source_ = text_or_empty(uri);
  }
  double zoom_factor() override { return controller_ ? controller_->zoom_ : 1.0; }

  void navigation_starting(const Navigation& navigation) override { starting("NavigationStarting", navigation); }
  void frame_navigation_starting(const Navigation& navigation) override { starting("FrameNavigationStarting", navigation); }
  void navigation_completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) override {
    if (!webview_) return;
    // The document that came is the one on screen, before the event says so.
    if (success && pending_source_) webview_->source_ = *pending_source_;
    // A failed navigation forgets the waiting address without using it, so the source stays that
    // of the page before. The event carries the number given at the last start, whether that was a
    // top document or a frame.
    pending_source_.reset();
    auto args = make<NavigationCompletedArgs>(success, status, navigation_id_);
    webview_->events_.raise<ICoreWebView2NavigationCompletedEventHandler>(
        "NavigationCompleted", [&](auto* handler) { handler->Invoke(webview_.get(), args.get()); });
  }
  void new_window_requested(const wchar_t* uri, bool user) override {
    if (!webview_) return;
    // The local Ref ends with this method. A handler that took a deferral and wants to answer
    // later must hold its own reference to the arguments, or they are destroyed when the raise
    // returns. The other raising methods work the same way.
    auto args = make<NewWindowArgs>(uri, user);
    webview_->events_.raise<ICoreWebView2NewWindowRequestedEventHandler>(
        "NewWindowRequested", [&](auto* handler) { handler->Invoke(webview_.get(), args.get()); });
  }
  void permission_requested(const wchar_t* uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user) override {
    if (!webview_) return;
    auto args = make<PermissionArgs>(uri, kind, user, setup_.offered.permission_args);
    webview_->events_.raise<ICoreWebView2PermissionRequestedEventHandler>(
        "PermissionRequested", [&](auto* handler) { handler->Invoke(webview_.get(), args.get()); });
  }
  void download_starting(const Download& download) override {
    if (!webview_) return;
    auto args = make<DownloadArgs>(download);
    webview_->events_.raise<ICoreWebView2DownloadStartingEventHandler>(
        "DownloadStarting", [&](auto* handler) { handler->Invoke(webview_.get(), args.get()); });
  }
  void process_failed(const ProcessFailure& failure) override {
    if (!webview_) return;
    auto args = make<ProcessFailedArgs>(failure, setup_.offered.process_failed_args2);
    webview_->events_.raise<ICoreWebView2ProcessFailedEventHandler>(
        "ProcessFailed", [&](auto* handler) { handler->Invoke(webview_.get(), args.get()); });
  }
  void web_message_received(const wchar_t* source, const wchar_t* json) override {
    if (!webview_) return;
    auto args = make<WebMessageArgs>(source, json);
    webview_->events_.raise<ICoreWebView2WebMessageReceivedEventHandler>(
        "WebMessageReceived", [&](auto* handler) { handler->Invoke(webview_.get(), args.get()); });
  }
  void accelerator_key_pressed(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key) override {
    if (!controller_) return;
    // What a handler does with the key shows only in the record, as
    // "AcceleratorKeyPressed.put_Handled 1"; this method reports nothing back.
    auto args = make<AcceleratorKeyArgs>(kind, virtual_key, setup_.offered.accelerator_args2);
    controller_->events_.raise<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        "AcceleratorKeyPressed", [&](auto* handler) { handler->Invoke(controller_.get(), args.get()); });
  }
  void zoom_factor_changed(double factor) override {
    if (!controller_) return;
    // Acts as a zoom made by the user: the value changes and the event follows, with no
    // "put_ZoomFactor" line and regardless of the echo setting.
    controller_->zoom_ = factor;
    controller_->events_.raise<ICoreWebView2ZoomFactorChangedEventHandler>(
        "ZoomFactorChanged", [&](auto* handler) { handler->Invoke(controller_.get(), nullptr); });
  }
  void web_resource_requested(const wchar_t* uri) override {
    if (!webview_) return;
    auto args = make<ResourceRequestedArgs>(uri);
    webview_->events_.raise<ICoreWebView2WebResourceRequestedEventHandler>(
        "WebResourceRequested", [&](auto* handler) { handler->Invoke(webview_.get(), args.get()); });
  }

  // The loader's and the environment's side.
  HRESULT browser_version(LPWSTR* version) {
    // The out pointer is cleared before the version is looked up, so a caller that frees the text
    // without checking the result frees null.
    if (version == nullptr) return E_POINTER;
    *version = nullptr;
    if (!browser_version_) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    *version = co_copy(*browser_version_);
    return S_OK;
  }
  HRESULT create_environment(PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (done == nullptr) return E_POINTER;
    record("CreateCoreWebView2EnvironmentWithOptions " + utf8(user_data_folder));
    record_options(options);
    done->AddRef();
    // The outcome is fixed when the request is made, so a later fail_creation() changes only later
    // requests. Even a chosen failure returns S_OK here; it reaches the window through its
    // handler, with a null environment.
    const HRESULT result = setup_.environment_result;
    post([done, result] {
      // The environment lives just for the length of the callback unless the handler takes a
      // reference of its own, which it must do to create a controller later.
      Ref<Environment> environment = SUCCEEDED(result) ? make<Environment>() : Ref<Environment>();
      done->Invoke(result, environment.get());
      done->Release();
    });
    return S_OK;
  }
  HRESULT create_controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
    if (done == nullptr) return E_POINTER;
    // Whether the parent is a real window is checked at the moment of the call, not when the
    // completion runs.
    record(std::string("CreateCoreWebView2Controller ") + (IsWindow(parent) ? "window" : "no window"));
    done->AddRef();
    const HRESULT result = setup_.controller_result;
    post([this, done, parent, result] {
      // Webview and controller appear only when this task runs, so webview_ready() stays false
      // until messages have been dispatched. Both are stored before the handler is told, which
      // lets it subscribe to events right away. The webview comes first because the controller
      // takes it. After a failure nothing is created and the handler gets null.
      if (SUCCEEDED(result)) {
        webview_ = make<Webview>(setup_.offered);
        controller_ = make<Controller>(parent, setup_.offered.controller2, webview_.get());
        controller_->echo_ = setup_.zoom_echo;
      }
      done->Invoke(result, SUCCEEDED(result) ? controller_.get() : nullptr);
      done->Release();
    });
    return S_OK;
  }

  // Sets the outcomes for creations asked for from now on without touching objects that exist.
  // Passing S_OK for both makes creation succeed again.
  void fail_creation(HRESULT environment, HRESULT controller) override {
    setup_.environment_result = environment;
    setup_.controller_result = controller;
  }

  void add(std::string line) { lines_.push_back(std::move(line)); }

 private:
  void starting(const char* event, const Navigation& navigation) {
    if (!webview_) return;
    // Top documents and frames draw their numbers from one counter. Handlers run inside the raise,
    // so whether one of them cancelled is known right after it. A cancelled or frame navigation
    // leaves `pending_source_` as it was.
    auto args = make<NavigationStartingArgs>(event, navigation, ++navigation_id_);
    webview_->events_.raise<ICoreWebView2NavigationStartingEventHandler>(
        event, [&](auto* handler) { handler->Invoke(webview_.get(), args.get()); });
    // A top document that goes ahead is on screen once its navigation completes.
    if (std::string(event) == "NavigationStarting" && !args->cancelled()) pending_source_ = text_or_empty(navigation.uri);
  }

  // "EnvironmentOptions arguments ...", "EnvironmentOptions scheme zelk secure authority".
  static void record_options(ICoreWebView2EnvironmentOptions* options) {
    // Writes down the options the window passed, at the time of the request. The wording without
    // options differs from that for empty arguments, so a test can tell the two apart.
    if (options == nullptr) return record("EnvironmentOptions none");
    LPWSTR arguments = nullptr;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments))) {
      record("EnvironmentOptions arguments " + utf8(arguments != nullptr ? arguments : L""));
      CoTaskMemFree(arguments);
    }
    ICoreWebView2EnvironmentOptions4* schemes = nullptr;
    // Custom schemes exist only from this version of the options on. Options that do not answer
    // for it leave just the arguments line in the record.
    if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, reinterpret_cast<void**>(&schemes))) ||
        schemes == nullptr)
      return;
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    // The array and each registration in it are handed over to the caller, so every entry is
    // released inside the loop and the array itself freed after it.
    if (SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &list))) {
      for (UINT32 i = 0; i < count; ++i) {
        LPWSTR name = nullptr;
        BOOL secure = FALSE, authority = FALSE;
        list[i]->get_SchemeName(&name);
        list[i]->get_TreatAsSecure(&secure);
        list[i]->get_HasAuthorityComponent(&authority);
        record("EnvironmentOptions scheme " + utf8(name) + (secure ? " secure" : "") + (authority ? " authority" : ""));
        CoTaskMemFree(name);
        list[i]->Release();
      }
      CoTaskMemFree(list);
    }
    schemes->Release();
  }

  Setup setup_;
  // Until the first reset() a runtime counts as installed, with the same version the environment
  // reports.
  std::optional<std::wstring> browser_version_ = std::wstring(L"131.0.2903.70");
  Ref<Webview> webview_;
  Ref<Controller> controller_;
  UINT64 navigation_id_ = 0;
  // The address of a top navigation that was allowed to start and has not completed yet. It
  // becomes the webview's source only when the navigation succeeds.
  std::optional<std::wstring> pending_source_;
  std::vector<std::string> lines_;
  std::string taken_;
};

State& state() {
  static State* the_state = new State;  // never destroyed: the window may release objects at exit
  return *the_state;
}

void record(const std::string& line) { state().add(line); }

// Defined down here because it needs the complete State, which in turn creates Environment
// objects.
HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  return state().create_controller(parent, handler);
}

}  // namespace
}  // namespace zelk::stand_in

extern "C" {

// Has the name and signature of the real loader's function, so the window's code calls it
// unchanged. The unnamed first parameter, the folder of a fixed runtime, is ignored; the answer
// depends only on the test's setup.
HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  return zelk::stand_in::state().browser_version(version);
}

// The browser folder is ignored here too. The user data folder and the options are recorded, and
// the result comes through `done` once messages are dispatched.
HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  return zelk::stand_in::state().create_environment(user_data_folder, options, done);
}

// The test's way in: the same State the loader functions use, so what is set here shapes what the
// window meets. The object belongs to this DLL, and the caller must not delete it.
zelk::stand_in::Runtime* ZelkStandInRuntime() { return &zelk::stand_in::state(); }

}  // extern "C"

// Downloads on WebView2: the core's decision, then the save dialog under a deferral.
#include "platform/win32/downloads.h"

#include <commdlg.h>

#include <algorithm>
#include <utility>

#include "platform/win32/co_text.h"
#include "platform/win32/com_callback.h"

namespace zelk::platform::win32 {

Downloads::Downloads(platform::Shell& shell, Handler handler, std::function<HWND()> parent)
    : shell_(shell), handler_(std::move(handler)), parent_(std::move(parent)), self_(std::make_shared<Downloads*>(this)) {}

Downloads::~Downloads() { *self_ = nullptr; }

void Downloads::started(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  CoText uri, path;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return;
  operation->get_Uri(&uri.text);
  args->get_ResultFilePath(&path.text);
  platform::DownloadRequest request;
  request.url = uri.utf8();
  if (path.text != nullptr) request.suggested_name = narrow(std::filesystem::path(path.text).filename().wstring());
  // Neither the event nor the operation says whether the user started it (a navigation of the
  // same address earlier is no proof: frames, `download` links and blobs have none of their own).
  request.user_gesture = std::nullopt;
  args->put_Handled(TRUE);  // no download bar of the runtime's
  const auto decision = handler_ ? handler_(request) : platform::DownloadDecision{};
  if (!decision.allowed) {
    args->put_Cancel(TRUE);
    return;
  }
  // The dialog is modal: it waits for the user outside the runtime's event, which a deferral
  // holds open meanwhile.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
    args->put_Cancel(TRUE);
    return;
  }
  args->AddRef();
  auto held = ComPtr<ICoreWebView2DownloadStartingEventArgs>::adopt(args);
  const std::filesystem::path folder =
      path.text != nullptr ? std::filesystem::path(path.text).parent_path() : std::filesystem::path();
  std::weak_ptr<Downloads*> weak = self_;
  shell_.post_to_main([weak, held, deferral, folder, dialog = decision.dialog] {
    std::optional<std::wstring> chosen;
    if (auto self = weak.lock(); self && *self != nullptr) chosen = (*self)->ask_save_path(dialog, folder);
    if (chosen) held->put_ResultFilePath(chosen->c_str());
    else held->put_Cancel(TRUE);
    deferral->Complete();
  });
}

// The save dialog in the download folder; it asks before a file is replaced.
std::optional<std::wstring> Downloads::ask_save_path(const SaveDialog& dialog, const std::filesystem::path& folder) {
  std::wstring file(32768, L'\0');
  const std::wstring name = widen(dialog.file_name);
  std::copy_n(name.begin(), std::min(name.size(), file.size() - 1), file.begin());
  const std::wstring title = widen(dialog.title), initial = folder.wstring();
  OPENFILENAMEW open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = parent_ ? parent_() : nullptr;
  open.lpstrFile = file.data();
  open.nMaxFile = static_cast<DWORD>(file.size());
  open.lpstrTitle = title.c_str();
  open.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
  open.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&open)) return std::nullopt;
  file.resize(wcslen(file.c_str()));
  return file;
}

}  // namespace zelk::platform::win32

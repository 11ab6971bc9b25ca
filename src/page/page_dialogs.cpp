// The texts of the page's dialogs and when a beforeunload question goes unasked.
#include "src/page/page_dialogs.h"

#include <string>

#include "src/app/texts.h"

namespace zelk {

platform::ScriptDialogAnswer answer_script_dialog(const platform::ScriptDialogRequest& request) {
  using Kind = platform::ScriptDialogKind;
  platform::ScriptDialogAnswer answer{.ask = true,
                                      .title = std::string(texts::kPageDialogTitle),
                                      .message = request.message,
                                      .accept_label = std::string(texts::kPageDialogAccept),
                                      .cancel_label = std::string(texts::kPageDialogCancel)};
  switch (request.kind) {
    case Kind::Alert:
      answer.cancel_label.clear();
      break;
    case Kind::Confirm:
    case Kind::Prompt:
      break;
    case Kind::BeforeUnload:
      // The engine no longer passes the page's own text on; the question is the program's.
      answer.message = std::string(texts::kLeavePageQuestion);
      answer.accept_label = std::string(texts::kLeavePageLeave);
      answer.cancel_label = std::string(texts::kLeavePageStay);
      answer.ask = request.window_visible;
      break;
  }
  return answer;
}

}  // namespace zelk

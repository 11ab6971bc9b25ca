// Every text the program shows its users, in one place. The program speaks Korean only; a
// value inserted into a text is marked where the text is built.
#pragma once

#include <string_view>

namespace zelk::texts {

// The answer to --help: "사용법: {program} [--minimized]" and one line per switch.
inline constexpr std::string_view kUsage = "사용법: ";
inline constexpr std::string_view kUsageMinimized = "창을 띄우지 않고 트레이에서 시작해요";
inline constexpr std::string_view kUsageVersion = "버전을 보여 줘요";
inline constexpr std::string_view kUsageHelp = "이 도움말을 보여 줘요";
inline constexpr std::string_view kUsageSelfCheck = "시작에 필요한 것을 모두 불러올 수 있는지 확인하고 버전을 보여 줘요";

// Start-up failure, followed by ": " and the error.
inline constexpr std::string_view kStartFailure = "ZELK 를 시작하지 못했어요";
// The start failure's box when the webview runtime is missing: what to do, with the address of
// its installer between the two parts.
inline constexpr std::string_view kMissingRuntime = "ZELK를 쓰려면 Microsoft Edge WebView2 런타임이 필요해요.";
inline constexpr std::string_view kMissingRuntimeInstallAfter = " 에서 설치한 뒤 ZELK를 다시 시작해 주세요.";
inline constexpr std::string_view kWebviewRuntimeAddress = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The one-time notice when the window is first closed to the tray.
inline constexpr std::string_view kTrayNoticeTitle = "ZELK는 계속 실행 중이에요";
inline constexpr std::string_view kTrayNoticeBody =
    "새 메시지 알림을 받으려고 트레이에 있어요. 완전히 끄려면 트레이 아이콘 \u203A 종료.";

// The label of a notification's click action, for servers that show it as a button.
inline constexpr std::string_view kNotificationOpenLabel = "열기";

// The tray icon's tooltip, and its menu.
inline constexpr std::string_view kTrayTooltip = "ZELK";
inline constexpr std::string_view kTrayOpen = "ZELK 열기";
// The launch-at-sign-in item names the platform's own sign-in.
inline constexpr std::string_view kTrayAutostartWindows = "Windows 시작 시 실행";
inline constexpr std::string_view kTrayAutostartOther = "로그인 시 실행";
inline constexpr std::string_view kTrayUpdate = "업데이트 확인";
inline constexpr std::string_view kTrayQuit = "종료";

// The tray tooltip with unread notifications: "ZELK · 안 읽은 알림 {count}개".
inline constexpr std::string_view kBadgeTooltipPrefix = "ZELK · 안 읽은 알림 ";
inline constexpr std::string_view kBadgeTooltipSuffix = "개";

// A notification's title when the page gave none.
inline constexpr std::string_view kNotificationFallbackTitle = "ZELK";

// The question asked when the page wants a device and the user decides.
inline constexpr std::string_view kPermissionTitle = "ZELK 권한 요청";
inline constexpr std::string_view kPermissionThisPage = "이 페이지";  // when the page has no host
inline constexpr std::string_view kPermissionMicrophoneAndCamera = "마이크와 카메라를";
inline constexpr std::string_view kPermissionMicrophone = "마이크를";
inline constexpr std::string_view kPermissionCamera = "카메라를";
inline constexpr std::string_view kPermissionDevice = "기기 권한을";
// "{host}에서 {what} 사용하려고 해요. 허용할까요?"
inline constexpr std::string_view kPermissionFrom = "에서 ";
inline constexpr std::string_view kPermissionQuestion = " 사용하려고 해요. 허용할까요?";
inline constexpr std::string_view kPermissionAllow = "허용";
inline constexpr std::string_view kPermissionDeny = "허용 안 함";

// What the voice hotkeys are for, where the desktop lists an application's shortcuts.
inline constexpr std::string_view kPushToTalkShortcut = "눌러서 말하기";
inline constexpr std::string_view kMuteShortcut = "마이크 음소거";

// The update dialogs, all titled "{product} 업데이트".
inline constexpr std::string_view kUpdateTitleSuffix = " 업데이트";
// "지금 최신 버전이에요 (버전 {version})."
inline constexpr std::string_view kUpToDateBefore = "지금 최신 버전이에요 (버전 ";
inline constexpr std::string_view kUpToDateAfter = ").";
// "꼭 필요한 업데이트(버전 {version})가 있어요. 설치하고 다시 시작할게요.", two line feeds, the notes.
inline constexpr std::string_view kRequiredBefore = "꼭 필요한 업데이트(버전 ";
inline constexpr std::string_view kRequiredAfter = ")가 있어요. 설치하고 다시 시작할게요.";
inline constexpr std::string_view kRequiredButton = "설치하기";
// "새 버전 {version}을 받아 두었어요. 지금 다시 시작해서 바꿀까요?", two line feeds, the notes.
inline constexpr std::string_view kRestartBefore = "새 버전 ";
inline constexpr std::string_view kRestartAfter = "을 받아 두었어요. 지금 다시 시작해서 바꿀까요?";
inline constexpr std::string_view kRestartAccept = "지금 다시 시작";
inline constexpr std::string_view kRestartDecline = "나중에";
// "새 버전 {version}이 나왔어요. …": a program installed by a package manager, which updates it.
inline constexpr std::string_view kPackageManagedBefore = "새 버전 ";
inline constexpr std::string_view kPackageManagedAfter =
    "이 나왔어요. 이 ZELK는 패키지 관리자로 설치되어 있어서 스스로 업데이트하지 않아요. "
    "패키지 관리자로 업데이트해 주세요.";
inline constexpr std::string_view kCheckFailed =
    "업데이트를 확인하지 못했어요. 인터넷 연결을 확인하고 잠시 뒤 다시 해 주세요.";
// "새 버전 {version}이 시작되지 않아서 이전 버전으로 되돌렸어요. 지금 버전을 그대로 쓰시면 돼요."
// after an installed update did not start and the previous program was put back.
inline constexpr std::string_view kUpdateUndoneBefore = "새 버전 ";
inline constexpr std::string_view kUpdateUndoneAfter =
    "이 시작되지 않아서 이전 버전으로 되돌렸어요. 지금 버전을 그대로 쓰시면 돼요.";
// Ends release notes that the update dialogs show cut short.
inline constexpr std::string_view kNotesCut = "…";

// The program's page when the app page cannot be shown: a title, one sentence on the cause,
// when the next try comes ("{seconds}초 뒤에 다시 시도해요.") and the button that tries at once.
inline constexpr std::string_view kErrorPageTitle = "ZELK에 연결하지 못했어요";
inline constexpr std::string_view kErrorNoNetwork = "인터넷에 연결되어 있지 않아요.";
inline constexpr std::string_view kErrorUnreachable = "ZELK 서비스에 연결할 수 없어요.";
inline constexpr std::string_view kErrorInsecure = "보안 연결을 확인할 수 없어요.";
inline constexpr std::string_view kErrorServer = "ZELK 서비스가 잠시 응답하지 않아요.";
inline constexpr std::string_view kErrorStopped = "페이지가 여러 번 멈춰서 다시 열지 않았어요.";
inline constexpr std::string_view kErrorNextTryBefore = "";
inline constexpr std::string_view kErrorNextTryAfter = "초 뒤에 다시 시도해요.";
inline constexpr std::string_view kErrorTrying = "다시 연결하는 중이에요…";
inline constexpr std::string_view kErrorRetry = "다시 시도";

// Saving a file the page offers.
inline constexpr std::string_view kSaveTitle = "파일 저장";
inline constexpr std::string_view kSaveAccept = "저장";
inline constexpr std::string_view kSaveCancel = "취소";
inline constexpr std::string_view kSaveReplaceQuestion = "같은 이름의 파일이 이미 있어요. 바꿀까요?";
inline constexpr std::string_view kSaveReplace = "바꾸기";
// The name offered when the page suggests none that can be used.
inline constexpr std::string_view kDownloadFallbackName = "다운로드";
// A download that ended: "<name> 파일을 받았어요" / "<name> 파일을 받지 못했어요".
inline constexpr std::string_view kDownloadSavedTitle = "다운로드 완료";
inline constexpr std::string_view kDownloadSavedAfterName = " 파일을 받았어요";
inline constexpr std::string_view kDownloadFailedTitle = "다운로드 실패";
inline constexpr std::string_view kDownloadFailedAfterName = " 파일을 받지 못했어요";

// The page's context menu: the program's labels for the entries it keeps.
inline constexpr std::string_view kMenuUndo = "실행 취소";
inline constexpr std::string_view kMenuRedo = "다시 실행";
inline constexpr std::string_view kMenuCut = "잘라내기";
inline constexpr std::string_view kMenuCopy = "복사";
inline constexpr std::string_view kMenuPaste = "붙여넣기";
inline constexpr std::string_view kMenuPasteAsPlainText = "서식 없이 붙여넣기";
inline constexpr std::string_view kMenuDelete = "삭제";
inline constexpr std::string_view kMenuSelectAll = "모두 선택";
inline constexpr std::string_view kMenuInsertEmoji = "이모지 넣기";
inline constexpr std::string_view kMenuInputMethods = "입력기";
inline constexpr std::string_view kMenuUnicode = "유니코드 제어 문자 넣기";
inline constexpr std::string_view kMenuOpenLink = "링크 열기";
inline constexpr std::string_view kMenuOpenLinkInNewWindow = "새 창에서 링크 열기";
inline constexpr std::string_view kMenuDownloadLink = "링크된 파일 받기";
inline constexpr std::string_view kMenuCopyLink = "링크 주소 복사";
inline constexpr std::string_view kMenuOpenImageInNewWindow = "새 창에서 이미지 열기";
inline constexpr std::string_view kMenuDownloadImage = "이미지 저장";
inline constexpr std::string_view kMenuCopyImage = "이미지 복사";
inline constexpr std::string_view kMenuCopyImageAddress = "이미지 주소 복사";
inline constexpr std::string_view kMenuNoGuessesFound = "추천 단어 없음";
inline constexpr std::string_view kMenuIgnoreSpelling = "맞춤법 무시";
inline constexpr std::string_view kMenuLearnSpelling = "사전에 추가";

// The find bar: its empty field, its buttons' tooltips, and its count of matches
// ("{count}개 찾음", or "{limit}개 넘게 찾음" past the most it counts).
inline constexpr std::string_view kFindPlaceholder = "페이지에서 찾기";
inline constexpr std::string_view kFindPrevious = "이전 결과";
inline constexpr std::string_view kFindNext = "다음 결과";
inline constexpr std::string_view kFindClose = "닫기";
inline constexpr std::string_view kFindNotFound = "결과 없음";
inline constexpr std::string_view kFindMatchesAfter = "개 찾음";
inline constexpr std::string_view kFindManyMatchesAfter = "개 넘게 찾음";

// The page's own dialogs (alert, confirm, prompt) and the question before a page that asks is
// left, all titled "ZELK".
inline constexpr std::string_view kPageDialogTitle = "ZELK";
inline constexpr std::string_view kPageDialogAccept = "확인";
inline constexpr std::string_view kPageDialogCancel = "취소";
inline constexpr std::string_view kLeavePageQuestion = "이 페이지에서 나가시겠어요? 작성 중인 내용이 저장되지 않을 수 있어요.";
inline constexpr std::string_view kLeavePageLeave = "나가기";
inline constexpr std::string_view kLeavePageStay = "머무르기";

}  // namespace zelk::texts

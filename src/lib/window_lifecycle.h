// Closing hides the main window; showing brings it back.
#pragma once

#include <string_view>

namespace zelk {

class App;

inline constexpr std::string_view kTrayNoticeTitle = "ZELK는 계속 실행 중이에요";
inline constexpr std::string_view kTrayNoticeBody =
    "새 메시지 알림을 받으려고 트레이에 있어요. 완전히 끄려면 트레이 아이콘 \u203A 종료.";

// Leave minimized, show, focus; every failure ignored. Nothing without a main window.
void show_main_window(App& app);

// The close request of the main window: always prevents the close (returns true).
bool hide_on_close(App& app);

}  // namespace zelk

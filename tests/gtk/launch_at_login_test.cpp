// Launch at sign-in on Linux: the autostart entry's Exec quoting (read back by GIO as a desktop
// would), the entry's states, foreign and damaged files, a system-wide entry, and the program's
// path as the user started it.
#include "platform/gtk/launch_at_login.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/gtk/scratch_env.h"

namespace zelk::platform::gtk {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing entry shows up in the comparison
// that follows and not as an error here.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, closed at the end of the statement, so the text is on disk when the
// function returns.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void make_program(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  ::chmod(path.c_str(), 0755);
}

TEST(DesktopExec, QuotesOnlyWhatNeedsIt) {
  // Two rules work independently. A space or a reserved character puts the argument in double
  // quotes, where the quote, backtick, dollar sign and backslash also get a backslash. A percent
  // sign is doubled with or without quotes, since a single one starts a field code: "/opt/100%"
  // becomes /opt/100%% and stays bare. The empty argument needs its quotes, or it would vanish
  // from the line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/zelk-desktop", "/usr/bin/zelk-desktop"},
      {"--minimized", "--minimized"},
      {"/opt/My Apps/zelk", "\"/opt/My Apps/zelk\""},
      {"/opt/it's", "\"/opt/it's\""},
      {"/opt/say \"hi\"", "\"/opt/say \\\"hi\\\"\""},
      {"/opt/$HOME/`x`", "\"/opt/\\$HOME/\\`x\\`\""},
      {"/opt/back\\slash", "\"/opt/back\\\\slash\""},
      {"/opt/100%", "/opt/100%%"},
      {"/opt/100% sure", "\"/opt/100%% sure\""},
      {"/opt/a;b&c|d", "\"/opt/a;b&c|d\""},
      {"/opt/~x/#y/(z)/*?<>", "\"/opt/~x/#y/(z)/*?<>\""},
      {"", "\"\""},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(desktop_exec_argument(arg), quoted) << arg;
  // Arguments are quoted one by one and then joined with spaces, so the space in the path stays
  // inside its quotes and the one before --minimized separates.
  EXPECT_EQ(desktop_exec_line("/opt/My Apps/zelk", {"--minimized"}), "\"/opt/My Apps/zelk\" --minimized");
}

// Each test gets its own scratch folders, with the system-wide configuration pointed into them as
// well, so that entries installed on the machine cannot change an answer. No system folder exists
// at first; a test that wants a system entry writes one.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_CONFIG_DIRS", (env.root / "system").string());
    launch.configure({.app_name = "ZELK", .args = {"--minimized"}});
  }
  // The file name is the program's identifier plus ".desktop"; the identifier happens to end in
  // the same word, hence the double ending.
  fs::path entry() const { return env.config / "autostart" / "com.pomet.desktop.desktop"; }
  fs::path system_entry() const { return env.root / "system" / "autostart" / "com.pomet.desktop.desktop"; }

  // The environment is declared before the object under test, so it is set up first and restored
  // last.
  testing::ScratchEnv env;
  GtkLaunchAtLogin launch{"com.pomet.desktop"};
};

TEST_F(AutostartTest, EnableWritesAnEntryThatStartsThisProgramMinimizedAndDisableRemovesIt) {
  EXPECT_EQ(launch.entry_path(), entry());
  // Comparing with false asks for an answer, and for that answer to be no. A failed query would
  // not be equal to it.
  ASSERT_EQ(launch.is_enabled(), false);
  ASSERT_TRUE(launch.enable());
  EXPECT_EQ(launch.is_enabled(), true);

  const std::string text = read(entry());
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=ZELK\nExec=")) << text;
  EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << text;
  // The test program is this executable, started by its own path.
  std::error_code error;
  const auto self = fs::read_symlink("/proc/self/exe", error);
  auto info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr);
  // GIO returns the command line with its quoting still in place, so the expected text is built
  // with the same quoting and not from the bare path.
  EXPECT_STREQ(g_app_info_get_commandline(G_APP_INFO(info)), (desktop_exec_argument(self.string()) + " --minimized").c_str());
  g_object_unref(info);
  // Nothing is left beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(launch.disable());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(launch.is_enabled(), false);
  EXPECT_TRUE(launch.disable()) << "nothing to remove";
}

TEST_F(AutostartTest, AnAwkwardPathComesBackWholeWhenTheDesktopStartsTheEntry) {
  // The desktop's side: GIO reads the entry, splits its Exec line and starts the program, which
  // writes down the arguments it got. (No "%" here: GIO looks for the program before it undoes
  // "%%"; the quoting table above covers it.)
  const fs::path program = env.root / "My \"Apps\" $HOME `x` \\ it's (1)" / "zelk desktop";
  const fs::path seen = env.root / "seen";
  fs::create_directories(program.parent_path());
  // The script writes its own path and its arguments one to a line, first to a ".part" file and
  // then under the final name. The rename makes the result appear complete, so the loop that waits
  // for the name cannot read half of it.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << seen.string() << ".part'\nmv '"
                         << seen.string() << ".part' '" << seen.string() << "'\n";
  ::chmod(program.c_str(), 0755);
  auto text = autostart_entry("ZELK", program.string(), {"--minimized"}, "com.pomet.desktop");
  ASSERT_TRUE(text);
  write(entry(), *text);
  auto info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr) << *text;
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
  g_object_unref(info);
  // The launch returns without waiting for the program, so the test looks for its result every 10
  // ms, 500 times at most, about five seconds.
  for (int i = 0; i < 500 && !fs::exists(seen); ++i) ::usleep(10000);
  EXPECT_EQ(read(seen), program.string() + "\n--minimized\n") << *text;

  // Once the program is gone, the desktop does not start the entry (TryExec).
  fs::remove(program);
  EXPECT_EQ(g_desktop_app_info_new_from_filename(entry().c_str()), nullptr) << *text;

  // The byte 0xFF occurs nowhere in valid UTF-8, so such a path cannot be written into an entry
  // and no text is produced.
  EXPECT_FALSE(autostart_entry("ZELK", "/opt/\xFF", {}, "")) << "a desktop entry holds UTF-8 only";
}

TEST_F(AutostartTest, TheEntrysStateDecides) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<bool> enabled;  // nothing: an error
  };
  // What Exec names does not matter: an entry counts as on unless a switch that can be read says
  // otherwise, and without the [Desktop Entry] group there is no answer at all. The binary text
  // states its length of 10 because it contains a zero byte, and its literal is split after \x7F
  // because the E that follows would be taken as another hexadecimal digit.
  const std::vector<Case> cases = {
      {"ours", *autostart_entry("ZELK", "/usr/bin/zelk-desktop", {"--minimized"}, ""), true},
      {"another program's (an older installation)", "[Desktop Entry]\nType=Application\nName=Z\nExec=/opt/old/zelk\n", true},
      {"Hidden", "[Desktop Entry]\nType=Application\nExec=z\nHidden=true\n", false},
      {"GNOME's switch off", "[Desktop Entry]\nType=Application\nExec=z\nX-GNOME-Autostart-enabled=false\n", false},
      {"GNOME's switch on", "[Desktop Entry]\nType=Application\nExec=z\nX-GNOME-Autostart-enabled=true\n", true},
      {"a malformed switch says nothing", "[Desktop Entry]\nExec=z\nHidden=perhaps\n", true},
      {"no desktop entry group", "[Something]\nExec=z\n", std::nullopt},
      {"not a key file", "this is not a desktop entry\n", std::nullopt},
      {"binary junk", std::string("\x7F" "ELF\x02\x01\x01\x00\xFF\xFE", 10), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    write(entry(), c.text);
    auto answer = launch.is_enabled();
    if (c.enabled) {
      // The first check is whether there is an answer, the second what it says; an entry that is
      // off gives an answer that holds false.
      ASSERT_TRUE(answer) << c.name << ": " << answer.error();
      EXPECT_EQ(*answer, *c.enabled) << c.name;
    } else {
      EXPECT_FALSE(answer) << c.name;
    }
  }
}

TEST_F(AutostartTest, EnableReplacesADisabledOrDamagedEntry) {
  for (const std::string text : {"[Desktop Entry]\nExec=z\nHidden=true\n", "garbage\n"}) {
    write(entry(), text);
    // The old text must neither survive nor stand in the way: a leftover Hidden=true would keep
    // the entry off, and the garbage cannot be parsed at all.
    ASSERT_TRUE(launch.enable());
    EXPECT_EQ(launch.is_enabled(), true) << text;
  }
}

TEST_F(AutostartTest, AFolderAFifoOrAHugeFileInItsPlaceIsAnErrorNotACrash) {
  // The folder has something in it, so it can be neither replaced by a file nor removed as an
  // empty folder would be.
  fs::create_directories(entry() / "inside");
  // This demands an error, not the answer no: the result converts to true whenever it holds an
  // answer, even if that is false.
  EXPECT_FALSE(launch.is_enabled());
  EXPECT_FALSE(launch.enable());
  EXPECT_FALSE(launch.disable());
  fs::remove_all(entry());

  // The padding is one long comment line, so the entry would be valid if read; its size of over
  // 100 KiB is what gets it refused. Enabling still works because the file is replaced as a whole.
  write(entry(), "[Desktop Entry]\nExec=z\n" + std::string(100 * 1024, '#'));
  EXPECT_FALSE(launch.is_enabled());
  EXPECT_TRUE(launch.enable());
  EXPECT_EQ(launch.is_enabled(), true);

  // A FIFO nobody writes to is refused at once (a read would wait for a writer for ever), and
  // replaced by the next enable.
  fs::remove(entry());
  ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
  EXPECT_FALSE(launch.is_enabled());
  EXPECT_TRUE(launch.enable());
  EXPECT_EQ(launch.is_enabled(), true);
}

// An entry in the user's folder takes the place of a system-wide one with the same file name.
// Disabling cannot delete the system's file, so it writes an entry of the user's with Hidden=true,
// and enabling later replaces that one.
TEST_F(AutostartTest, ASystemWideEntryCountsUntilTheUsersOwnMasksIt) {
  write(system_entry(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/zelk-desktop --minimized\n");
  EXPECT_EQ(launch.is_enabled(), true);
  ASSERT_TRUE(launch.disable());
  EXPECT_EQ(launch.is_enabled(), false);
  EXPECT_NE(read(entry()).find("Hidden=true"), std::string::npos);
  ASSERT_TRUE(launch.enable());
  EXPECT_EQ(launch.is_enabled(), true);

  // A disabled system entry needs no mask.
  write(system_entry(), "[Desktop Entry]\nType=Application\nExec=z\nHidden=true\n");
  // The user's entry from the enable above is still there. It is removed and not turned into a
  // mask, since the system entry that then counts is already off.
  ASSERT_TRUE(launch.disable());
  EXPECT_FALSE(fs::exists(entry()));
}

TEST(ProgramPath, IsThePathTheUserStartedItByWithItsLinksKept) {
  testing::ScratchEnv env;
  const fs::path root = env.root;
  const fs::path real = root / "prefix/lib/zelk-desktop/zelk-desktop";
  make_program(real);
  fs::create_directories(root / "prefix/bin");
  // A relative link target is resolved from the link's own folder, prefix/bin, and so leads to
  // prefix/lib/zelk-desktop/zelk-desktop, the real file.
  fs::create_symlink("../lib/zelk-desktop/zelk-desktop", root / "prefix/bin/zelk-desktop");
  make_program(root / "other/zelk-desktop");  // another program of the same name
  fs::create_directories(root / "work");
  const std::string bin = (root / "prefix/bin").string();

  struct Case {
    const char* name;
    std::string argv0;
    std::string path_env;
    // Without a value, the given name does not lead to the running program and no path may be
    // reported.
    std::optional<fs::path> expected;
  };
  // A candidate counts if it leads to the real file, and the link's own path is then returned. The
  // search of PATH ends at the first program of that name: with "other" in front the answer is
  // nothing, though the right link comes second. In the relative case the "." disappears but ".."
  // stays, because dropping it together with the folder before it could change the meaning if that
  // folder were a link. An empty PATH entry means the working folder, which holds no such program
  // here.
  const std::vector<Case> cases = {
      {"a bare name found on PATH", "zelk-desktop", "/nonexistent:" + bin + ":/usr/bin", root / "prefix/bin/zelk-desktop"},
      {"the first on PATH is another program", "zelk-desktop", (root / "other").string() + ":" + bin, std::nullopt},
      {"not on PATH at all", "zelk-desktop", "/usr/bin", std::nullopt},
      {"an absolute link", (root / "prefix/bin/zelk-desktop").string(), "", root / "prefix/bin/zelk-desktop"},
      {"the real file", real.string(), "", real},
      {"relative to the working folder", "../prefix/./bin//zelk-desktop", "", root / "work/../prefix/bin/zelk-desktop"},
      {"an empty PATH entry is the working folder", "zelk-desktop", ":/usr/bin", std::nullopt},
      {"another program named by path", (root / "other/zelk-desktop").string(), "", std::nullopt},
      {"no argv[0]", "", bin, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(program_path_as_started(c.argv0, c.path_env, root / "work", real), c.expected) << c.name;
}

}  // namespace
}  // namespace zelk::platform::gtk

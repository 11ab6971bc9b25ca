// Package kinds, the safe ZIP extraction, the installer a ZIP carries, and the installers'
// command lines.
#include "src/updater/package.h"

#include <gtest/gtest.h>

#include "src/base/utf8_path.h"
#include "src/updater/install.h"
#include "src/updater/installer_args.h"
#include "tests/fakes/fake_platform.h"
#include "tests/updater/minisign_kit.h"

namespace zelk::updater {
namespace {

namespace fs = std::filesystem;
using testkit::make_zip;
using testkit::TempDir;

// Extracts archive bytes, written to a file of their own outside `dir`, as an update does.
platform::Status extract(const std::string& archive, const fs::path& dir) {
  // Lives until the test program ends, so the archives of all calls share one folder that is never
  // the one being extracted into. Tests can therefore count what is in their own folders without
  // meeting the archive itself.
  static TempDir archives;
  // Gives each archive its own name, so a later call does not overwrite an earlier file.
  static int count = 0;
  const fs::path file = archives.path() / ("package-" + std::to_string(++count));
  testkit::write_file(file, archive);
  fakes::FakeFiles files;
  return extract_zip(file, dir, files);
}

// Sets the process-wide umask for a scope and puts the old one back at its end. umask() returns
// the mask it replaces, which is the only way the old value is obtained here.
struct Umask {
  explicit Umask(mode_t mask) : previous(::umask(mask)) {}
  ~Umask() { ::umask(previous); }
  mode_t previous;
};

// Reads the entry itself, not what a link points to. The mask 07777 keeps the set-uid, set-gid and
// sticky bits, so a file left at 04755 would not pass for 0755.
mode_t mode_of(const fs::path& path) {
  return static_cast<mode_t>(fs::symlink_status(path).permissions()) & 07777;
}

TEST(PackageTest, KindsByTheirFirstBytes) {
  using K = PackageKind;
  // "PK00" is accepted only ahead of PK\x03\x04; ahead of PK\x05\x06 it is refused, though that
  // mark is fine at the very start. The database mark needs its eight bytes, and four of them are
  // not enough. The MZ row has no explicit length, so its text ends at the NUL and three bytes are
  // passed.
  const std::pair<std::string, std::optional<K>> cases[] = {
      {std::string("PK\x03\x04rest", 8), K::Zip},
      {std::string("PK\x05\x06", 4), K::Zip},
      {std::string("PK\x07\x08", 4), K::Zip},
      {std::string("PK00PK\x03\x04", 8), K::Zip},
      {std::string("PK00PK\x05\x06", 8), std::nullopt},
      {"MZ\x90\x00", K::SetupProgram},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), K::InstallerDatabase},
      {std::string("\xD0\xCF\x11\xE0", 4), std::nullopt},
      {"PK", std::nullopt},
      {"\x7F" "ELF", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, kind] : cases) {
    auto found = detect_package_kind(bytes);
    EXPECT_EQ(found ? std::optional<K>(*found) : std::nullopt, kind);
  }
}

TEST(PackageTest, EntryNames) {
  // Two dots are harmful only as a whole path component, so "..hidden" and "a..b/c" pass. One
  // trailing slash marks a folder and is allowed.
  for (const char* ok : {"zelk-desktop", "lib/x.so", "icons/", "a/b/c.txt", "..hidden", "a..b/c"}) EXPECT_TRUE(is_safe_entry_name(ok)) << ok;
  // "a/.." is refused although it would stay inside the folder: the rule looks at the components
  // and does not resolve the path. Backslashes and drive letters are refused on every platform,
  // not only on Windows.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/..", "./x", "a//b", "a\\..\\x", "C:x", "/"})
    EXPECT_FALSE(is_safe_entry_name(bad)) << bad;
}

TEST(PackageTest, ExtractsTheProgramFolderWithItsModes) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so the code below is still compiled there but does not run.
  GTEST_SKIP() << "Windows files have no Unix permission bits";
#endif
  TempDir dir;
  // The last entry has mode 0, for which make_zip writes no Unix attributes; it has to come out as
  // 0644. The set-uid file 04755 has to come out as 0755.
  const auto archive = make_zip({{"zelk-desktop", "#!exe", 0100755},
                                 {"zelk-desktop-ui.so", "module", 0100644},
                                 {"share/", "", 040755},
                                 {"share/icons/zelk.png", "png", 0104755 /* set-uid dropped */},
                                 {"notes.txt", "made elsewhere", 0}});
  // make_zip reports failure as an empty string. Checked here, a broken archive is not mistaken
  // for a fault in the extraction.
  ASSERT_FALSE(archive.empty());
  auto done = extract(archive, dir.path());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(testkit::read_file(dir.path() / "zelk-desktop"), "#!exe");
  EXPECT_EQ(testkit::read_file(dir.path() / "share/icons/zelk.png"), "png");
  EXPECT_EQ(testkit::read_file(dir.path() / "notes.txt"), "made elsewhere");
  // Keeps the special bits in the result, so a set-uid bit that survived would show as 04755 and
  // fail the comparison.
  auto mode = [&](const char* name) {
    return static_cast<unsigned>(std::filesystem::status(dir.path() / name).permissions()) & 07777u;
  };
  EXPECT_EQ(mode("zelk-desktop"), 0755u);
  EXPECT_EQ(mode("zelk-desktop-ui.so"), 0644u);
  EXPECT_EQ(mode("share/icons/zelk.png"), 0755u);
  EXPECT_EQ(mode("notes.txt"), 0644u);
}

TEST(PackageTest, ModesDoNotDependOnTheUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no Unix permission bits";
#endif
  // Folders the archive only implies, folders it lists with other modes, files with every kind
  // of mode: 0755 folders, 0755 executables, 0644 the rest, under any umask.
  const auto archive = make_zip({{"web-extension/zelk-desktop-web.so", "web", 0100644},
                                 {"lib/deep/", "", 040777},
                                 {"lib/deep/tool", "t", 0100777},
                                 {"lib/deep/data", "d", 0100666},
                                 {"share/a/b/c.txt", "c", 0100600},
                                 {"zelk-desktop", "x", 0100700}});
  // The masks pull in opposite directions: under 077 a folder created with 0755 would end up 0700,
  // and under 000 nothing is taken away from 0777 or 0666. Both have to give the same modes, so
  // the extraction cannot rely on the creation mode alone.
  for (mode_t mask : {mode_t(000), mode_t(002), mode_t(077)}) {
    // The trace shows the mask in decimal, so 077 appears as 63.
    SCOPED_TRACE(mask);
    // Declared before the folders, so the mask is in force while they are made and filled, and is
    // restored only after they have been removed.
    Umask umask(mask);
    TempDir dir;
    auto done = extract(archive, dir.path());
    ASSERT_TRUE(done) << done.error();
    // Only "lib/deep" is listed in the archive, with mode 0777; the other folders exist only as
    // parts of file names. All of them have to be 0755.
    for (const char* folder : {"web-extension", "lib", "lib/deep", "share", "share/a", "share/a/b"})
      EXPECT_EQ(mode_of(dir.path() / folder), 0755u) << folder;
    for (const char* file : {"web-extension/zelk-desktop-web.so", "lib/deep/data", "share/a/b/c.txt"})
      EXPECT_EQ(mode_of(dir.path() / file), 0644u) << file;
    // The execute bit picks the mode: 0777 and 0700 both become 0755, while 0666 and 0600 above
    // become 0644.
    for (const char* file : {"lib/deep/tool", "zelk-desktop"}) EXPECT_EQ(mode_of(dir.path() / file), 0755u) << file;
    TempDir program;
    const fs::path made = program.path() / "program";
    ASSERT_TRUE(make_program_dir(made));
    EXPECT_EQ(mode_of(made), 0755u);
    EXPECT_FALSE(make_program_dir(made));  // never one that is there
  }
}

TEST(PackageTest, RefusesArchivesThatLeaveTheFolder) {
  struct Case {
    const char* what;
    std::vector<testkit::ZipEntry> entries;
  };
  // For the link rows the mode 0120777 makes the entry a symbolic link and its content the target.
  // In the first row a harmless file comes before the bad one, so an extraction that checked names
  // as it went would leave ok.txt behind.
  const Case cases[] = {
      {"a ../ entry", {{"ok.txt", "fine"}, {"../escaped.txt", "out"}}},
      {"an absolute entry", {{"/tmp/zelk-escaped.txt", "out"}}},
      {"a symbolic link", {{"link", "/etc", 0120777}, {"link/passwd", "x"}}},
      {"a link alone", {{"zelk-desktop", "/bin/sh", 0120777}}},
      {"a device", {{"dev", "", 020644}}},
      {"a backslash path", {{"..\\escaped.txt", "out"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The target lies one level down, so that "../escaped.txt" would land in a folder this test
    // owns and can inspect.
    TempDir outer;
    const fs::path inside = outer.path() / "inside";
    fs::create_directory(inside);
    const auto archive = make_zip(c.entries);
    ASSERT_FALSE(archive.empty());
    EXPECT_FALSE(extract(archive, inside));
    // Nothing is written before every name is checked.
    EXPECT_TRUE(fs::is_empty(inside));
    // The one entry allowed in the outer folder is "inside" itself; a second one would be an
    // escaped file.
    EXPECT_EQ(std::distance(fs::directory_iterator(outer.path()), fs::directory_iterator()), 1);
  }
  // A name twice (libzip will not write that, so the second name is patched in).
  std::string twice = make_zip({{"zzzzzzzzzA", "1"}, {"zzzzzzzzzB", "2"}});
  // A ZIP holds each name in its local header and again in the central directory, so the loop goes
  // on until no copy is left. Index 9 is the last letter, after nine z's. Changing one byte for
  // another keeps the lengths and offsets in the archive valid.
  for (auto at = twice.find("zzzzzzzzzB"); at != std::string::npos; at = twice.find("zzzzzzzzzB")) twice[at + 9] = 'A';
  TempDir dir;
  EXPECT_FALSE(extract(twice, dir.path()));
  // Starts with the mark of a ZIP but has no archive behind it, so the first bytes alone are not
  // enough.
  EXPECT_FALSE(extract("PK\x03\x04 not really", dir.path()));
  // A file that is there already is never replaced.
  TempDir full;
  testkit::write_file(full.path() / "zelk-desktop", "mine");
  EXPECT_FALSE(extract(make_zip({{"zelk-desktop", "theirs", 0100755}}), full.path()));
  EXPECT_EQ(testkit::read_file(full.path() / "zelk-desktop"), "mine");
  // Looks at the folder that both the repeated name and the false archive were aimed at: neither
  // left anything.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PackageTest, TheFirstLowerCaseInstaller) {
  struct Case {
    std::vector<testkit::ZipEntry> entries;
    const char* chosen;  // null: the install fails
  };
  // Only the extension has to be in lower case: "ZELK-setup.exe" is found, "ZELK-setup.EXE" is
  // not. "a.exe" wins although "b.msi" was archived first, and a file called "exe" without a dot
  // does not count.
  const Case cases[] = {
      {{{"readme.txt", "r"}, {"ZELK-setup.exe", "MZ"}}, "ZELK-setup.exe"},
      {{{"b.msi", "x"}, {"a.exe", "MZ"}}, "a.exe"},
      {{{"ZELK-setup.EXE", "MZ"}}, nullptr},
      {{{"setup.Msi", "x"}, {"readme.txt", "r"}}, nullptr},
      {{{"bin/", ""}, {"bin/setup.exe", "MZ"}}, nullptr},  // only the folder itself is looked at
      {{{"exe", "MZ"}}, nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto extracted = extract(make_zip(c.entries), dir.path());
    // These archives all extract properly; the null rows fail later, in the search for the
    // installer.
    ASSERT_TRUE(extracted) << extracted.error();
    auto found = first_installer(dir.path());
    if (c.chosen == nullptr) {
      EXPECT_FALSE(found) << found->string();
    } else {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->filename(), c.chosen);
    }
  }
}

TEST(InstallerArgsTest, QuotingOfStartUpArguments) {
  // An argument is quoted when it is empty or holds a blank, a tab, a "/" or a quote. Backslashes
  // are doubled only where a quote follows, the closing one included. Without that, the final
  // backslash of "C:\my dir\" would escape the closing quote and the argument would run on into
  // the next one.
  const std::pair<const char*, const char*> cases[] = {
      {"--minimized", "--minimized"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"/x", "\"/x\""},
      {"C:\\dir\\", "C:\\dir\\"},                  // no blank, tab or "/": left alone
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},      // backslashes before the closing quote doubled
      {"say \"hi\"", "\"say \\\"hi\\\"\""},        // a quote becomes \"
      {"a\\\"b c", "\"a\\\\\\\"b c\""},            // the backslash before a quote doubled, then \"
      {"a\\b c", "\"a\\b c\""},                    // other backslashes stay
      {"a\"b", "\"a\\\"b\""},                      // a quote alone is quoted too
      {"a\\\"b", "\"a\\\\\\\"b\""},                // also after a backslash
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_argument(arg), quoted) << arg;
}

TEST(InstallerArgsTest, NsisParameters) {
  using V = std::vector<std::string>;
  // The switch for the mode comes first and the start-up arguments follow /ARGS.
  EXPECT_EQ(join_parameters(nsis_parameters(InstallMode::Passive, {"--minimized"}, {}, std::nullopt)),
            "/P /UPDATE /R /ARGS --minimized");
  // Installer arguments go after /ARGS too, behind any start-up arguments.
  EXPECT_EQ(nsis_parameters(InstallMode::Quiet, {}, {"/NCRC"}, std::nullopt), (V{"/S", "/UPDATE", "/R", "/ARGS", "/NCRC"}));
  // This mode has no switch of its own and also leaves /R out. The empty argument survives as a
  // pair of quotes.
  EXPECT_EQ(nsis_parameters(InstallMode::BasicUi, {"a b", ""}, {}, std::nullopt),
            (V{"/UPDATE", "/ARGS", "\"a b\"", "\"\""}));
  // An empty folder is none: "/D=" alone would send the setup program nowhere.
  EXPECT_EQ(nsis_parameters(InstallMode::Passive, {}, {}, ""), (V{"/P", "/UPDATE", "/R", "/ARGS"}));
  EXPECT_EQ(parse_install_mode("passive"), InstallMode::Passive);
  EXPECT_EQ(parse_install_mode("quiet"), InstallMode::Quiet);
  EXPECT_EQ(parse_install_mode("basicUi"), InstallMode::BasicUi);
}

// The setup program reads its folder only from a "/D=" that ends the command line, unquoted:
// the folder of the running program comes last and whole, whatever it holds and whatever the
// start-up and installer arguments are.
TEST(InstallerArgsTest, NsisParametersEndWithTheProgramFolderUnquoted) {
  // Holds blanks and letters outside ASCII, so quoting it like an ordinary argument would show.
  const std::string folder = "C:\\Users\\김 철수\\내 프로그램\\ZELK 메신저";
  const auto parameters =
      nsis_parameters(InstallMode::Passive, {"--minimized", "a b", "/D=C:\\elsewhere"}, {"/NCRC"}, folder);
  // The start-up argument that itself begins with "/D=" is quoted because of its slash and stays
  // in the middle; the real folder is last and bare.
  EXPECT_EQ(parameters, (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--minimized", "\"a b\"",
                                                  "\"/D=C:\\elsewhere\"", "/NCRC", "/D=" + folder}));
  // The leading blank proves that the switch stands apart, and the match at the end that no
  // closing quote follows the folder.
  EXPECT_TRUE(join_parameters(parameters).ends_with(" /D=" + folder));
}

// The install step passes the folder of the running executable.
TEST(InstallerArgsTest, TheStagedSetupProgramIsToldTheRunningProgramsFolder) {
  TempDir staging;
  testkit::write_file(staging.path() / kPackageFile, "MZ setup program");
  // This folder is never created: only its name goes into the command line.
  const fs::path folder = staging.path() / fs::path(u8"내 프로그램") / "ZELK 메신저";
  fakes::FakeSelfUpdate self;
  fakes::FakeFiles files;
  Checker checker{};
  FoundUpdate update{};
  update.version = "0.2.4";
  // The first start-up argument is the program's own name, which the expected parameters no longer
  // contain.
  const InstallRequest request{.checker = checker, .update = update, .staging = staging.path(), .product_name = "ZELK",
                               .mode = InstallMode::Quiet, .startup_args = {"zelk-desktop.exe", "--minimized"},
                               .installer_args = {}, .executable_name = "zelk-desktop"};
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known);
    // Puts the package back, so that the second round does not depend on what the first one left
    // in the staging folder.
    if (!known) testkit::write_file(staging.path() / kPackageFile, "MZ setup program");
    // A failed lookup of the running program must not fail the install; it only drops the "/D="
    // part.
    self.executable_path = known ? platform::Result<fs::path>(folder / "zelk-desktop.exe")
                                 : platform::Result<fs::path>(platform::fail("no path"));
    auto after = stage_installer(request, self, files);
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->kind, AfterInstall::Kind::RunInstaller);
    // Without the path the setup program takes the folder its uninstall entry records.
    EXPECT_EQ(after->parameters, known ? "/S /UPDATE /R /ARGS --minimized /D=" + utf8_from_path(folder)
                                       : "/S /UPDATE /R /ARGS --minimized");
  }
}

TEST(InstallerArgsTest, MsiexecCommand) {
  using V = std::vector<std::string>;
  // A known Windows folder gives the full path of msiexec; without one, below, the bare name is
  // left for the system to find.
  auto passive = msiexec_command(std::string("C:\\Windows"), "C:\\Temp\\z.msi", InstallMode::Passive, {"--minimized"}, {});
  EXPECT_EQ(passive.program, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(passive.parameters, (V{"/i", "C:\\Temp\\z.msi", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                                   "LAUNCHAPPARGS=\"--minimized\""}));
  // The start-up arguments are quoted first, giving "a b" x with its quotes. Inside the quoted
  // property value those quotes are then doubled, which gives LAUNCHAPPARGS="""a b"" x". The
  // installer argument goes before both properties.
  auto quiet = msiexec_command(std::nullopt, "z.msi", InstallMode::Quiet, {"a b", "x"}, {"ALLUSERS=1"});
  EXPECT_EQ(quiet.program, "msiexec.exe");
  EXPECT_EQ(quiet.parameters, (V{"/i", "z.msi", "/quiet", "/promptrestart", "ALLUSERS=1", "AUTOLAUNCHAPP=True",
                                 "LAUNCHAPPARGS=\"\"\"a b\"\" x\""}));
  // Index 2 is the switch for the mode, behind "/i" and the package.
  EXPECT_EQ(msiexec_command(std::nullopt, "z.msi", InstallMode::BasicUi, {}, {}).parameters[2], "/qb+");
  // Without start-up arguments the property is still passed, with an empty value.
  EXPECT_EQ(msiexec_command(std::nullopt, "z.msi", InstallMode::BasicUi, {}, {}).parameters.back(), "LAUNCHAPPARGS=\"\"");
}

}  // namespace
}  // namespace zelk::updater

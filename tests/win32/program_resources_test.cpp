// The test build's zelk-desktop.exe as the shell reads it: the program's icon (icon group 32512
// with every size of the icon set from 16 to 256 px, the 256 px one stored as PNG), its version
// information from the project version, and the window classes' icons taken from it at the
// system's two window-icon sizes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/program_icon.h"
#include "tests/win32/program_identity.h"

namespace zelk::platform::win32 {
namespace {

std::filesystem::path program() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path().parent_path() / L"zelk-desktop.exe";
}

// The sizes the build found in the icon set, "16,24,...,256".
std::vector<int> icon_set_sizes() {
  std::vector<int> sizes;
  std::stringstream list(ZELK_PROGRAM_ICON_SIZES);
  for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoi(size));
  return sizes;
}

TEST(ProgramResources, TheIconHoldsEverySizeOfTheIconSetThatWindowsUses) {
  const auto icons = tests::win32::read_icon_group(program());
  ASSERT_TRUE(icons) << icons.error();
  const std::vector<int> expected = icon_set_sizes();
  // The set has at least the sizes the shell asks for most (title bar, desktop, large views).
  for (int size : {16, 32, 48, 256}) EXPECT_NE(std::find(expected.begin(), expected.end(), size), expected.end()) << size;
  std::vector<int> sizes;
  for (const auto& picture : *icons) {
    sizes.push_back(picture.size);
    // Only the 256 px picture as PNG: older readers of the smaller ones expect bitmaps.
    EXPECT_EQ(picture.png, picture.size == 256) << picture.size;
  }
  EXPECT_EQ(sizes, expected);
}

TEST(ProgramResources, TheVersionInformationNamesTheProgramAndTheProjectVersion) {
  const auto identity = tests::win32::read_program_identity(program());
  ASSERT_TRUE(identity) << identity.error();
  EXPECT_EQ(identity->file_version, ZELK_EXPECTED_VERSION ".0");
  EXPECT_EQ(identity->product_version, ZELK_EXPECTED_VERSION ".0");
  EXPECT_EQ(identity->translation, "041204b0");  // Korean, UTF-16
  const std::map<std::string, std::string> expected = {
      {"CompanyName", "ZELK"},         {"FileDescription", "ZELK"},
      {"FileVersion", ZELK_EXPECTED_VERSION}, {"InternalName", "zelk-desktop"},
      {"LegalCopyright", "ZELK"},      {"OriginalFilename", "zelk-desktop.exe"},
      {"ProductName", "ZELK"},         {"ProductVersion", ZELK_EXPECTED_VERSION},
  };
  EXPECT_EQ(identity->strings, expected);
}

SIZE icon_size(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  const SIZE size{bitmap.bmWidth, info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2};
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return size;
}

TEST(ProgramIcons, TheWindowClassesGetTheProgramsIconAtTheSystemsTwoSizes) {
  HMODULE module = LoadLibraryExW(program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const ProgramIcons icons = program_icons(module);
  ASSERT_NE(icons.big, nullptr);
  ASSERT_NE(icons.small, nullptr);
  const SIZE big = icon_size(icons.big), small = icon_size(icons.small);
  EXPECT_EQ(big.cx, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(big.cy, GetSystemMetrics(SM_CYICON));
  EXPECT_EQ(small.cx, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(small.cy, GetSystemMetrics(SM_CYSMICON));
  DestroyIcon(icons.big);
  DestroyIcon(icons.small);
  FreeLibrary(module);

  // This test program has no icon of its own: nothing, and the windows fall back to the picture.
  const ProgramIcons none = program_icons(GetModuleHandleW(nullptr));
  EXPECT_EQ(none.big, nullptr);
  EXPECT_EQ(none.small, nullptr);
}

}  // namespace
}  // namespace zelk::platform::win32

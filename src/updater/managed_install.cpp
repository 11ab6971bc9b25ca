// Installs that a package manager owns.
#include "src/updater/managed_install.h"

#include <system_error>

#include "src/app/settings.h"
#include "src/app/texts.h"

namespace zelk::updater {

bool is_package_managed(const std::filesystem::path& program_dir) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(program_dir / kManagedMarker, error);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  return true;  // there, or not known (an unreadable folder): not the program's to replace
}

bool running_program_is_package_managed(const platform::SelfUpdate& self) {
  auto executable = self.executable();
  // Without its own path the program cannot install anything either.
  return executable && is_package_managed(executable->parent_path());
}

platform::MessageDialog package_managed_notice(const Settings& settings, const std::string& version) {
  return {settings.product_name + std::string(texts::kUpdateTitleSuffix),
          std::string(texts::kPackageManagedBefore) + version + std::string(texts::kPackageManagedAfter),
          platform::DialogButtons::Ok,
          {},
          {}};
}

}  // namespace zelk::updater

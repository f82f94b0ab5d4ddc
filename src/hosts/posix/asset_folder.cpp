// The art pack found from the running binary's own path.
#include "hosts/posix/asset_folder.h"

namespace story {

std::filesystem::path defaultAssetFolder(const char* argv0) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0 ? argv0 : ".", ec);
  const std::filesystem::path dir = exe.parent_path();
  for (const auto& candidate :
       {dir / ".." / "assets", dir / ".." / "share" / "school-story" / "assets"})
    if (std::filesystem::is_directory(candidate, ec)) return candidate.lexically_normal();
  return {};
}

}  // namespace story

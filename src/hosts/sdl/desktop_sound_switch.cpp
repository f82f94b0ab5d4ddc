// The settings file is a few bytes: read within a bound, written to a fresh file in the same
// folder and renamed over the old one, so a crash mid-write never leaves half a file.
#include "hosts/sdl/desktop_sound_switch.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "hosts/posix/data_folder.h"

namespace story {

namespace {

constexpr std::size_t kMaxSettingsBytes = 4096;

}  // namespace

std::filesystem::path defaultSettingsFile() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / "school-story" / "settings";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return {};
  return std::filesystem::path(home) / ".config" / "school-story" / "settings";
}

DesktopSoundSwitch::DesktopSoundSwitch(MixerSound& sound, std::filesystem::path file,
                                       Warnings& warnings)
    : sound_(sound), file_(std::move(file)), warnings_(warnings) {
  if (file_.empty()) return;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;  // no settings yet: sound on
  std::string text(kMaxSettingsBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  sound_.setMuted(mutedInSettings(text));
}

void DesktopSoundSwitch::setMuted(bool muted) {
  sound_.setMuted(muted);
  if (file_.empty()) return;
  std::filesystem::path folder;
  std::string why;
  bool ok = preparePrivateFolder(file_.parent_path(), &folder, &why);
  if (ok) {
    const std::filesystem::path fresh = folder / (file_.filename().string() + ".new");
    {
      std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
      out << settingsText(muted);
      out.flush();
      ok = static_cast<bool>(out);
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(fresh, folder / file_.filename(), ec);
    if (!ok || ec) {
      why = "cannot write " + (folder / file_.filename()).string() +
            (ec ? ": " + ec.message() : std::string());
      std::filesystem::remove(fresh, ec);
      ok = false;
    }
  }
  if (!ok && !warned_) warnings_.warn(why + "; the sound setting lasts only for this run");
  warned_ = warned_ || !ok;
}

}  // namespace story

// The art pack's files and their names: a frame's picture, the two ads, the sounds by asset,
// the layout file and the manifest. A picture is asked for by one name whatever its format
// ("frames/0081.png"); the pack holds it as NAME.webp (a packed pack) or NAME.png (a pack as its
// makers draw it), and the player takes the first of those it finds.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/scene_table.h"

namespace story {

inline constexpr std::string_view kFramesFolder = "frames";
inline constexpr std::string_view kSoundsFolder = "sounds";
inline constexpr std::string_view kAdsFolder = "ads";
inline constexpr std::string_view kLayoutFile = "layout.txt";
inline constexpr std::string_view kManifestFile = "manifest.txt";
inline constexpr std::string_view kBannerPicture = "ads/banner.png";
inline constexpr std::string_view kInterstitialPicture = "ads/interstitial.png";

// The extensions a picture's file may have, in the order they are looked for.
inline constexpr std::array<std::string_view, 2> kPictureExtensions = {".webp", ".png"};
// The extensions a sound's file may have, in the order they are looked for.
inline constexpr std::array<std::string_view, 2> kSoundExtensions = {".ogg", ".wav"};

// "frames/0081.png": the name a frame's picture is asked for by (four digits at least).
std::string framePictureName(Frame frame);
// The frame whose picture a file of frames/ is ("frames/0081.webp" -> 81); nothing for a file
// not named as one (NNNN with four digits or more, then .png or .webp).
std::optional<Frame> frameOfPicture(std::string_view fileName);

// The files that may hold the picture asked for as `name`, in order ("frames/0081.webp",
// "frames/0081.png").
std::array<std::string, kPictureExtensions.size()> pictureFiles(std::string_view name);
// The first of those that is a regular file in the pack; nothing if none is.
std::optional<std::filesystem::path> findPictureFile(const std::filesystem::path& pack,
                                                     std::string_view name);

// The files that may hold a sound asset, in order ("sounds/betul.ogg", "sounds/betul.wav").
std::array<std::string, kSoundExtensions.size()> soundFiles(std::string_view asset);
// The first of those in the pack's sound folder `sounds` that is a regular file.
std::optional<std::filesystem::path> findSoundFile(const std::filesystem::path& sounds,
                                                   std::string_view asset);

}  // namespace story

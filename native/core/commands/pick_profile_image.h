#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/commands/command.h"

namespace ruvo {

// The largest profile image the rooms server is sent.
inline constexpr std::uintmax_t kMaxProfileImageBytes = 20 * 1024 * 1024;

// Lets the user choose an image file, keeps its path for the upload and answers an address
// the page can show it from.
void pick_profile_image(const CommandEnv& env, const Payload& payload, Resolver resolver);

FileFilter image_filter();

// Where the page loads an allowed file through the asset scheme: the path percent-encoded
// as one segment, a space as "%20".
std::string asset_preview_url(const std::filesystem::path& file);

}  // namespace ruvo

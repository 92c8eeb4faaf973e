#include "core/asset_scope.h"

namespace ruvo {
namespace {

std::filesystem::path normal(const std::filesystem::path& path) {
    return path.lexically_normal();
}

}  // namespace

void AssetScope::allow_file(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    files_.insert(normal(file));
}

void AssetScope::allow_folder_entries(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    std::filesystem::path path = normal(folder);
    if (!path.has_filename()) path = path.parent_path();  // "/videos/" names "/videos"
    folders_.insert(path);
}

bool AssetScope::allows(const std::filesystem::path& file) const {
    if (!file.is_absolute()) return false;
    const std::filesystem::path path = normal(file);
    std::lock_guard lock(mutex_);
    return files_.contains(path) || (path.has_filename() && folders_.contains(path.parent_path()));
}

}  // namespace ruvo

/*
 * Keeps the allowed files and folders in two sets behind one mutex and compares every path only
 * after lexical normalisation. A media address is built by appending the file's normalised path,
 * percent-encoded, to a stored base.
 */
#include "core/asset_scope.h"

namespace ruvo {
namespace {

// This is purely lexical: the filesystem is not touched and symlinks are not followed, so
// "/a/x/../v" becomes "/a/v".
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
    // A relative path is refused before any lookup, whatever the sets hold.
    if (!file.is_absolute()) return false;
    const std::filesystem::path path = normal(file);
    std::lock_guard lock(mutex_);
    // A folder grants only its direct entries. For "/media/clips/sub/a.webm" the parent is
    // ".../sub", which is not in the set, and has_filename rules out "/media/clips/" itself.
    return files_.contains(path) || (path.has_filename() && folders_.contains(path.parent_path()));
}

void AssetScope::set_media_base(std::string base) {
    std::lock_guard lock(mutex_);
    media_base_ = std::move(base);
}

std::optional<std::string> AssetScope::media_url(const std::filesystem::path& file) const {
    // allows takes and releases the mutex on its own; the lock here is taken only afterwards,
    // because std::mutex cannot be locked twice by one thread.
    if (!allows(file)) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (media_base_.empty()) return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = media_base_;
    for (const char c : normal(file).string()) {
        // Only unreserved characters stay literal. Every other byte is written as %XX, including
        // '/', so "/a b" becomes "%2Fa%20b" and the whole path stays one segment.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            url += c;
        } else {
            url += '%';
            url += kHex[static_cast<unsigned char>(c) >> 4];
            url += kHex[static_cast<unsigned char>(c) & 15];
        }
    }
    return url;
}

}  // namespace ruvo

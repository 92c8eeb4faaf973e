#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace ruvo {

// The local files the asset scheme may serve. It only grows: picked files, dropped files,
// and the entries directly inside a dropped folder. Safe to use from any thread.
class AssetScope {
public:
    void allow_file(const std::filesystem::path& file);
    void allow_folder_entries(const std::filesystem::path& folder);

    // Whether a request for this absolute path may be served. Paths are compared after
    // lexical normalisation, so "a/../b" cannot reach past what was allowed.
    bool allows(const std::filesystem::path& file) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> files_;
    std::set<std::filesystem::path> folders_;
};

}  // namespace ruvo

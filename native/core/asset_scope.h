#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ruvo {

// The local files the page may load, through the asset scheme or the media server. It only grows: picked files, dropped
// files, and the entries directly inside a dropped folder. Safe to use from any thread.
class AssetScope {
public:
    void allow_file(const std::filesystem::path& file);
    void allow_folder_entries(const std::filesystem::path& folder);

    // Whether a request for this absolute path may be served. Paths are compared after
    // lexical normalisation, so "a/../b" cannot reach past what was allowed.
    bool allows(const std::filesystem::path& file) const;

    // Where the page's media element loads allowed files from: the loopback media server's
    // address with its token ("http://127.0.0.1:P/<token>/"). Set once at start-up.
    void set_media_base(std::string base);
    // The media address of an allowed file: the base and its absolute path percent-encoded as
    // one segment. None for a file that is not allowed, or when no media server runs.
    std::optional<std::string> media_url(const std::filesystem::path& file) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> files_;
    std::set<std::filesystem::path> folders_;
    std::string media_base_;
};

}  // namespace ruvo

#pragma once

// Serves the allowed local files to the page's media element. WebKitGTK's media engine does
// not read from the program's own schemes, so a picked video comes over http from 127.0.0.1,
// behind a token drawn anew for every run, with byte ranges so that it can seek.

#include <memory>
#include <string>

#include "core/asset_scope.h"

namespace ruvo {

class MediaServer {
public:
    // Listens on 127.0.0.1 at a port the system picks and serves on a thread of its own.
    // Throws std::system_error when it cannot listen; `scope` must outlive it.
    explicit MediaServer(const AssetScope& scope);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // "127.0.0.1:port", as the page's policy names it.
    std::string host() const;
    // "http://127.0.0.1:port/<token>/": an allowed file is served at this address followed by
    // its absolute path percent-encoded as one segment (AssetScope::media_url).
    std::string base() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ruvo

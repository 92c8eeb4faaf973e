#pragma once
// The images being sent: every reply that sends one image shares one copy of its bytes, so
// that many readers of a large image, slow ones included, hold it once and the database is
// read for it once.

#include "storage.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ruvo::rooms {

class ServedImages {
public:
    // Any thread: the image with this id, shared with every reply still sending it; none when
    // there is no such image.
    std::shared_ptr<const StoredImage> find(Storage& storage, const std::string& id);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::weak_ptr<const StoredImage>> sending_;
};

}  // namespace ruvo::rooms

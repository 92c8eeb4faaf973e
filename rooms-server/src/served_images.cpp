#include "served_images.h"

namespace ruvo::rooms {

std::shared_ptr<const StoredImage> ServedImages::find(Storage& storage, const std::string& id) {
    // Held across the read, so that two first readers of one image do not each make a copy.
    std::lock_guard hold(mutex_);
    if (const auto it = sending_.find(id); it != sending_.end()) {
        if (auto shared = it->second.lock()) return shared;
    }
    std::erase_if(sending_, [](const auto& entry) { return entry.second.expired(); });
    auto stored = storage.find_image(id);
    if (!stored) return nullptr;
    auto shared = std::make_shared<const StoredImage>(std::move(*stored));
    sending_[id] = shared;
    return shared;
}

}  // namespace ruvo::rooms

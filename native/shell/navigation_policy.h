#pragma once
// What every view of ours refuses: top-level navigation away from the addresses it is for,
// and any new window.

#include <webkit/webkit.h>

#include <string_view>

namespace ruvo::gtk {

// Whether a view may show this top-level address.
using AddressFilter = bool (*)(std::string_view uri);

// Keeps `view` on the addresses `allows` accepts: any other top-level navigation is refused,
// and so is every new window, from a link or from script. Frames load as their page likes.
void keep_view_to(WebKitWebView* view, AddressFilter allows);

}  // namespace ruvo::gtk

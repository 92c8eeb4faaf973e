#pragma once

// The two schemes the shell serves: the embedded page, and the local files the user allowed.

#include <webkit/webkit.h>

#include <span>
#include <string>

#include "core/asset_scope.h"
#include "core/assets.h"

namespace ruvo::gtk {

struct PageServing {
    std::span<const EmbeddedAsset> files;
    std::string csp;    // sent with every .html answer
    AssetScope* scope;  // what the asset scheme may serve; outlives the web context
};

// The page is served at "ruvo-app://localhost/index.html"; an allowed local file at
// "ruvo-asset://localhost/" + its absolute path percent-encoded as one segment ("/" as %2F).
// Registers both schemes with the web context and its security manager. Call once, before
// any webview loads. `serving` must outlive the context.
void register_page_schemes(WebKitWebContext* context, const PageServing& serving);

}  // namespace ruvo::gtk

#pragma once

// The page as the build compiled it into the program: its three files and its fonts as Brotli
// streams, and the script hash of app.js as served. (The shell's own page scripts and the icon are
// compiled in as a GResource bundle.)

#include "core/app_context.h"

namespace ruvo::embedded {

PageAssets page_assets();

}  // namespace ruvo::embedded

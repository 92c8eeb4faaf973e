#pragma once
// What every webview that plays the room's media needs from WebKit: the room starts and stops
// playback itself, with no click of this member to go with it.

#include <webkit/webkit.h>

namespace ruvo::gtk {

// Website policies that let media start without a user gesture, sound included. A view takes
// them only at construction ("website-policies"); the caller owns the reference.
WebKitWebsitePolicies* autoplay_policies();

// Settings of a view that plays the room's media: no gesture needed, as the policies above.
void allow_media_without_gesture(WebKitSettings* settings);

}  // namespace ruvo::gtk

#include "shell/media_policies.h"

namespace ruvo::gtk {

WebKitWebsitePolicies* autoplay_policies() {
    // Without these WebKit refuses an unmuted play() that no click started, whatever the
    // settings say.
    return webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
}

void allow_media_without_gesture(WebKitSettings* settings) {
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
}

}  // namespace ruvo::gtk

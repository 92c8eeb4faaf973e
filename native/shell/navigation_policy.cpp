/*
 * Installs decide-policy and create handlers on a view, so that its top-level document shows only
 * addresses the given filter accepts and no new window opens; the filter function travels as the
 * signal's user data.
 */
#include "shell/navigation_policy.h"

namespace ruvo::gtk {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer allows) {
    // Response decisions are left to WebKit's default handling by returning FALSE.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // WebKitGTK asks this only for the top-level document.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Returning FALSE lets WebKit's default handling use the navigation; a null URI is refused
    // like any other address the filter rejects.
    if (uri && reinterpret_cast<AddressFilter>(allows)(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open does not pass the navigation policy: refusing to create the view refuses it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

}  // namespace

void keep_view_to(WebKitWebView* view, AddressFilter allows) {
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), reinterpret_cast<gpointer>(allows));
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace ruvo::gtk

/*
 * Serves the two custom schemes from one shared PageServing. The page scheme answers from the
 * embedded asset set through serve_asset, adding a CSP header when the asset carries one. The
 * asset scheme streams a local file only after the scope allows its decoded absolute path.
 * register_page_schemes gives both handlers the same PageServing pointer and marks the schemes
 * secure, so that pointer must stay valid as long as the web context.
 */
#include "shell/page_schemes.h"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/schemes.h"

namespace ruvo::gtk {
namespace {

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* serving = static_cast<const PageServing*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request with no path is served as the root "/"; a failed lookup becomes a not-found error
    // carrying serve_asset's message.
    auto asset = serve_asset(serving->files, path ? path : "/", serving->csp);
    if (!asset) {
        finish_error(request, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
        return;
    }
    // The body moves to the heap so the GBytes can free it when its last reference drops; the
    // stream and response hold their own references, so unreffing all three at the end leaves
    // WebKit still reading the data.
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_set_content_type(headers, asset->mime.c_str(), nullptr);
    if (asset->csp) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// "ruvo-asset://localhost/" followed by the file's absolute path percent-encoded as one
// segment (every "/" as %2F, spaces as %20): only files in the allowed set.
void serve_allowed_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto* serving = static_cast<const PageServing*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::unique_ptr<char, decltype(&g_free)> path(
        raw_path && raw_path[0] == '/' ? g_uri_unescape_string(raw_path + 1, nullptr) : nullptr, g_free);
    // The decoded path must itself be absolute and accepted by the scope before any file is
    // touched.
    if (!path || path.get()[0] != '/' || !serving->scope->allows(std::filesystem::path(path.get()))) {
        finish_error(request, G_IO_ERROR_PERMISSION_DENIED, "not allowed");
        return;
    }
    GFile* file = g_file_new_for_path(path.get());
    GError* error = nullptr;
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    GFileInputStream* stream = nullptr;
    // Only a regular file is opened; a folder or other type, or a failed query, finishes with the
    // query's error or with "not a file".
    if (info && g_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR)
        stream = g_file_read(file, nullptr, error ? nullptr : &error);
    if (!stream) {
        if (error) {
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        } else {
            finish_error(request, G_IO_ERROR_NOT_REGULAR_FILE, "not a file");
        }
    } else {
        gboolean uncertain = FALSE;
        // The MIME type is guessed from the file name alone, since no data is given, and falls
        // back to application/octet-stream.
        char* type = g_content_type_guess(path.get(), nullptr, 0, &uncertain);
        char* mime = g_content_type_get_mime_type(type);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), g_file_info_get_size(info));
        webkit_uri_scheme_response_set_content_type(response, mime ? mime : "application/octet-stream");
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_free(mime);
        g_free(type);
        g_object_unref(stream);
    }
    if (info) g_object_unref(info);
    g_object_unref(file);
}

}  // namespace

void register_page_schemes(WebKitWebContext* context, const PageServing& serving) {
    // The handlers only read through this pointer; no destroy function is given, because the
    // serving struct is not owned here.
    auto* data = const_cast<PageServing*>(&serving);
    const std::string page(kPageScheme), asset(kAssetScheme);
    webkit_web_context_register_uri_scheme(context, page.c_str(), serve_page, data, nullptr);
    webkit_web_context_register_uri_scheme(context, asset.c_str(), serve_allowed_file, data, nullptr);

    // Both secure, so the page is a secure context that may load allowed files; the page
    // scheme CORS-enabled, so its module script loads from its own origin.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, page.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, asset.c_str());
}

}  // namespace ruvo::gtk

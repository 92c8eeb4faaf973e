/*
 * Writes the sign-in address into a private HTML page on disk and tracks every such page so it can
 * be removed. HandoffPage::write makes a fresh folder with mkdtemp, creates the file exclusively
 * and writes the escaped redirect page from handoff_html into it. It then wraps folder and file in
 * a HandoffPage, whose constructor records it in a process-wide set and whose destructor
 * unregisters it and deletes file then folder. remove_handoff_pages walks that set under its
 * mutex, for exits that skip destructors.
 */
#include "core/auth/browser_handoff.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

namespace ruvo {
namespace {

// Reads errno at the moment of the call, so it must run before any other call that could change
// errno; the result reads "what: system message".
std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The text between the quotes of an attribute.
std::string attribute_text(std::string_view text) {
    // Escapes one character at a time, so an ampersand in the input is never escaped twice: a"b&c
    // becomes a&quot;b&amp;c.
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The pages out now, so that a program ending without unwinding still removes them.
struct OutPages {
    std::mutex mutex;
    std::set<const HandoffPage*> pages;
};
OutPages& out_pages() {
    static OutPages* out = new OutPages;  // never destroyed: a page may go after static objects
    return *out;
}

// The file goes first because rmdir removes only an empty folder; neither result is checked.
void remove_files(const std::filesystem::path& file, const std::filesystem::path& folder) {
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
}

// Loops because write may take only part of the text, and each pass drops the bytes already
// written. An interrupted call is retried; a zero or failing write returns false and leaves errno
// for the caller to read.
bool written_whole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string handoff_html(std::string_view address) {
    const std::string target = attribute_text(address);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           target +
           "\">\n<title>ruvo</title></head>\n"
           "<body><p><a href=\"" +
           target + "\">Entrar no ruvo</a></p></body></html>\n";
}

std::filesystem::path handoff_parent() {
    // The runtime folder counts only when it is set to an absolute path; otherwise the standard
    // temporary folder is used, and /tmp if even that cannot be found.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') return runtime;
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temporary;
}

Result<std::unique_ptr<HandoffPage>> HandoffPage::write(const std::filesystem::path& parent, std::string_view address) {
    using Made = Result<std::unique_ptr<HandoffPage>>;
    // mkdtemp makes the folder with mode 0700, under a name nobody can have taken first.
    std::string folder = (parent / "ruvo-sign-in-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return Made::failure(system_error("sign-in page folder"));
    const std::filesystem::path file = std::filesystem::path(folder) / "sign-in.html";
    // O_EXCL and O_NOFOLLOW refuse any file or link already at that name; O_CLOEXEC keeps the
    // descriptor out of programs started later, the browser included.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const std::string failure = system_error("sign-in page");
        ::rmdir(folder.c_str());
        return Made::failure(failure);
    }
    const bool written = written_whole(fd, handoff_html(address));
    // Taken right after the write and before close, so errno still comes from a failed write; on
    // success this text goes unused.
    const std::string failure = system_error("sign-in page");
    ::close(fd);
    std::unique_ptr<HandoffPage> page(new HandoffPage(folder, file));
    if (!written) return Made::failure(failure);  // the page's end removes what was made
    return page;
}

HandoffPage::HandoffPage(std::filesystem::path folder, std::filesystem::path file)
    : folder_(std::move(folder)), file_(std::move(file)) {
    // Registration and removal share the mutex with remove_handoff_pages, so that walk never sees
    // the set change under it.
    std::lock_guard hold(out_pages().mutex);
    out_pages().pages.insert(this);
}

HandoffPage::~HandoffPage() {
    {
        std::lock_guard hold(out_pages().mutex);
        out_pages().pages.erase(this);
    }
    remove_files(file_, folder_);
}

void remove_handoff_pages() {
    std::lock_guard hold(out_pages().mutex);
    // Removes only the files; the pages stay registered, and their destructors try the same
    // removals again if they run.
    for (const HandoffPage* page : out_pages().pages) remove_files(page->path(), page->path().parent_path());
}

std::string HandoffPage::file_url() const {
    // GLib escapes whatever the path holds that a URI may not.
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(file_.c_str(), nullptr, nullptr), g_free);
    // An empty string when GLib gives back no URI.
    return uri ? uri.get() : "";
}

}  // namespace ruvo

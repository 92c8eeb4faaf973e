#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ruvo {

// The sign-in page's address reaches the browser through a small page in a file that only this
// user can read, which sends the browser on to it. Handed over as it is, the address and its
// ticket would stand on the browser's command line, which every local user can read in /proc:
// one could then complete the sign-in first, with an account of their own.
class HandoffPage {
public:
    // Writes the page into a new folder of its own (mode 0700, the file 0600) under `parent`.
    // Fails with the system's error text.
    static Result<std::unique_ptr<HandoffPage>> write(const std::filesystem::path& parent, std::string_view address);
    ~HandoffPage();  // removes the file and its folder
    HandoffPage(const HandoffPage&) = delete;
    HandoffPage& operator=(const HandoffPage&) = delete;

    const std::filesystem::path& path() const { return file_; }
    // The file's address, for the browser.
    std::string file_url() const;

private:
    HandoffPage(std::filesystem::path folder, std::filesystem::path file);

    std::filesystem::path folder_;
    std::filesystem::path file_;
};

// The page: a refresh to `address` at once, and a link to it for a browser that does not
// follow refreshes.
std::string handoff_html(std::string_view address);

// Removes the pages still out, for a program that ends without unwinding.
void remove_handoff_pages();

// Where the page's folder goes: the user's runtime folder when there is one, else the
// temporary folder.
std::filesystem::path handoff_parent();

}  // namespace ruvo

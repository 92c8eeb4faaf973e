// Join-code extraction over any list of texts (one per line): an answer is always eight
// characters of the alphabet, and the command-line rule never crashes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> urls;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
        urls.push_back(text.substr(start, at - start));
    }
    urls.push_back(text.substr(start));

    if (const auto code = ruvo::join_code_from_urls(urls)) {
        if (code->size() != 8) std::abort();
        for (char c : *code) {
            if (ruvo::kJoinCodeAlphabet.find(c) == std::string_view::npos) std::abort();
        }
    }
    (void)ruvo::link_from_args(urls);
    return 0;
}

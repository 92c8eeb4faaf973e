#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace ruvo::testing {

// What a browser handed the sign-in's local page goes on to: the address of its refresh.
inline std::string address_behind(const std::string& page_url) {
    const std::string path = page_url.substr(std::string("file://").size());  // test paths need no decoding
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    std::smatch refresh;
    const std::string page = text.str();
    if (!std::regex_search(page, refresh, std::regex("http-equiv=\"refresh\" content=\"0;url=([^\"]*)\""))) return "";
    return std::regex_replace(refresh[1].str(), std::regex("&amp;"), "&");
}

}  // namespace ruvo::testing

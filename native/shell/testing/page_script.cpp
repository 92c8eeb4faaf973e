/*
 * Builds the one page script file from the settings, the shared helpers and a test's own script.
 */
#include "shell/testing/page_script.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ruvo::testing {
namespace {

std::string text_of(const std::string& path) {
    std::ifstream file(path);
    // Throws, so a missing helper or script fails the test rather than writing a partial page
    // script.
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::string page_script(const TempDir& folder, const std::string& name, const nlohmann::json& settings,
                        const std::string& script_path) {
    const std::string path = folder.path() + "/" + name;
    // The stream is a temporary, flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << "window.e2e = " << settings.dump() << ";\n{\n"
                        << text_of(RUVO_PAGE_KIT) << text_of(script_path) << "}\n";
    return path;
}

}  // namespace ruvo::testing

/*
 * Lists every process from /proc with its parent, walks the tree below a root breadth-first, and
 * sums each member's PSS from its smaps_rollup in MiB, in total and by role. Each call reads /proc
 * afresh, so a tree is the one at the moment of listing. A process that ends between listing and
 * reading adds 0 and still counts in `processes`.
 */
#include "shell/testing/memory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace ruvo::testing {
namespace {

// Takes the number after "PPid:" in the status file; 0 when the file cannot be read, which is what
// a process that has just ended gives.
pid_t parent_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("PPid:", 0) == 0) return static_cast<pid_t>(std::atoi(line.c_str() + 5));
    return 0;
}

std::vector<pid_t> all_processes() {
    std::vector<pid_t> pids;
    std::error_code ignored;  // a process may end while the folder is read
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) pids.push_back(std::stoi(name));
    }
    return pids;
}

}  // namespace

// smaps_rollup gives figures in kB, hence the division by 1024: "Pss: 2048 kB" gives 2.0.
double rollup_mib(pid_t pid, std::string_view field) {
    const std::string prefix = std::string(field) + ":";
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.starts_with(prefix)) return std::atof(line.c_str() + prefix.size()) / 1024.0;
    return 0;
}

std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    // Processes whose parent could not be read fall under key 0, below no real root.
    for (pid_t pid : all_processes()) children[parent_of(pid)].push_back(pid);
    std::vector<pid_t> tree{root};
    // Walks by index rather than by iterator because push_back may reallocate `tree` while it
    // grows; each child is appended and visited in turn, breadth-first.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (pid_t child : children[tree[i]]) tree.push_back(child);
    return tree;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (pid_t pid : all_processes())
        if (parent_of(pid) == parent) children.push_back(pid);
    return children;
}

TreeMemory tree_memory(pid_t root) {
    TreeMemory memory;
    for (pid_t pid : process_tree(root)) {
        // Other processes take their kernel command name as their role, which is at most 15
        // characters.
        std::string role = "ui";
        if (pid != root) std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), role);
        const double pss = rollup_mib(pid, "Pss");
        memory.pss_mib += pss;
        memory.pss_mib_by_role[role] += pss;
        memory.anon_pss_mib_by_role[role] += rollup_mib(pid, "Pss_Anon");
        ++memory.processes;
    }
    return memory;
}

}  // namespace ruvo::testing

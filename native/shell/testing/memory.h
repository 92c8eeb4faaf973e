#pragma once

// The memory of a program and every process it started (UI, network and web processes, the
// sandbox's helpers), for the shell's tests and benchmarks. PSS counts a page shared by n
// processes as 1/n in each, so the sum over a tree counts it once.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo::testing {

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root);

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent);

// One figure of a process's memory summary (/proc/PID/smaps_rollup), such as "Pss" or
// "Private_Dirty"; 0 once it has ended.
double rollup_mib(pid_t pid, std::string_view field);

struct TreeMemory {
    double pss_mib = 0;
    std::size_t processes = 0;
    // Summed by the process's role: "ui" for `root` itself, else its name as the kernel gives it
    // ("WebKitWebProces", "WebKitNetworkPr", ...). Anonymous PSS is the part that the page,
    // its engine and its drawing allocate; the rest is mapped files, shared with every other
    // program that maps them and so swinging with what else runs on the machine.
    std::map<std::string, double> pss_mib_by_role, anon_pss_mib_by_role;
};

// The PSS summed over the process tree of `root`.
TreeMemory tree_memory(pid_t root);

}  // namespace ruvo::testing

#pragma once

// One running instance per user. The first start holds a lock file and listens on a Unix
// socket beside it, in a folder that only this user can enter; a second start finds the lock
// taken and hands its command line to the running instance over that socket, then ends.
// The kernel lets the lock go with its process, so a socket left by a crashed instance is
// taken over by the next start. Both ends still check that the other runs as the same user.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/instance_message.h"
#include "core/startup.h"

namespace ruvo::gtk {

class InstanceListener;

// The folder of the instance's socket and lock: $XDG_RUNTIME_DIR when it is this user's and
// closed to everyone else (no access for group or others), otherwise the program's own folder
// under the user's cache folder ($XDG_CACHE_HOME or ~/.cache), created closed and checked the
// same way. None when neither can be had: the start then runs without the rule.
std::optional<std::string> instance_folder(const EnvLookup& env);

enum class InstanceRole { first, second };

// Takes the lock and listens, or finds that a running instance holds the lock. Never blocks.
struct InstanceClaim {
    InstanceRole role;
    std::unique_ptr<InstanceListener> listener;  // set for the first instance
};
InstanceClaim claim_instance(const std::string& folder, const std::string& name);

enum class SecondStart {
    handed_over,  // the running instance handled the message
    gave_up,      // not found within the looks, or not handled within the send limit
    stranger,     // the folder or the listener is another user's: nothing was sent
};

// A second start: looks for the running instance (kInstanceLooks times, kInstanceLookInterval
// apart), sends the message and waits at most kInstanceSendLimit for it to be handled. Never
// waits longer, whatever the other side does. After handed_over or gave_up the caller ends
// with kSecondStartExitCode; after stranger it runs as an instance of its own.
SecondStart forward_to_running_instance(const std::string& folder, const std::string& name,
                                        const InstanceMessage& message);

// The first instance's end: accepts second starts on ui_thread (the default main context) and
// hands each decoded message to `on_message`. Connections from other users are dropped.
class InstanceListener {
public:
    // Takes the three descriptors: the folder, the held lock and the listening socket `name`.
    InstanceListener(int folder_fd, int lock_fd, int listening_fd, std::string name);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    void start(std::function<void(InstanceMessage)> on_message);

private:
    int folder_fd_;
    int lock_fd_;
    int fd_;
    std::string name_;
    unsigned source_ = 0;
    std::function<void(InstanceMessage)> on_message_;
};

}  // namespace ruvo::gtk

#pragma once

// One running instance per user: the first start holds an abstract-namespace Unix socket
// named from the application identifier; a second start hands its command line to it over
// that socket and ends. Abstract names vanish with their process, so nothing is left behind,
// but they have no owner either: both ends check that the other runs as the same user.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/instance_message.h"

namespace ruvo::gtk {

class InstanceListener;

enum class InstanceRole { first, second };

// Claims the name, or finds that another process holds it. Never blocks.
struct InstanceClaim {
    InstanceRole role;
    std::unique_ptr<InstanceListener> listener;  // set for the first instance
};
InstanceClaim claim_instance(const std::string& name);

// The endpoint name: the identifier's name and the user, so that users do not meet.
std::string instance_name_for_user(std::string_view endpoint_name);

enum class SecondStart {
    handed_over,  // the running instance handled the message
    gave_up,      // not found within the looks, or not handled within the send limit
    stranger,     // another user holds the name: nothing was sent
};

// A second start: looks for the running instance (kInstanceLooks times, kInstanceLookInterval
// apart), sends the message and waits at most kInstanceSendLimit for it to be handled. Never
// waits longer, whatever the holder of the name does. After handed_over or gave_up the caller
// ends with kSecondStartExitCode; after stranger it runs as an instance of its own.
SecondStart forward_to_running_instance(const std::string& name, const InstanceMessage& message);

// The first instance's end: accepts second starts on ui_thread (the default main context) and
// hands each decoded message to `on_message`. Connections from other users are dropped.
class InstanceListener {
public:
    explicit InstanceListener(int listening_fd);
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    void start(std::function<void(InstanceMessage)> on_message);

private:
    int fd_;
    unsigned source_ = 0;
    std::function<void(InstanceMessage)> on_message_;
};

}  // namespace ruvo::gtk

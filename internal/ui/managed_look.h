// What the window shows of an organisation's policy: which form fields are read-only and why, whether
// disconnecting is offered, and the status line's "由 … 管理".
#pragma once

#include <string>

#include "ipc/records.h"

namespace brivel::ui {

// The note beside a field the policy sets (also in the name a screen reader hears).
inline constexpr const char* kManagedNote = "(组织策略)";

struct ManagedLook {
    struct Field {
        bool locked = false;
        std::string tip;  // the tooltip naming the policy; empty while not locked
        bool operator==(const Field&) const = default;
    };
    // In the form's order: the controller field holds the controller and its port.
    Field server, network, secret, vip, proto;
    // Always on: the window offers no disconnect (the service refuses it to everyone).
    bool hideDisconnect = false;
    // The status line's text; empty while nothing is managed.
    std::string footer;
    bool operator==(const ManagedLook&) const = default;
};

// From what getConfig says manages the settings. A field is read-only when the policy sets any
// of the settings it holds; the service refuses a change of those whatever the window shows.
ManagedLook ComputeManagedLook(const ipc::Managed& managed);

}  // namespace brivel::ui

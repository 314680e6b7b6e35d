// The window's managed look from getConfig's "managed", "managedBy" and "alwaysOn".
#include "ui/managed_look.h"

#include <algorithm>
#include <initializer_list>

#include "ipc/policy_values.h"

namespace brivel::ui {
namespace {

bool has(const ipc::Managed& m, const char* field) {
    return std::find(m.Fields.begin(), m.Fields.end(), field) != m.Fields.end();
}

// "组织策略设置: 主控地址 (Controller)": what an administrator looks for in the Group Policy editor.
// The secret names both of its values: the window cannot tell which of them held it.
ManagedLook::Field fieldFor(const ipc::Managed& m, std::initializer_list<const char*> fields) {
    ManagedLook::Field f;
    std::string named;
    for (const char* field : fields) {
        if (!has(m, field)) continue;
        f.locked = true;
        for (const auto& info : ipc::kPolicyValues) {
            if (std::string_view(info.field) != field) continue;
            if (!named.empty()) named += ", ";
            named += std::string(info.title) + " (" + info.name + ")";
        }
    }
    if (f.locked) f.tip = "组织策略设置: " + named;
    return f;
}

}  // namespace

ManagedLook ComputeManagedLook(const ipc::Managed& m) {
    ManagedLook look;
    look.server = fieldFor(m, {"controller", "port"});
    look.network = fieldFor(m, {"network"});
    look.secret = fieldFor(m, {"secret"});
    look.vip = fieldFor(m, {"vip"});
    look.proto = fieldFor(m, {"protocol"});
    look.hideDisconnect = m.AlwaysOn;
    if (!m.By.empty()) {
        look.footer = "由 " + m.By + " 管理";
    } else if (!m.Fields.empty() || m.AlwaysOn) {
        look.footer = "由组织策略管理";
    }
    return look;
}

}  // namespace brivel::ui

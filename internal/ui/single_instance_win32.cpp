// The user's one window in a session: the named mutex that claims the place, and the registered
// message by which a second start hands over to the first.
#include "ui/single_instance.h"

#include <aclapi.h>
#include <sddl.h>

#include "ipc/contract.h"
#include "platform/access_win32.h"
#include "platform/locations.h"
#include "platform/security_win32.h"
#include "platform/system.h"

namespace brivel::ui {

using win32::Widen;

std::string InstanceClaim::nameFor(const std::string& userSid, const std::string& pipeName) {
    std::string name = "Brivel.Client." + userSid;
    if (pipeName != ipc::kPipeName) {
        // A name in a namespace may hold anything but a backslash.
        std::string pipe = pipeName;
        for (char& c : pipe)
            if (c == '\\') c = '/';
        name += "." + pipe;
    }
    return name;
}

InstanceClaim InstanceClaim::Claim() {
    InstanceClaim claim;
    auto sid = platform::security::currentUserSid();
    if (!sid) {
        claim.note_ = "单实例: 读不到本用户的 SID: " + sid.error().message;
        return claim;
    }
    const std::string name = nameFor(*sid, platform::PipeName(ipc::kPipeName));
    claim.message_ = RegisterWindowMessageW(Widen(name + ".Show").c_str());
    auto sd = platform::security::DescriptorFromSddl(instanceMutexSddl(*sid));
    if (!sd) {
        claim.note_ = "单实例: " + sd.error().message;
        return claim;
    }
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd->get(), FALSE};
    // The session's namespace (Local\): one place per user and session, whichever desktop.
    HANDLE h = CreateMutexExW(&sa, Widen("Local\\" + name).c_str(), 0, platform::access::kInstanceMutex);
    const DWORD made = GetLastError();
    if (!h) {
        // Refused: an object of that name that another account made. It holds no place of ours.
        claim.note_ = "单实例: " + platform::LastOsError().message;
        return claim;
    }
    claim.mutex_.reset(h);
    if (made != ERROR_ALREADY_EXISTS) return claim;
    // One that was there: ours only when this user owns it.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR held = nullptr;
    if (GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &held) !=
        ERROR_SUCCESS) {
        claim.note_ = "单实例: 读不到已有互斥体的所有者";
        return claim;
    }
    const win32::UniqueLocal hold(held);
    if (platform::security::sidText(owner) != *sid) {
        claim.note_ = "单实例: 同名互斥体属于 " + platform::security::sidText(owner) + ", 不是本用户的";
        return claim;
    }
    claim.heldElsewhere_ = true;
    return claim;
}

void InstanceClaim::wakeHolder() const {
    if (!message_) return;
    // The holder brings its window in front: this start, which the user just made, lends it the
    // right to.
    AllowSetForegroundWindow(ASFW_ANY);
    PostMessageW(HWND_BROADCAST, message_, 0, 0);
}

void InstanceClaim::answerIn(tk::MainWindow* window, std::function<void()> show) const {
    if (!message_ || !window) return;
    // An unelevated second start may ask an elevated first one.
    ChangeWindowMessageFilterEx(window->hwnd(), message_, MSGFLT_ALLOW, nullptr);
    const UINT message = message_;
    window->hooks.push_back([message, show = std::move(show)](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != message) return std::nullopt;
        show();
        return 0;
    });
}

}  // namespace brivel::ui

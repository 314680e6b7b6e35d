// Interface and route change notifications from the IP helper.
#include "platform/network.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

namespace brivel::platform {
namespace {

// The IP helper's library is not one the system always maps from its own folder: it is loaded by
// full path from there on first use (a library of that name beside the programs is never taken).
struct IpHelper {
    decltype(&NotifyIpInterfaceChange) notifyInterfaces = nullptr;
    decltype(&NotifyRouteChange2) notifyRoutes = nullptr;
    decltype(&CancelMibChangeNotify2) cancel = nullptr;
};

const IpHelper& ipHelper() {
    static const IpHelper helper = [] {
        IpHelper h;
        HMODULE m = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!m) return h;
        h.notifyInterfaces = reinterpret_cast<decltype(&NotifyIpInterfaceChange)>(
            reinterpret_cast<void*>(GetProcAddress(m, "NotifyIpInterfaceChange")));
        h.notifyRoutes = reinterpret_cast<decltype(&NotifyRouteChange2)>(
            reinterpret_cast<void*>(GetProcAddress(m, "NotifyRouteChange2")));
        h.cancel = reinterpret_cast<decltype(&CancelMibChangeNotify2)>(
            reinterpret_cast<void*>(GetProcAddress(m, "CancelMibChangeNotify2")));
        if (!h.cancel) h = IpHelper{};  // nothing registered that could not be cancelled
        return h;
    }();
    return helper;
}

class IpHelperWatch final : public NetworkWatch {
public:
    explicit IpHelperWatch(std::function<void()> onChange) : onChange_(std::move(onChange)) {
        const IpHelper& h = ipHelper();
        // Without the initial notifications: only what changes from now on counts.
        if (h.notifyInterfaces &&
            h.notifyInterfaces(AF_UNSPEC, &IpHelperWatch::interfaceChanged, this, FALSE, &interfaces_) != NO_ERROR)
            interfaces_ = nullptr;
        if (h.notifyRoutes &&
            h.notifyRoutes(AF_UNSPEC, &IpHelperWatch::routeChanged, this, FALSE, &routes_) != NO_ERROR)
            routes_ = nullptr;
    }
    ~IpHelperWatch() override {
        // Each cancel waits for a callback under way to return.
        const IpHelper& h = ipHelper();
        if (routes_) h.cancel(routes_);
        if (interfaces_) h.cancel(interfaces_);
    }

private:
    static void WINAPI interfaceChanged(PVOID self, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE type) {
        if (type != MibInitialNotification) static_cast<IpHelperWatch*>(self)->changed();
    }
    static void WINAPI routeChanged(PVOID self, PMIB_IPFORWARD_ROW2 row, MIB_NOTIFICATION_TYPE type) {
        // Only the default route tells where the traffic goes now; the mesh's own routes come and
        // go with the core and say nothing about the machine's network.
        if (type == MibInitialNotification || !row || row->DestinationPrefix.PrefixLength != 0) return;
        static_cast<IpHelperWatch*>(self)->changed();
    }
    void changed() noexcept {
        try {
            onChange_();
        } catch (...) {
            // A system thread runs this: nothing may leave it.
        }
    }

    std::function<void()> onChange_;
    HANDLE interfaces_ = nullptr;
    HANDLE routes_ = nullptr;
};

}  // namespace

std::unique_ptr<NetworkWatch> WatchNetwork(std::function<void()> onChange) {
    return std::make_unique<IpHelperWatch>(std::move(onChange));
}

}  // namespace brivel::platform

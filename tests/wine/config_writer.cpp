// Test helper: saves two configurations alternately, forever, until it is killed.
#include "svc/config.h"

int wmain() {
    brivel::ipc::Config a{"10.0.0.1", 11010, "alpha", "secret-a", "", "kcp"};
    brivel::ipc::Config b{"10.0.0.2", 7000, "bravo", std::string(4000, 'b'), "10.126.0.4", "quic"};
    for (unsigned i = 0;; ++i)
        brivel::IgnoreError(brivel::svc::SaveConfig(i % 2 ? b : a), "killed mid-write on purpose");
}

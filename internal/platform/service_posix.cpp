// There is no service control manager natively.
#include "platform/service.h"

namespace brivel::platform {

Result<void> RunServiceDispatcher(const std::string&, ServiceMain) {
    return Fail("the service control manager exists only on Windows");
}

}  // namespace brivel::platform

// Security descriptors of the protected files, the same text on both builds.
#include "platform/fs.h"

namespace brivel::platform {

std::string ProtectionSddl(Protection p) {
    switch (p) {
        case Protection::DataRoot: return "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
        case Protection::SecretFile: return "D:P(A;;FA;;;SY)(A;;FA;;;BA)";
        case Protection::ReadOnlySecret: return "D:P(A;;FR;;;SY)(A;;FR;;;BA)";
        case Protection::Inherited: break;
    }
    return {};
}

}  // namespace brivel::platform

// Where both programs meet: the data root and the pipe a test run points them at.
#include <gtest/gtest.h>

#include "ipc/contract.h"
#include "platform/locations.h"
#include "support/temp_dir.h"
#include "svc/paths.h"

namespace brivel::platform {
namespace {

using brivel::testing::ScopedEnv;
using brivel::testing::TempDir;

TEST(Locations, PipeAndDataRootFollowTheirVariables) {
    {
        ScopedEnv pipe{kPipeNameEnv, ""};
        EXPECT_EQ(PipeName(ipc::kPipeName), ipc::kPipeName);
    }
    {
        ScopedEnv pipe{kPipeNameEnv, "/tmp/elsewhere.sock"};
        EXPECT_EQ(PipeName(ipc::kPipeName), "/tmp/elsewhere.sock");
    }
    TempDir dir;
    ScopedEnv root{kDataRootEnv, dir.path()};
    EXPECT_EQ(DataRoot(), dir.path());
    EXPECT_EQ(svc::TokenPath(), dir.path() + "/ipc.token");
}

}  // namespace
}  // namespace brivel::platform

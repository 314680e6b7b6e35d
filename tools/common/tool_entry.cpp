// main and wmain for the developer tools and the stand-ins, around ToolMain.
#include "tool_entry.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/win32_util.h"

int wmain(int argc, wchar_t** argv) {
    // Bytes exactly as written: no CR added before each LF (the stand-ins' output is compared
    // byte for byte, and a JSON line must stay one line).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(brivel::win32::Narrow(argv[i]));
    return ToolMain(args);
}
#else
int main(int argc, char** argv) {
    return ToolMain(std::vector<std::string>(argv + 1, argv + argc));
}
#endif

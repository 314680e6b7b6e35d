// How a tool gets a picture of one of a kit program's windows as the window paints it, with nothing
// else of the screen in it (the demo's screenshots): the tool asks, the window answers with its pixels.
//
// PrintWindow from the tool's process would do on Windows, but under Wine a device context does
// not cross into the process that owns the window, and a copy of the screen shows whatever lies
// over the window (Wine's own tray strip, a balloon). So the tool sends the window's top-level
// kit window PrintRequestMessage(): wParam the tool's window that takes the answer, lParam the
// window to paint (0: the one asked; else another window of its thread, such as its open popup
// menu). The window paints that window's client area with PrintWindow in its own process and
// sends the pixels back to the tool's window as WM_COPYDATA messages tagged kPrintReplyTag, each
// a PrintChunk followed by its rows; the request's result is 1 when all were taken. Only on a
// machine marked for testing (platform::TestingMachine); elsewhere the request is not answered.
#pragma once

#include <windows.h>

#include <cstdint>

namespace brivel::tk {

inline constexpr const wchar_t* kPrintRequestName = L"Brivel.PrintRequest";
inline constexpr ULONG_PTR kPrintReplyTag = 0x57505242;  // "BRPW"
// Rows go in pieces of about this size: a message's data crosses Wine's server in one request.
inline constexpr size_t kPrintChunkBytes = 512 * 1024;

// Followed by rows × width pixels, 32 bits each (blue, green, red, unused), the top row first.
struct PrintChunk {
    int32_t width;
    int32_t height;
    int32_t firstRow;
    int32_t rows;
};

// The registered message (the same number in every process of the session).
UINT PrintRequestMessage();

}  // namespace brivel::tk

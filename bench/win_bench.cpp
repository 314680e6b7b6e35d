// Windows figures under Wine: the status round trip over a named pipe through the real server and
// through the raw echo server, and the peer table's paint with 10 and with 1,000 rows.
// Prints "name microseconds" lines; each figure is the median of several runs.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "common/strings.h"
#include "platform/system.h"
#include "ipc/codec.h"
#include "ui/panels.h"

using namespace brivel;
using namespace brivel::bench;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double medianMicros(int runs, int iterations, F&& body) {
    std::vector<double> per;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        for (int i = 0; i < iterations; ++i) body();
        per.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / iterations);
    }
    std::sort(per.begin(), per.end());
    return per[per.size() / 2];
}

std::string pipeName(const char* what) {
    uint8_t r[4] = {};
    (void)platform::RandomBytes(r, 4);
    return std::string("\\\\.\\pipe\\brivel-bench-") + what + "-" + HexLower(r, 4);
}

}  // namespace

int wmain() {
    const std::string statusLine = "{\"id\":1,\"method\":\"status\"}\n";
    {
        const std::string pipe = pipeName("svc");
        RealService svc(pipe);
        LineClient client(pipe);
        for (int i = 0; i < 200; ++i) client.roundTrip(statusLine);  // warm up
        std::printf("pipe_server_us %.2f\n", medianMicros(5, 2000, [&] { client.roundTrip(statusLine); }));
    }
    {
        const std::string pipe = pipeName("echo");
        EchoServer echo(pipe, StatusReply());
        LineClient client(pipe);
        for (int i = 0; i < 200; ++i) client.roundTrip(statusLine);
        std::printf("pipe_echo_us %.2f\n", medianMicros(5, 2000, [&] { client.roundTrip(statusLine); }));
    }
    {
        auto win = ui::tk::MainWindow::New("bench");
        if (!win) return 1;
        auto table = ui::PeerTableView::New(win->get());
        if (!table) return 1;
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 676, -254, 1, 32, BI_RGB};
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        SelectObject(dc, bmp);
        for (int rows : {10, 1000}) {
            auto list = std::make_shared<ipc::PeerList>(static_cast<size_t>(rows));
            for (int i = 0; i < rows; ++i) {
                (*list)[i] = ipc::Peer{"10.126.0." + std::to_string(i % 250), "host-" + std::to_string(i), 40 + i % 200,
                                       i % 3, "udp", 0, 0, i % 2 == 0, "FullCone", false};
            }
            (*table)->setRows(list);
            for (int i = 0; i < 20; ++i) (*table)->paint(dc, {0, 0, 676, 254}, 96);
            std::printf("paint%d_us %.2f\n", rows,
                        medianMicros(7, 200, [&] { (*table)->paint(dc, {0, 0, 676, 254}, 96); }));
        }
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    return 0;
}

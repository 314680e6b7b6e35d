// Windows figures under Wine: the peer table's paint with 10 and with 1,000 rows (the status round
// trip has roundtrip_bench). Prints "name microseconds" lines; each figure is the median of
// several runs.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "ipc/records.h"
#include "ui/panels.h"

using namespace brivel;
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

}  // namespace

int wmain() {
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

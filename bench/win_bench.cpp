// Windows figures under Wine: the peer table's paint with 10 and with 1,000 rows, and a refresh of
// 20,000 rows sorted by each column against one in the service's order (the status round trip has
// roundtrip_bench). Prints "name value" lines: the median paint time of each table and
// the median ratio of blocks timed in turn.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ipc/records.h"
#include "ui/hero_panel.h"
#include "ui/peer_table.h"

using namespace brivel;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double micros(int iterations, F&& body) {
    const auto t0 = Clock::now();
    for (int i = 0; i < iterations; ++i) body();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / iterations;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::shared_ptr<ipc::PeerList> peers(int rows) {
    auto list = std::make_shared<ipc::PeerList>(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        (*list)[i] = ipc::Peer{"10.126.0." + std::to_string(i % 250),
                               "host-" + std::to_string(i),
                               40 + i % 200,
                               i % 3,
                               "udp",
                               0,
                               0,
                               i % 2 == 0,
                               "FullCone",
                               false};
    }
    return list;
}

}  // namespace

int wmain() {
    {
        auto win = tk::MainWindow::New("bench");
        if (!win) return 1;
        auto table = ui::PeerTableView::New(win->get());
        if (!table) return 1;
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 676, -254, 1, 32, BI_RGB};
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        SelectObject(dc, bmp);
        // Two tables, timed in alternating blocks so that a slow phase of the machine falls on
        // both; the figure is the median of the blocks' ratios.
        auto large = ui::PeerTableView::New(win->get());
        if (!large) return 1;
        (*table)->setRows(peers(10));
        (*large)->setRows(peers(1000));
        auto paintSmall = [&] { (*table)->paint(dc, {0, 0, 676, 254}, 96); };
        auto paintLarge = [&] { (*large)->paint(dc, {0, 0, 676, 254}, 96); };
        for (int i = 0; i < 20; ++i) paintSmall(), paintLarge();
        std::vector<double> small, big, ratios;
        for (int block = 0; block < 15; ++block) {
            small.push_back(micros(100, paintSmall));
            big.push_back(micros(100, paintLarge));
            ratios.push_back(big.back() / small.back());
        }
        std::printf("paint10_us %.2f\npaint1000_us %.2f\npaint_ratio %.3f\n", median(small), median(big),
                    median(ratios));
        // A refresh of 20,000 rows (setRows and the paint it asks for): sorted by each column
        // against the service's order, in alternating blocks.
        auto plain = ui::PeerTableView::New(win->get());
        auto sorted = ui::PeerTableView::New(win->get());
        if (!plain || !sorted) return 1;
        const auto a = peers(20000), b = peers(20000);
        for (auto& p : *b) p.LatencyMs += 1;  // a changed table, as every refresh brings
        int turn = 0;
        auto refresh = [&](ui::PeerTableView* t) {
            t->setRows(++turn % 2 ? a : b);
            t->paint(dc, {0, 0, 676, 254}, 96);
        };
        for (int c = 0; c < ui::kPeerColumns; ++c) {
            (*sorted)->setSort({c, false});
            refresh(*plain), refresh(*sorted);
            std::vector<double> r, u, so;
            for (int block = 0; block < 5; ++block) {
                u.push_back(micros(10, [&] { refresh(*plain); }));
                so.push_back(micros(10, [&] { refresh(*sorted); }));
                r.push_back(so.back() / u.back());
            }
            std::printf("setrows_unsorted_us %d %.0f\nsetrows_sorted_us %d %.0f\nsetrows_ratio %d %.2f %.2f\n", c,
                        median(u), c, median(so), c, median(r), *std::max_element(r.begin(), r.end()));
        }
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    return 0;
}

// The main window's display rules and the client's layout and peer-table arithmetic, without any window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "ipcclient/client.h"
#include "ui/display.h"
#include "ui/geometry.h"

namespace brivel::ui {
namespace {

ipc::Status status(const std::string& state, const std::string& vip = "", size_t peers = 0) {
    ipc::Status s;
    s.State = state;
    s.Net.VIP = vip;
    auto list = std::make_shared<ipc::PeerList>(peers);
    for (size_t i = 0; i < peers; ++i) (*list)[i].IP = "10.126.0." + std::to_string(i + 2);
    s.Net.Peers = list;
    return s;
}

// The clock text is fixed, so labels can be compared exactly. An empty lastSig stands for a window
// that has shown nothing yet.
DisplayUpdate show(const ipc::Status& s, const std::string& lastSig = "") {
    return ComputeDisplay(&s, nullptr, lastSig, "08:05:09");
}

TEST(Display, HeroTable) {
    struct Case {
        ipc::Status s;
        TextColor hero;
        std::string connect;
        bool busy;
        std::string tooltip;
    };
    ipc::Status err = status("error");
    ipc::Status errLong = status("error");
    errLong.LastError = std::string(40, 'x') + "中文字";  // 43 code points
    ipc::Status err42 = status("error");
    err42.LastError = std::string(41, 'y') + "中";
    const Case cases[] = {
        {err, {"错误: 未知错误", colDotError}, "连 接", false, "错误"},
        {errLong, {"错误: " + std::string(40, 'x') + "中文…", colDotError}, "连 接", false, "错误"},
        {err42, {"错误: " + std::string(41, 'y') + "中", colDotError}, "连 接", false, "错误"},
        {status("connected", "10.126.0.4", 3),
         {"已连接 · 3 个节点", colDotOk},
         "已连接",
         true,
         "已连接 · 3 个节点 · 10.126.0.4"},
        {status("connected", "", 2),
         {"已连接 · 2 个节点 · 等待分配 IP", colDotOk},
         "已连接",
         true,
         "已连接 · 2 个节点"},
        {status("connected", "10.126.0.4", 0),
         {"已连接 · 0 个节点", colDotOk},
         "已连接",
         true,
         "已连接 · 0 个节点 · 10.126.0.4"},
        // "No peers found" only while there are none to show.
        {status("connecting", "", 0),
         {"连接中… 未发现节点 (检查主控地址/端口/密钥)", colDotBusy},
         "连接中…",
         true,
         "连接中"},
        {status("connecting", "", 4), {"连接中… · 4 个节点", colDotBusy}, "连接中…", true, "连接中 · 4 个节点"},
        {status("disconnected"), {"未连接", colDotIdle}, "连 接", false, "未连接"},
        {status(""), {"未连接", colDotIdle}, "连 接", false, "未连接"},
        {status("weird"), {"未连接", colDotIdle}, "连 接", false, "未连接"},
    };
    for (const auto& c : cases) {
        DisplayUpdate u = show(c.s);
        EXPECT_EQ(u.hero, c.hero) << c.s.State;
        EXPECT_EQ(u.connectText, c.connect) << c.s.State;
        EXPECT_EQ(u.busy, c.busy) << c.s.State;
        // The tray says the state and the count too: the menu's first line, and after the name the tooltip.
        EXPECT_EQ(u.trayLine, c.tooltip) << c.s.State;
        EXPECT_EQ(u.tooltip, "Brivel · " + c.tooltip) << c.s.State;
        EXPECT_EQ(u.lastState, c.s.State);
        EXPECT_EQ(u.heroIp, c.s.Net.VIP.empty() ? "—" : c.s.Net.VIP);
    }
}

TEST(Display, RefreshLabelFootLeftAndErrors) {
    ipc::Status s = status("connected", "10.126.0.4");
    s.Core.Running = true;
    auto refresh = [&](int64_t age) {
        s.DataAgeSec = age;
        return *show(s).refresh;
    };
    EXPECT_EQ(refresh(-1), (TextColor{"暂无节点数据", colBad}));
    EXPECT_EQ(refresh(0), (TextColor{"上次刷新 08:05:09", colTextDim}));
    EXPECT_EQ(refresh(10), (TextColor{"上次刷新 08:05:09", colTextDim}));
    EXPECT_EQ(refresh(11), (TextColor{"数据滞后 11 秒(内核无响应)", colBad}));
    // Without a core there is nothing to be late with or to wait for: the time of the poll, dim.
    ipc::Status idle = status("disconnected");
    for (const int64_t age : {int64_t{-1}, int64_t{3}, int64_t{69}}) {
        idle.DataAgeSec = age;
        EXPECT_EQ(*show(idle).refresh, (TextColor{"上次刷新 08:05:09", colTextDim})) << age;
    }
    s.Core.Restarts = 0;
    EXPECT_EQ(show(s).footLeft, "就绪");
    s.Core.Restarts = 2;
    EXPECT_EQ(show(s).footLeft, "就绪 · 内核已自动重启 2 次");
    // A core that keeps being restarted says why.
    s.LastError = "exit status 1";
    EXPECT_EQ(show(s).footLeft, "内核已自动重启 2 次 · 原因: exit status 1");
    s.LastError = std::string(50, 'e');
    EXPECT_EQ(show(s).footLeft, "内核已自动重启 2 次 · 原因: " + std::string(42, 'e') + "…");

    const Error notRunning = ipcclient::ErrNotRunning();
    DisplayUpdate u = ComputeDisplay(nullptr, &notRunning, "sig", "x");
    EXPECT_EQ(u.hero, (TextColor{"未连接 · 服务未运行", colDotBusy}));
    EXPECT_EQ(u.heroIp, "—");
    EXPECT_EQ(u.refresh, (TextColor{"连不上 BrivelSvc", colBad}));
    EXPECT_EQ(u.busy, false);
    EXPECT_EQ(u.connectText, "连 接");
    EXPECT_EQ(u.tooltip, "Brivel · 服务未运行");
    EXPECT_EQ(u.trayLine, "服务未运行");
    EXPECT_EQ(u.tray, TrayState::Trouble);
    EXPECT_FALSE(u.tableSig || u.footLeft || u.lastState);  // the table and the rest keep what they show

    EXPECT_EQ(u.tableStale, true) << "the last rows stay, greyed";

    const Error other("响应不是合法 JSON");
    u = ComputeDisplay(nullptr, &other, "sig", "x");
    EXPECT_EQ(u.refresh, (TextColor{"刷新失败: 响应不是合法 JSON", colBad}));
    EXPECT_FALSE(u.hero || u.busy || u.tooltip || u.trayLine || u.tableSig || u.tray || u.tableStale);
    EXPECT_EQ(show(status("connected")).tableStale, false);
}

// A service that does not answer: whether it is registered at all, and since when it has not answered.
TEST(Display, AServiceThatIsAwaySaysWhatIsSoAndSinceWhen) {
    const Error notRunning = ipcclient::ErrNotRunning();
    DisplayContext away{"sig", "12:30:00", /*serviceInstalled=*/false, "12:29:54"};
    DisplayUpdate u = ComputeDisplay(nullptr, &notRunning, away);
    EXPECT_EQ(u.hero, (TextColor{kHeroNotInstalled, colDotBusy}));
    EXPECT_EQ(u.tooltip, "Brivel · 服务未安装");
    EXPECT_EQ(u.refresh, (TextColor{"连不上 BrivelSvc · 自 12:29:54", colBad}));
    away.serviceInstalled = true;
    EXPECT_EQ(ComputeDisplay(nullptr, &notRunning, away).hero, (TextColor{"未连接 · 服务未运行", colDotBusy}));
}

// The example of the tray's tooltip, and a line too long for the 127 characters a tooltip holds.
TEST(Display, TrayToolTipSaysTheStateWithinItsLimit) {
    EXPECT_EQ(TrayToolTip(TrayStateLine("已连接", 5, true, "10.126.0.135")),
              "Brivel · 已连接 · 5 个节点 · 10.126.0.135");
    EXPECT_EQ(TrayToolTip(kTrayLineAtStart), "Brivel · 未连接");
    const std::string prefix = "Brivel · ";  // 9 characters
    auto units = [](const std::string& s) {
        size_t n = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
        }
        return n;
    };
    const std::string fits(kToolTipMax - 9, 'a');
    EXPECT_EQ(TrayToolTip(fits), prefix + fits);
    const std::string over = fits + "b";
    EXPECT_EQ(TrayToolTip(over), prefix + fits.substr(1) + "…");
    EXPECT_EQ(units(TrayToolTip(over)), kToolTipMax);
    // CJK counts one each, a character above the basic plane two: never cut in the middle.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "节";
    EXPECT_EQ(units(TrayToolTip(wide)), kToolTipMax);
    std::string emoji;
    for (int i = 0; i < 100; ++i) emoji += "\xF0\x9F\x98\x80";
    const std::string cut = TrayToolTip(emoji);
    EXPECT_LE(units(cut), kToolTipMax);
    EXPECT_EQ((cut.size() - prefix.size() - 3) % 4, 0u) << "a whole character";
}

TEST(Display, ByteSizes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048524, "1023.9 KB"},
        {1048525, "1.0 MB"},
        {12897484, "12.3 MB"},
        {2147483648, "2.0 GB"},
        {UINT64_MAX, "16.0 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteSizeText(c.bytes), c.text) << c.bytes;
}

TEST(Display, TrayVariantFollowsTheHero) {
    const struct {
        const char* state;
        TrayState tray;
    } cases[] = {{"connected", TrayState::Connected},  {"connecting", TrayState::Connecting},
                 {"error", TrayState::Trouble},        {"disconnected", TrayState::Disconnected},
                 {"", TrayState::Disconnected},  // the hero says "未连接" for what it does not know
                 {"stopping", TrayState::Disconnected}};
    for (const auto& c : cases) {
        EXPECT_EQ(TrayStateOf(c.state), c.tray) << c.state;
        ipc::Status s;
        s.State = c.state;
        EXPECT_EQ(ComputeDisplay(&s, nullptr, "", "x").tray, c.tray) << c.state;
    }
}

TEST(Display, TableUpdatesOnlyWhenSomethingShownChanged) {
    ipc::Status a = status("connected", "10.126.0.4", 2);
    DisplayUpdate first = show(a, "");
    ASSERT_TRUE(first.tableSig);  // the first result always updates, even without peers
    // There are no peers here, yet the signature must differ from the empty lastSig; otherwise the
    // first table would not be drawn.
    EXPECT_TRUE(show(status("disconnected"), "").tableSig);
    ipc::Status traffic = a;
    // A copy, because the list is shared through the pointer: changing it in place would change a
    // as well, and the comparison would prove nothing.
    auto peers = std::make_shared<ipc::PeerList>(*a.Net.Peers);
    (*peers)[0].RxBytes = 999;
    (*peers)[1].TxBytes = 5;
    traffic.Net.Peers = peers;
    EXPECT_FALSE(show(traffic, *first.tableSig).tableSig);  // byte counters are not shown
    ipc::Status latency = a;
    auto p2 = std::make_shared<ipc::PeerList>(*a.Net.Peers);
    (*p2)[1].LatencyMs = 7;
    latency.Net.Peers = p2;
    // Latency has a column in the table, so a change in one peer's value is enough for an update.
    EXPECT_TRUE(show(latency, *first.tableSig).tableSig);
    ipc::Status state = a;
    state.State = "connecting";
    // The peers are the same as before, so the state has to be part of the signature along with
    // them.
    EXPECT_TRUE(show(state, *first.tableSig).tableSig);
}

TEST(Display, PeersSignature) {
    ipc::PeerList peers(1);
    peers[0] = ipc::Peer{"10.0.0.2", "nas", 12, 1, "udp", 5, 6, true, "FullCone", false};
    // The byte counters 5 and 6 are absent, which is what keeps traffic alone from redrawing the
    // table. A semicolon closes each peer, so an empty list gives an empty string.
    EXPECT_EQ(peersSig(peers), "10.0.0.2|nas|12|1|udp|true|FullCone|false;");
    EXPECT_EQ(peersSig({}), "");
}

TEST(Form, ConfigFromTheFields) {
    // Blanks around the values are cut, as they easily come along with pasted text. The last
    // argument is the index in the protocol list, where 4 is quic.
    ipc::Config c = FormConfig(" 10.0.0.1 ", " net ", " s ", " 10.126.0.4 ", 4);
    EXPECT_EQ(c.Controller, "10.0.0.1");
    EXPECT_EQ(c.Port, 11010);
    EXPECT_EQ(c.Network, "net");
    EXPECT_EQ(c.Secret, "s");
    EXPECT_EQ(c.VIP, "10.126.0.4");
    EXPECT_EQ(c.Protocol, "quic");
    EXPECT_EQ(FormConfig("10.0.0.1:9000", "", "", "", 0).Port, 9000);
    // An index outside the list, below (-1) or above (5), falls back to kcp, so the configuration
    // does not end up without a protocol.
    EXPECT_EQ(FormConfig("x", "", "", "", -1).Protocol, "kcp");
    EXPECT_EQ(FormConfig("x", "", "", "", 5).Protocol, "kcp");
    EXPECT_EQ(FormConfig("   ", "", "", "", 0).Controller, "");
    EXPECT_EQ(ServerFieldText(ipc::Config{"10.0.0.1", 11010, "", "", "", ""}), "10.0.0.1:11010");
    // Port 0 is shown as it is and not replaced by the default. Without a controller there is no
    // text at all, which differs from an empty one.
    EXPECT_EQ(ServerFieldText(ipc::Config{"10.0.0.1", 0, "", "", "", ""}), "10.0.0.1:0");
    EXPECT_FALSE(ServerFieldText(ipc::Config{}));
    EXPECT_EQ(ProtoIndex("wss"), 3);
    // The lookup is case-sensitive, and -1 reports a name that is not in the list.
    EXPECT_EQ(ProtoIndex("WSS"), -1);
}

TEST(PeerCells, ColoursAndLabels) {
    EXPECT_EQ(LatencyText(0), "—");
    EXPECT_EQ(LatencyColor(0), colTextDim);
    EXPECT_EQ(LatencyText(79), "79 ms");
    EXPECT_EQ(LatencyColor(79), colGood);
    EXPECT_EQ(LatencyColor(1), colGood);
    EXPECT_EQ(LatencyColor(80), colWarn);
    EXPECT_EQ(LatencyColor(149), colWarn);
    EXPECT_EQ(LatencyColor(150), colBad);
    EXPECT_EQ(LossText(0), "0%");
    EXPECT_EQ(LossColor(0), colText);
    EXPECT_EQ(LossColor(1), colBad);
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{{"", "—"},
                                                                           {"wg", "WireGuard"},
                                                                           {"udp", "UDP"},
                                                                           {"wss", "WSS"},
                                                                           {"kcp", "KCP"},
                                                                           {"tcp", "TCP"},
                                                                           {"quic", "QUIC"},
                                                                           {"UDP", "UDP"},
                                                                           {"xyz", "xyz"}})
        EXPECT_EQ(TunnelLabel(in), out) << in;
    EXPECT_EQ(NatLabel("-"), "—");
    EXPECT_EQ(NatLabel(""), "—");
    EXPECT_EQ(NatLabel("FullCone"), "FullCone");
    EXPECT_EQ(ConnectionLabel(true), "P2P 直连");
    EXPECT_EQ(ConnectionLabel(false), "中转");
}

TEST(Geometry, PinnedSizes) {
    const PinnedSizes big = ComputePinSizes(1080, 1050, 144);
    const PinnedSizes small = ComputePinSizes(720, 700, 96);
    for (const PinnedSizes& p : {big, small}) {
        EXPECT_EQ(p.body, 596);
        EXPECT_EQ(p.card2, 306);
        EXPECT_EQ(p.table, 254);
        EXPECT_EQ(p.leftWidth, 510);
        EXPECT_EQ(p.rows, 182);
        EXPECT_EQ(p.leftHeight, 182);
    }
    const PinnedSizes tiny = ComputePinSizes(100, 100, 96);
    EXPECT_EQ(tiny.body, 200);
    EXPECT_EQ(tiny.card2, 140);
    EXPECT_EQ(tiny.table, 88);  // from the floored card: 140 - 52, so the table's own floor of 60 never bites
    EXPECT_EQ(tiny.leftWidth, 300);
    EXPECT_EQ(ComputePinSizes(720, 700, 0).body, 596);  // DPI 0 counts as 96
    // Maximized: the fields stop at a width that still reads as a form.
    EXPECT_EQ(ComputePinSizes(849, 700, 96).leftWidth, 639);
    EXPECT_EQ(ComputePinSizes(850, 700, 96).leftWidth, 640);
    EXPECT_EQ(ComputePinSizes(1920, 1050, 96).leftWidth, 640);
    EXPECT_EQ(ComputePinSizes(3840, 2100, 192).leftWidth, 640);
}

TEST(Geometry, TableColumnsAndRows) {
    EXPECT_EQ(ColumnWidths(600), (std::array<int, 7>{97, 148, 75, 69, 48, 73, 90}));
    EXPECT_EQ(ColumnWidths(688), kColumnWeights);
    EXPECT_EQ(VisibleRows(32 + 34 * 4 + 10, 96), 4);
    EXPECT_EQ(VisibleRows(31, 96), 0);
}

TEST(Geometry, WheelSteps) {
    auto wp = [](int delta) { return static_cast<int64_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16; };
    // Ten rows, room for four.
    int off = WheelOffset(0, 10, 4, wp(-120));
    EXPECT_EQ(off, 1);  // toward the user: toward the last row
    for (int i = 0; i < 8; ++i) off = WheelOffset(off, 10, 4, wp(-120));
    EXPECT_EQ(off, 6);  // the last row at the foot of the table, not alone at its top
    EXPECT_EQ(WheelOffset(off, 10, 4, wp(-120)), 6);
    EXPECT_EQ(WheelOffset(5, 10, 4, wp(30)), 4);
    EXPECT_EQ(WheelOffset(5, 10, 4, wp(-30)), 4);  // less than a notch: one row toward the first, either way
    EXPECT_EQ(WheelOffset(5, 10, 4, wp(240)), 3);
    EXPECT_EQ(WheelOffset(7, 3, 4, wp(-120)), 0);  // all three fit: back at the top
    EXPECT_EQ(WheelOffset(7, 10, 4, wp(120)), 6);  // from beyond the end: within range first
    EXPECT_EQ(WheelOffset(0, 0, 4, wp(-120)), 0);
    EXPECT_EQ(WheelOffset(0, 10, 0, wp(-1200)), 9);  // no room for a row counts as room for one
    EXPECT_EQ(MaxOffset(300, 6), 294);
    EXPECT_EQ(MaxOffset(6, 6), 0);
}

// The table's scroll bar: the thumb's place says which rows are shown, its size how many of them,
// and dragging it back gives the offset it shows.
TEST(Geometry, ScrollThumb) {
    const struct {
        int track, count, visible, offset;
        Thumb thumb;
    } cases[] = {
        {100, 10, 10, 0, {0, 0}},  // all fit: no thumb
        {100, 3, 4, 0, {0, 0}},
        {100, 10, 5, 0, {0, 50}},   // half the rows shown: half the track
        {100, 10, 5, 5, {50, 50}},  // at the end: at the track's foot
        {100, 10, 5, 9, {50, 50}},  // beyond the end: as at the end
        {100, 10, 5, -3, {0, 50}},
        {200, 300, 6, 0, {0, 24}},     // many rows: the thumb keeps a size to grab
        {200, 300, 6, 147, {88, 24}},  // halfway: 176 × 147 / 294
        {200, 300, 6, 294, {176, 24}},
        {10, 300, 6, 294, {0, 10}},  // a track shorter than the thumb's least size: all of it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThumbOf(c.track, c.count, c.visible, c.offset, 24), c.thumb)
            << c.track << " " << c.count << " " << c.visible << " " << c.offset;
    }
    // Dragged to where a thumb is drawn, the offset comes back (one pixel per row or more).
    for (int offset = 0; offset <= 5; ++offset) {
        const Thumb t = ThumbOf(100, 10, 5, offset, 24);
        EXPECT_EQ(OffsetAtThumb(100, 10, 5, t.pos, 24), offset);
    }
    EXPECT_EQ(OffsetAtThumb(200, 300, 6, -40, 24), 0);
    EXPECT_EQ(OffsetAtThumb(200, 300, 6, 88, 24), 147);
    EXPECT_EQ(OffsetAtThumb(200, 300, 6, 500, 24), 294);
    EXPECT_EQ(OffsetAtThumb(100, 4, 5, 50, 24), 0);
    // Below the header, in the last column's padding (10 from the right edge), at every DPI.
    for (const int dpi : {96, 144, 192}) {
        const TrackPlace t = PeerScrollTrack(688, 246 * dpi / 96, dpi);
        EXPECT_GE(t.y, tk::Scale(32, dpi));
        EXPECT_GE(t.x, 688 - tk::Scale(10, dpi));
        EXPECT_LE(t.x + t.w, 688);
        EXPECT_GT(t.h, 0);
    }
}

// Windows' text size: every row that holds a line of text is at least as tall as that line at its
// DPI, the boxes around them hold them, and at 100 % every measure is the design, pixel for pixel.
TEST(Geometry, TextRowsHoldTheirLineAtEveryTextSize) {
    using namespace mainlayout;
    const struct { int dpi, percent; } sizes[] = {{96, 100}, {96, 150}, {96, 225}, {144, 150}, {120, 175}, {192, 225}};
    for (const auto [dpi, percent] : sizes) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi, text " << percent << " %");
        const MainMeasures m = MainMeasuresAt(percent);
        const HeroPlaces h = HeroPlacesAt(percent);
        const struct {
            const char* name;
            int height, points;  // 96-DPI units
        } rows[] = {
            {"card title", m.cardTitle, 9},
            {"status line", m.statusLine, 9},
            {"field row", m.formRow, 9},
            {"field frame", tk::TextRowHeight(34, 9, percent), 9},
            {"button", tk::TextRowHeight(kButtonHeight, 9, percent), 9},
            {"check box", tk::TextRowHeight(kCheckHeight, 9, percent), 9},
            {"log toolbar", tk::TextRowHeight(32, 9, percent), 9},
            {"menu row", tk::TextRowHeight(26, 9, percent), 9},
            {"hero title", h.title.h, 15},
            {"hero state", h.state.h, 9},
            {"hero address", h.ip.h, 19},
            {"hero subtitle", h.subtitle.h, 8},
        };
        for (const auto& row : rows) {
            EXPECT_GE(tk::Scale(row.height, dpi), tk::TextLineHeight(row.points, dpi, percent)) << row.name;
        }
        EXPECT_GE(PeerHeadHeight(dpi, percent), tk::TextLineHeight(9, dpi, percent)) << "peer header";
        EXPECT_GE(PeerRowHeight(dpi, percent), tk::TextLineHeight(9, dpi, percent)) << "peer row";
        // The boxes hold what is in them: the hero its two columns with the design's margin below,
        // the settings card its title and the taller of the fields and the buttons.
        EXPECT_GE(h.height, std::max(h.state.y + h.state.h, h.subtitle.y + h.subtitle.h) + 24);
        EXPECT_GE(h.state.y, h.title.y + h.title.h);
        EXPECT_GE(h.subtitle.y, h.ip.y + h.ip.h);
        EXPECT_GE(m.settings, kSettingsMarginTop + m.cardTitle + kSettingsTitleGap + std::max(m.fields, m.buttons) +
                                  kSettingsMarginBottom);
        EXPECT_EQ(m.fields, kFormRows * m.formRow + (kFormRows - 1) * kFormRowGap);
        // Labels of a fixed width grow with the text; the window grows by what its rows and labels grew.
        EXPECT_GE(m.captionWidth * 100, kCaptionWidth * percent);
        EXPECT_GE(m.buttonColumnWidth * 100, kButtonColumnWidth * percent);
        const int rowsGrew = (m.hero - kHeroHeight) + (m.settings - kSettingsHeight) +
                             (m.cardTitle - kCardTitleHeight) + (m.statusLine - kStatusLineHeight) + (m.peerHead - 32) +
                             (m.peerRow - 34);
        EXPECT_EQ(m.minHeight - kMinWindowHeight, rowsGrew);
        EXPECT_EQ(m.height - kWindowHeight, rowsGrew);
        EXPECT_GE(m.width * 100, kWindowWidth * percent) << "first shown as wide as the text grew";
        // The pinned layout gives the grown parts their room and the table at least a header and a row.
        const PinnedSizes p = ComputePinSizes(tk::Scale(m.width, dpi), tk::Scale(m.height, dpi), dpi, percent);
        EXPECT_EQ(p.hero, m.hero);
        EXPECT_EQ(p.settings, m.settings);
        EXPECT_EQ(p.rows, p.settings - kSettingsMarginTop - kSettingsMarginBottom - m.cardTitle - kSettingsTitleGap);
        EXPECT_GE(p.rows, m.fields);
        EXPECT_GE(tk::Scale(p.table, dpi), PeerHeadHeight(dpi, percent) + PeerRowHeight(dpi, percent));
        EXPECT_GE(p.leftWidth, 300 + (m.captionWidth - kCaptionWidth));
    }

    // At 100 %: the design's numbers, so the window is the one it was.
    const MainMeasures plain = MainMeasuresAt(100);
    EXPECT_EQ(plain.hero, 104);
    EXPECT_EQ(plain.cardTitle, 20);
    EXPECT_EQ(plain.statusLine, 26);
    EXPECT_EQ(plain.formRow, 34);
    EXPECT_EQ(plain.fields, 182);
    EXPECT_EQ(plain.settings, 236);
    EXPECT_EQ(plain.buttonColumnWidth, 140);
    EXPECT_EQ(plain.captionWidth, 88);
    EXPECT_EQ(plain.minTable, 60);
    EXPECT_EQ(plain.width, 736);
    EXPECT_EQ(plain.height, 768);
    EXPECT_EQ(plain.minWidth, 700);
    EXPECT_EQ(plain.minHeight, 660);
    const HeroPlaces hero = HeroPlacesAt(100);
    const auto box = [](const HeroPlaces::Box& b) { return std::array<int, 5>{b.x, b.y, b.w, b.h, b.points}; };
    EXPECT_EQ(box(hero.title), (std::array<int, 5>{28, 16, 220, 26, 15}));
    EXPECT_EQ(box(hero.state), (std::array<int, 5>{40, 50, 460, 20, 9}));
    EXPECT_EQ(box(hero.ip), (std::array<int, 5>{300, 20, 0, 38, 19}));
    EXPECT_EQ(box(hero.subtitle), (std::array<int, 5>{300, 62, 0, 18, 8}));
    EXPECT_EQ(hero.dotY, 60);
    for (const int dpi : {96, 120, 144, 192}) {
        EXPECT_EQ(PeerHeadHeight(dpi, 100), tk::Scale(32, dpi));
        EXPECT_EQ(PeerRowHeight(dpi, 100), tk::Scale(34, dpi));
        for (const int design : {20, 24, 26, 32, 34, 36}) EXPECT_EQ(tk::TextRowHeight(design, 9, 100), design);
        const PinnedSizes a = ComputePinSizes(tk::Scale(736, dpi), tk::Scale(700, dpi), dpi);
        const PinnedSizes b = ComputePinSizes(tk::Scale(736, dpi), tk::Scale(700, dpi), dpi, 100);
        EXPECT_EQ(std::tie(a.body, a.card2, a.table, a.rows, a.leftWidth, a.leftHeight, a.settings, a.hero),
                  std::tie(b.body, b.card2, b.table, b.rows, b.leftWidth, b.leftHeight, b.settings, b.hero));
    }
    // The line itself follows the scaled font: the character height times the text size.
    EXPECT_EQ(tk::TextLineHeight(9, 96, 100), 16);    // 13 px characters
    EXPECT_EQ(tk::TextLineHeight(9, 96, 225), 35);    // 29 px characters
    EXPECT_EQ(tk::TextLineHeight(15, 144, 150), 57);  // 31 px characters at 144 dpi, 47 at 150 %
}

}  // namespace
}  // namespace brivel::ui

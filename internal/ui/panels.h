// The hero banner and the peer table.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ipc/records.h"
#include "ui/peer_rows.h"
#include "ui/widgets.h"

namespace brivel::ui {

// The banner: a box its host window paints, read by a screen reader as static text ("state\nip").
class HeroPanel : public tk::Widget {
public:
    static Result<HeroPanel*> New(tk::Widget* parent, const std::string& title);
    void setState(const std::string& text, Color dot);
    void setIP(const std::string& ip);
    std::pair<std::string, Color> state();
    std::string ip();
    void paint(HDC dc, const tk::Rect& rc, int dpi);
    // Counted, so tests can see how often the banner asks to be painted again.
    int repaintRequests() const { return repaints_; }

protected:
    bool paintsInHost() const override { return true; }
    void paintInHost(HDC dc, const tk::Rect& rc) override { paint(dc, rc, dpi()); }
    std::optional<AccessibleItem> accessibleItem() const override;

private:
    HeroPanel() = default;
    // Paints the banner again, and tells a listening reader when what it reads changed.
    void changed(bool text);
    int repaints_ = 0;
    std::string title_;
    std::string state_ = "未连接";
    Color stateColor_ = kHeroInitialDot;
    std::string ip_ = "—";
    const std::string subtitle_ = "本机虚拟 IP";
};

// The peers: a row per peer in the order the user chose (the local row first), one selected row
// that follows its peer across refreshes, copy commands for the clipboard.
class PeerTableView : public tk::PaintWidget {
public:
    enum class Copy { Ip, Hostname, Row };
    // The context menu's entries, by their command ids (1, 2, 3 = Copy::Ip, Hostname, Row).
    static constexpr const char* kMenuItems[3] = {"复制虚拟 IP", "复制主机名", "复制整行"};

    static Result<PeerTableView*> New(tk::Widget* parent);
    // Keeps the list it is given, shown in the current order; the offset and the selected peer stay.
    void setRows(std::shared_ptr<const ipc::PeerList> rows);
    // The rows are the last ones known, not live (the service cannot be reached): drawn greyed,
    // without the colours that would make old latencies look current.
    void setStale(bool stale);
    bool stale() const { return stale_; }
    // The rows in the order shown.
    const ipc::PeerList& shownRows() const { return shown_; }
    int offset();
    void onWheel(WPARAM wParam);
    void paint(HDC dc, const tk::Rect& rc, int dpi);

    void setSort(PeerSort sort);
    PeerSort sort() const { return sort_; }
    // Selects the index-th row shown (-1: none) and keeps it in view.
    void selectRow(int index);
    int selectedRow() const { return RowOfIp(shown_, selectedIp_); }
    // Puts a part of the selected row on the clipboard as text; false when nothing is selected or
    // the clipboard refused.
    bool copySelected(Copy what);

    // The full text of the cell under the pointer when the cell shows it cut with "…" (its tooltip),
    // else empty.
    const std::string& tipText() const { return tipText_; }

    std::function<void(PeerSort)> onSortChanged;           // a header click changed the order
    std::function<void(const std::string&)> onCopied;      // the text that went to the clipboard

protected:
    // One line per row, cells separated by tabs, as the table shows them.
    std::string accessibleText() override;
    // Up and Down move the selection, Ctrl+C copies its virtual IP.
    bool onKey(WPARAM key) override;
    LRESULT extraDlgCode() override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

private:
    PeerTableView() = default;
    void onMouseDown(int x, int y, int button);
    // The row shown at y (client pixels), or -1; the column at x.
    int rowAt(int y) const;
    int columnAt(int x) const;
    void showMenu(int x, int y);
    // Shows or hides the tooltip for the cell under the pointer.
    void updateTip(int x, int y);
    void hideTip();

    std::shared_ptr<const ipc::PeerList> rows_ = std::make_shared<const ipc::PeerList>();
    ipc::PeerList shown_;
    PeerSort sort_;
    std::string selectedIp_;
    bool stale_ = false;
    int offset_ = 0;
    DWORD lastClickTime_ = 0;  // for double-clicks, which the painted widgets' class does not report
    int lastClickRow_ = -1;
    HWND tip_ = nullptr;  // the tooltip window, made on first need; a child of the table's owner chain
    std::string tipText_;
    int tipRow_ = -1, tipColumn_ = -1;
};

}  // namespace brivel::ui

// The peer table: the client's list of peers, painted by the kit's paint widget.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ipc/records.h"
#include "tk/widgets.h"
#include "ui/peer_rows.h"
#include "ui/theme.h"

namespace brivel::ui {

// The peers: a row per peer in the order the user chose (the local row first), one selected row
// that follows its peer across refreshes, copy commands for the clipboard. A Tab stop with the
// keys of a list (Up/Down, PageUp/PageDown, Home/End, Escape, Shift+F10 or the menu key), a thin
// scroll bar while rows are out of view, and a tooltip with what no column shows.
class PeerTableView : public tk::PaintWidget {
public:
    enum class Copy { Ip, Hostname, Row };
    // The context menu's entries, by their command ids (1, 2, 3 = Copy::Ip, Hostname, Row).
    static constexpr const char* kMenuItems[3] = {"复制虚拟 IP", "复制主机名", "复制整行"};
    // The scroll thumb's least length (96-DPI units), so that a long list still has one to grab.
    static constexpr int kThumbMin = 24;
    // The header's and a row's height and a cell's padding (96-DPI units).
    static constexpr int kHeadHeight = 32, kRowHeight = 34, kCellPad = 10;

    static Result<PeerTableView*> New(tk::Widget* parent);
    // Keeps the list it is given, shown in the current order (or, while the user is at a table
    // sorted by latency or loss, where the rows were); the offset stays within the rows, and the
    // selected peer stays selected.
    void setRows(std::shared_ptr<const ipc::PeerList> rows);
    // The same for rows whose cells read as they do now (only what no column shows changed, such
    // as the traffic): nothing is painted again, the tooltip says the new figures.
    void takeUnpaintedChanges(std::shared_ptr<const ipc::PeerList> rows);
    // The rows are the last ones known, not live (the service cannot be reached): drawn greyed,
    // without the colours that would make old latencies look current.
    void setStale(bool stale);
    bool stale() const { return stale_; }
    // The rows in the order shown.
    const ipc::PeerList& shownRows() const { return shown_; }
    int offset();
    // Rows that fit below the header at the table's height.
    int visibleRows() const;
    void onWheel(WPARAM wParam);
    void paint(HDC dc, const tk::Rect& rc, int dpi);
    // Whether the scroll thumb is being dragged.
    bool dragging() const { return dragging_; }

    void setSort(PeerSort sort);
    PeerSort sort() const { return sort_; }
    // Selects the index-th row shown (-1: none) and keeps it in view.
    void selectRow(int index);
    int selectedRow() const { return RowOfIp(shown_, selectedIp_); }
    // Puts a part of the selected row on the clipboard as text; false when nothing is selected or
    // the clipboard refused.
    [[nodiscard]] bool copySelected(Copy what);

    // The tooltip of the cell under the pointer: the full text of a cell cut with "…" on the first
    // line, then what the status says of the peer that no column shows; empty when none is shown.
    const std::string& tipText() const { return tipText_; }

    std::function<void(PeerSort)> onSortChanged;       // a header click changed the order
    std::function<void(const std::string&)> onCopied;  // the text that went to the clipboard

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    // One line per row, cells separated by tabs, as the table shows them.
    std::string accessibleText() override;
    // The list keys; Ctrl+C copies the selected row's virtual IP.
    bool onKey(WPARAM key) override;
    LRESULT extraDlgCode() override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }
    // The outline in the focus colour, as a field shows it.
    bool drawsOwnFocus() const override { return true; }

private:
    PeerTableView() = default;
    void onMouseDown(int x, int y, int button);
    void onMouseMove(int x, int y, int button);
    // The row shown at y (client pixels), or -1; the column at x.
    int rowAt(int y) const;
    int columnAt(int x) const;
    // Whether a press at x, y is one on the scroll bar (shown only while rows are out of view).
    bool onBar(int x, int y) const;
    void clampOffset();
    // Sorts again, unless the user is at a table sorted by a live column.
    void resortIfFree();
    void takeRows(std::shared_ptr<const ipc::PeerList> rows);
    void showMenu(int x, int y);
    // The keyboard's menu: below the selected row (the first row in view when none is selected).
    void showMenuAtSelection();
    // Shows or hides the tooltip for the cell under the pointer.
    void updateTip(int x, int y);
    std::string tipFor(int row, int column);
    void setTipText(const std::string& text);
    void hideTip();

    std::shared_ptr<const ipc::PeerList> rows_ = std::make_shared<const ipc::PeerList>();
    ipc::PeerList shown_;
    PeerSort sort_;
    std::string selectedIp_;
    bool stale_ = false;
    int offset_ = 0;
    bool dragging_ = false;
    int grabDy_ = 0;           // where on the thumb it was taken, from its top
    DWORD lastClickTime_ = 0;  // for double-clicks, which the painted widgets' class does not report
    int lastClickRow_ = -1;
    HWND tip_ = nullptr;  // the tooltip window, made on first need; a child of the table's owner chain
    std::string tipText_;
    int tipRow_ = -1, tipColumn_ = -1;
    int pointerX_ = 0, pointerY_ = 0;  // where the pointer last was over the table
};

}  // namespace brivel::ui

// The kit's painted controls: the capsule button and the check box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "tk/widgets.h"

namespace brivel::tk {

enum BtnStyle : int { btnPrimary = 0, btnSecondary = 1 };

class CapsuleButton : public PaintWidget {
public:
    static Result<CapsuleButton*> New(tk::Widget* parent, const std::string& text, BtnStyle style);
    void setText(const std::string& text);
    // Primary or secondary look (a tab row shows the current tab as primary).
    void setStyle(BtnStyle style);
    BtnStyle style() const { return style_; }
    std::string text();
    void paint(HDC dc, const tk::Rect& rc, int dpi);

protected:
    std::string accessibleText() override { return text(); }
    std::optional<AccessibleFacts> accessibleFacts() override;

private:
    CapsuleButton() = default;
    std::string text_;
    BtnStyle style_ = btnPrimary;
};

class CheckBox : public PaintWidget {
public:
    static Result<CheckBox*> New(tk::Widget* parent, const std::string& text, bool checked);
    void setChecked(bool on);
    bool isChecked();
    std::function<void(bool)> onToggle;
    void paint(HDC dc, const tk::Rect& rc, int dpi);

protected:
    std::string accessibleText() override { return text_; }
    std::optional<AccessibleFacts> accessibleFacts() override;
    LRESULT extraState() override;

private:
    CheckBox() = default;
    void toggle();
    std::string text_;
    bool checked_ = false;
};

}  // namespace brivel::tk

// The widget builder: one New call per argument struct, the first error kept.
#include "tk/widget_builder.h"

namespace brivel::tk {

tk::Composite* WidgetBuilder::box(tk::Widget* parent, BoxArgs args) {
    if (failed()) return nullptr;
    tk::Composite* w = take(tk::Composite::NewBox(parent), args.place);
    if (w && args.layout) w->setLayout(std::move(args.layout));
    return w;
}

Card* WidgetBuilder::card(tk::Widget* parent, CardArgs args) {
    if (failed()) return nullptr;
    Card* w = take(Card::New(parent, args.radius, args.fill.value_or(CurrentTheme().card),
                             args.border.value_or(CurrentTheme().cardBorder), args.shadow),
                   args.place);
    if (w && args.layout) w->setLayout(std::move(args.layout));
    return w;
}

TextLabel* WidgetBuilder::label(tk::Widget* parent, LabelArgs args) {
    if (failed()) return nullptr;
    TextLabel* w = take(TextLabel::New(parent, args.text, args.font, args.color.value_or(CurrentTheme().textDim),
                                       args.bg.value_or(CurrentTheme().card), args.format, 0),
                        args.place);
    if (w && args.padR) w->setPadR(args.padR);
    if (w && args.font) w->setTextLine(args.font->points, true);
    return w;
}

Caption* WidgetBuilder::caption(tk::Widget* parent, CaptionArgs args) {
    if (failed()) return nullptr;
    Caption* w = take(
        Caption::New(parent, args.text, args.font, args.color.value_or(CurrentTheme().textDim), args.format, args.padR),
        args.place);
    if (w && args.font) w->setTextLine(args.font->points, true);
    return w;
}

CapsuleButton* WidgetBuilder::button(tk::Widget* parent, ButtonArgs args) {
    if (failed()) return nullptr;
    CapsuleButton* w = take(CapsuleButton::New(parent, args.text, args.style), args.place);
    if (!w) return nullptr;
    w->setTextLine(kControlPoints, true);
    if (args.onClick) w->setClickable(std::move(args.onClick));
    if (!args.enabled) w->setEnabled(false);
    return w;
}

CheckBox* WidgetBuilder::checkBox(tk::Widget* parent, CheckArgs args) {
    if (failed()) return nullptr;
    CheckBox* w = take(CheckBox::New(parent, args.text, args.checked), args.place);
    if (w) w->onToggle = std::move(args.onToggle);
    if (w) w->setTextLine(kControlPoints, true);
    return w;
}

SelectBox* WidgetBuilder::select(tk::Widget* parent, SelectArgs args) {
    if (failed()) return nullptr;
    SelectBox* w = take(SelectBox::New(parent, std::move(args.labels), args.sel), args.place);
    if (w) w->onSel = std::move(args.onSel);
    if (w) w->setTextLine(kControlPoints, true);
    return w;
}

FieldBox WidgetBuilder::fieldFrame(tk::Widget* parent) {
    if (failed()) return {};
    auto made = newFieldFrame(parent);
    if (!made) {
        error_ = made.error();
        return {};
    }
    return *made;
}

void WidgetBuilder::spacing(tk::Widget* box, int size) {
    if (!failed() && box && box->layout()) box->layout()->addSpacing(size);
}

void WidgetBuilder::stretch(tk::Widget* box) {
    if (!failed() && box && box->layout()) box->layout()->addStretch();
}

Result<void> WidgetBuilder::result() const {
    if (error_) return Fail(*error_);
    return {};
}

}  // namespace brivel::tk

// Building a widget tree from one argument struct per widget, without an error check after every
// step: the builder keeps the first error, makes nothing after it, and says at the end whether the
// whole tree was made. Pointers it hands out are null once a step has failed, so they are used
// only after result() is checked.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "tk/controls.h"
#include "tk/field_box.h"
#include "tk/select_box.h"
#include "tk/widgets.h"

namespace brivel::tk {

// Every widget the builder makes with text grows with the text size: its height holds a line of its
// font, a fixed width the label in it (Widget::setTextLine).

// How a new widget sits in its parent's layout; empty members leave the kit's defaults.
struct Place {
    std::optional<int> width, height;  // fixed, in 96-dpi pixels
    std::optional<Color> bg;           // background of a box
    int id = 0;                        // control id for automation and tests (0: none)
};

struct BoxArgs {
    std::unique_ptr<tk::Layout> layout;
    Place place;
};
struct CardArgs {
    int radius = 12;
    std::optional<Color> fill, border;  // none: the theme's card and card border
    bool shadow = true;
    std::unique_ptr<tk::Layout> layout;
    Place place;
};
struct LabelArgs {
    std::string text;
    const UiFont* font = nullptr;
    std::optional<Color> color, bg;  // none: the theme's dim text on its card
    UINT format = 0;                 // DT_* alignment
    int padR = 0;
    Place place;
};
// Text painted by its host window (Caption).
struct CaptionArgs {
    std::string text;
    const UiFont* font = nullptr;
    std::optional<Color> color;  // none: the theme's dim text
    UINT format = 0;             // DT_* alignment
    int padR = 0;
    Place place;  // width, height and id: a caption has no background
};
struct ButtonArgs {
    std::string text;
    BtnStyle style = btnPrimary;
    std::function<void()> onClick;
    bool enabled = true;
    Place place;
};
struct CheckArgs {
    std::string text;
    bool checked = false;
    std::function<void(bool)> onToggle;
    Place place;
};
struct SelectArgs {
    std::vector<std::string> labels;
    int sel = 0;
    std::function<void(int)> onSel;
    Place place;
};

class WidgetBuilder {
public:
    // A layout box without a window (Composite::NewBox): place.bg is the colour the widgets
    // inside paint on and must be what the window around the box shows there.
    tk::Composite* box(tk::Widget* parent, BoxArgs args);
    Card* card(tk::Widget* parent, CardArgs args);
    TextLabel* label(tk::Widget* parent, LabelArgs args);
    Caption* caption(tk::Widget* parent, CaptionArgs args);
    CapsuleButton* button(tk::Widget* parent, ButtonArgs args);
    CheckBox* checkBox(tk::Widget* parent, CheckArgs args);
    SelectBox* select(tk::Widget* parent, SelectArgs args);
    // A field's frame; its edit is made later (addFieldEdit).
    FieldBox fieldFrame(tk::Widget* parent);
    // Layout gaps of a box made before; nothing after a failure.
    void spacing(tk::Widget* box, int size);
    void stretch(tk::Widget* box);

    // The first failure, or success when every step was made.
    Result<void> result() const;

protected:
    // Takes a made widget and places it, or keeps the error; nullptr after any failure. An
    // application's builder makes its own widgets through it.
    template <class W>
    W* take(Result<W*> made, const Place& place) {
        if (!made) {
            error_ = made.error();
            return nullptr;
        }
        W* w = *made;
        if (place.width) w->setFixedWidth(*place.width);
        if (place.height) w->setFixedHeight(*place.height);
        if (place.bg) setBg(w, *place.bg);
        if (place.id != 0) w->setId(place.id);
        return w;
    }
    bool failed() const { return error_.has_value(); }

private:
    std::optional<Error> error_;
};

}  // namespace brivel::tk

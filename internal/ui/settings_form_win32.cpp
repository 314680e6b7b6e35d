// The main window's settings form: building the field column, the edits made after the first paint
// in their place in the Tab order, the settings that wait for them, and what the policy sets.
#include "ui/settings_form.h"

#include <utility>

#include "ui/app_builder.h"
#include "ui/client_log.h"
#include "ui/display.h"
#include "ui/window_ids.h"

namespace brivel::ui {
namespace {

// The fields' captions, painted beside them; without the colon, the names a reader says for them.
constexpr const char* kServerCaption = "主控地址:";
constexpr const char* kNetworkCaption = "网络名称:";
constexpr const char* kSecretCaption = "网络密钥:";
constexpr const char* kVipCaption = "本机虚拟IP:";
constexpr const char* kProtoCaption = "隧道协议:";

// A field's caption as the name a screen reader says for the field: without its colon.
std::string nameOfCaption(std::string caption) {
    while (!caption.empty() && (caption.back() == ':' || caption.back() == ' ')) caption.pop_back();
    return caption;
}

// The names a screen reader says for the fields, with the note when the policy sets them: a
// reader hears why the field takes no typing.
std::string readerName(const char* caption, const ManagedLook::Field& f) {
    const std::string name = nameOfCaption(caption);
    return f.locked ? name + " " + kManagedNote : name;
}

}  // namespace

SettingsForm::SettingsForm(Hooks hooks) : hooks_(std::move(hooks)) {}

SettingsForm::~SettingsForm() = default;

Result<tk::FieldBox> SettingsForm::addFieldRow(tk::Widget* parent, const char* caption,
                                               const std::function<Result<tk::Widget*>(tk::Widget*)>& extra) {
    tk::WidgetBuilder b;
    tk::Composite* row = b.box(parent, {.layout = tk::hboxLayout(tk::Margins{}, 8), .place = {.bg = colCard}});
    b.caption(row, {.text = caption,
                    .font = tk::loadFont(kFace, 9, false),
                    .format = DT_RIGHT,
                    .padR = 10,
                    .place = {.width = 88, .height = 34}});
    tk::FieldBox box = b.fieldFrame(row);
    if (auto r = b.result(); !r) return Fail(r.error());
    if (extra) {
        if (auto e = extra(row); !e) return Fail(e.error());
    }
    return box;
}

Result<void> SettingsForm::build(tk::MainWindow* owner, tk::Widget* parent) {
    owner_ = owner;
    tk::WidgetBuilder b;
    column_ = b.box(parent, {.layout = tk::vboxLayout(tk::Margins{}, 3), .place = {.bg = colCard}});
    if (auto r = b.result(); !r) return r;

    auto serverR = addFieldRow(column_, kServerCaption);
    if (!serverR) return Fail(serverR.error());
    server_ = *serverR;
    auto networkR = addFieldRow(column_, kNetworkCaption);
    if (!networkR) return Fail(networkR.error());
    network_ = *networkR;
    auto secretR = addFieldRow(column_, kSecretCaption, [this](tk::Widget* row) -> Result<tk::Widget*> {
        tk::WidgetBuilder cb;
        showSecret_ = cb.checkBox(row, {.text = "显示密钥",
                                        .onToggle =
                                            [this](bool on) {
                                                if (secret_.edit) secret_.edit->setPasswordMode(!on);
                                            },
                                        .place = {.width = 96, .height = 34, .id = kIdShowSecret}});
        if (auto r = cb.result(); !r) return Fail(r.error());
        return static_cast<tk::Widget*>(showSecret_);
    });
    if (!secretR) return Fail(secretR.error());
    secret_ = *secretR;
    auto vipR = addFieldRow(column_, kVipCaption);
    if (!vipR) return Fail(vipR.error());
    vip_ = *vipR;

    tk::Composite* protoRow = b.box(column_, {.layout = tk::hboxLayout(tk::Margins{}, 8), .place = {.bg = colCard}});
    b.caption(protoRow, {.text = kProtoCaption,
                         .font = tk::loadFont(kFace, 9, false),
                         .format = DT_RIGHT,
                         .padR = 10,
                         .place = {.width = 88, .height = 34}});
    proto_ = b.select(protoRow, {.labels = ProtocolLabels(),
                                 .onSel =
                                     [this](int i) {
                                         if (hooks_.protocolPicked) hooks_.protocolPicked(i);
                                         changed();
                                     },
                                 .place = {.height = 34, .id = kIdProto}});
    if (proto_) proto_->setAccessibleName(nameOfCaption(kProtoCaption));
    return b.result();
}

Result<void> SettingsForm::makeEdits() {
    const struct {
        tk::FieldBox* box;
        const char* caption;
        bool password;
        int id;
    } fields[] = {{&server_, kServerCaption, false, kIdServer},
                  {&network_, kNetworkCaption, false, kIdNetwork},
                  {&secret_, kSecretCaption, true, kIdSecret},
                  {&vip_, kVipCaption, false, kIdVip}};
    HFONT font = tk::walkFont(owner_->dpi());
    // Made after every other child window, the edits would come last in the Tab order and to a
    // screen reader: each goes back to its place in the form, after the window before it.
    HWND after = HWND_TOP;
    for (const auto& f : fields) {
        if (f.box == &vip_ && showSecret_) after = showSecret_->hwnd();
        const bool masked = f.password && !(showSecret_ && showSecret_->isChecked());
        if (auto r = tk::addFieldEdit(*f.box, masked, font); !r) return Fail(Wrap("输入框", r.error()));
        tk::FocusEdit* edit = f.box->edit;
        edit->setAccessibleName(nameOfCaption(f.caption));
        edit->setId(f.id);
        edit->onChange = [this] { changed(); };
        SetWindowPos(edit->hwnd(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = edit->hwnd();
    }
    // What the policy sets before the texts: its fields take the policy's values whatever they held.
    applyManaged();
    // Only the texts: the protocol was shown when the settings came, and may have been changed since.
    if (waiting_) {
        showTexts(*waiting_);
        waiting_.reset();
    }
    return {};
}

void SettingsForm::ensureEdits() {
    if (server_.edit) return;  // made, or given up after a failure
    if (auto r = makeEdits(); !r && hooks_.editsFailed) hooks_.editsFailed(r.error());
}

ipc::Config SettingsForm::read() const {
    return FormConfig(server_.Text(), network_.Text(), secret_.Text(), vip_.Text(), proto_->selIndex());
}

ipc::Config SettingsForm::config() {
    ensureEdits();
    return read();
}

void SettingsForm::show(const ipc::Config& cfg) {
    if (const int i = ProtoIndex(cfg.Protocol); i >= 0) proto_->setSel(i);
    // Settings that come before the edits are made wait for them (the last one made is the
    // virtual IP's).
    if (!vip_.edit) {
        waiting_ = cfg;
        return;
    }
    showTexts(cfg);
}

void SettingsForm::showTexts(const ipc::Config& cfg) {
    tk::FieldBox* boxes[kFormFieldCount] = {&server_, &network_, &secret_, &vip_};
    FormTexts shown;
    for (int i = 0; i < kFormFieldCount; ++i) shown[i] = boxes[i]->edit->text();
    const FormTextChanges put = keeper_.arrive(cfg, managedLook_, shown);
    puttingTexts_ = true;
    for (int i = 0; i < kFormFieldCount; ++i) {
        if (put[i]) boxes[i]->edit->setText(*put[i]);
    }
    puttingTexts_ = false;
    changed();
}

void SettingsForm::changed() {
    if (puttingTexts_ || !vip_.edit || !hooks_.edited) return;
    hooks_.edited(read());
}

void SettingsForm::showProtocol(int index) {
    proto_->setSel(index);
}

void SettingsForm::showManaged(const ManagedLook& look) {
    managedLook_ = look;
    applyManaged();
}

void SettingsForm::applyManaged() {
    const ManagedLook& look = managedLook_;
    if (!tips_ && owner_) {
        if (auto t = tk::ToolTips::New(owner_->hwnd())) {
            tips_ = std::move(*t);
        } else {
            writeDiag("tooltips: " + t.error().message);  // the notes and the reader's names still say it
        }
    }
    auto tip = [this](HWND control, const std::string& text) {
        if (tips_) tips_->set(control, text);
    };
    // The edits come after the first paint: their part waits for makeEdits.
    if (vip_.edit) {
        const struct {
            tk::FieldBox* box;
            const ManagedLook::Field& field;
            const char* caption;
        } fields[] = {{&server_, look.server, kServerCaption},
                      {&network_, look.network, kNetworkCaption},
                      {&secret_, look.secret, kSecretCaption},
                      {&vip_, look.vip, kVipCaption}};
        for (const auto& f : fields) {
            tk::SetFieldManaged(*f.box, f.field.locked, kManagedNote);
            f.box->edit->setAccessibleName(readerName(f.caption, f.field));
            tip(f.box->edit->hwnd(), f.field.tip);
        }
        // The secret's "显示密钥" shows only the mask the service sends; it stays as it is.
    }
    if (proto_) {
        proto_->setEnabled(!look.proto.locked);
        proto_->setNote(look.proto.locked ? kManagedNote : "");
        proto_->setAccessibleName(readerName(kProtoCaption, look.proto));
        tip(proto_->hwnd(), look.proto.tip);
    }
}

void SettingsForm::setEditFont(HFONT font) {
    for (tk::FieldBox* box : {&server_, &network_, &secret_, &vip_}) {
        if (box->edit) box->edit->setFont(font);
    }
}

void SettingsForm::setColumnSize(tk::Size size) {
    column_->setFixedSize(size);
}

}  // namespace brivel::ui

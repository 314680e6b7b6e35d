// The standard object with the control's answers in front: what the control does not say (place,
// focus, navigation, a password edit's hidden value) stays the system's. A window that paints
// parts of itself serves them as children after its child windows.
#include "tk/accessible_object.h"

#include <ole2.h>
#include <oleacc.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "platform/win32_util.h"

namespace brivel::tk {
namespace {

// The accessibility type library's id (LIBID_Accessibility), spelt out here: the import library's
// copy would bring the accessibility library into the program's start.
constexpr GUID kAccessibilityTypeLib = {0x1ea4dbf0, 0x3c3b, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

bool isSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

HRESULT answer(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// An answer that there is none (a description a part does not have).
HRESULT none(BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
}

HRESULT number(long n, VARIANT* out) {
    if (!out) return E_POINTER;
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = n;
    return S_OK;
}

class ControlAccessible final : public IAccessible, public IOleWindow, public IEnumVARIANT {
public:
    ControlAccessible(HWND hwnd, win32::ComPtr<IAccessible> inner, AccessibleFactsFn facts, AccessibleItemsFn items)
        : hwnd_(hwnd), inner_(std::move(inner)), facts_(facts), items_(items) {}
    ControlAccessible(const ControlAccessible&) = delete;
    ControlAccessible& operator=(const ControlAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
        } else if (riid == __uuidof(IOleWindow)) {
            *out = static_cast<IOleWindow*>(this);
        } else if (riid == __uuidof(IEnumVARIANT) && items_) {
            // Readers list the children through it (AccessibleChildren): the windows, then the parts.
            *out = static_cast<IEnumVARIANT*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IOleWindow: the control's window, as the standard object says.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
        if (!out) return E_POINTER;
        *out = hwnd_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IDispatch: the system's description of IAccessible, but the calls come to this object, so a
    // reader asking by name hears what the methods below say.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        if (!n) return E_POINTER;
        *n = accessibleTypeInfo(LOCALE_USER_DEFAULT) ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (i != 0) return DISP_E_BADINDEX;
        *out = accessibleTypeInfo(lcid).release();
        return *out ? S_OK : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override {
        const win32::ComPtr<ITypeInfo> info = accessibleTypeInfo(lcid);
        if (!info) return inner_->GetIDsOfNames(riid, names, n, lcid, ids);
        return DispGetIDsOfNames(info.get(), names, n, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) override {
        const win32::ComPtr<ITypeInfo> info = accessibleTypeInfo(lcid);
        if (!info) return inner_->Invoke(id, riid, lcid, flags, params, result, excep, argErr);  // none to go by
        return DispInvoke(static_cast<IAccessible*>(this), info.get(), id, flags, params, result, excep, argErr);
    }

    // IAccessible: name, value, role, state and default action as the control says, the rest the
    // standard object's.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (const auto item = itemFor(child)) return answer(item->name, name);
        const auto facts = factsFor(child);
        if (!facts || facts->name.empty()) return inner_->get_accName(child, name);
        return answer(facts->name, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (itemFor(child)) return DISP_E_MEMBERNOTFOUND;
        const auto facts = factsFor(child);
        if (!facts || !facts->value) return inner_->get_accValue(child, value);
        return answer(*facts->value, value);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (const auto item = itemFor(child)) return number(item->role, role);
        const auto facts = factsFor(child);
        if (!facts || facts->role == 0) return inner_->get_accRole(child, role);
        return number(facts->role, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        if (const auto item = itemFor(child)) {
            // A part of a hidden window (in the tray) is hidden with it, as its child windows are.
            return number(item->state | (IsWindowVisible(hwnd_) ? 0 : STATE_SYSTEM_INVISIBLE), state);
        }
        const HRESULT hr = inner_->get_accState(child, state);
        const auto facts = factsFor(child);
        if (FAILED(hr) || !facts || !state || state->vt != VT_I4) return hr;
        state->lVal = (state->lVal | facts->addState) & ~facts->removeState;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return inner_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override {
        const HRESULT hr = inner_->get_accChildCount(n);
        if (SUCCEEDED(hr) && n && items_) *n += static_cast<long>(items().size());
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (itemFor(child)) {
            // A part is a simple element: its parent answers for it.
            if (!out) return E_POINTER;
            *out = nullptr;
            return S_FALSE;
        }
        return inner_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        if (itemFor(child)) return none(text);
        return inner_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        if (itemFor(child)) return none(help);
        return inner_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        if (itemFor(child)) return DISP_E_MEMBERNOTFOUND;
        return inner_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        if (itemFor(child)) return none(keys);
        return inner_->get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return inner_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return inner_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        if (itemFor(child)) return none(action);
        const auto facts = factsFor(child);
        if (!facts || facts->defaultAction.empty()) return inner_->get_accDefaultAction(child, action);
        return answer(facts->defaultAction, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        if (itemFor(child)) return DISP_E_MEMBERNOTFOUND;
        return inner_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override {
        const auto item = itemFor(child);
        if (!item) return inner_->accLocation(x, y, w, h, child);
        if (!x || !y || !w || !h) return E_POINTER;
        POINT origin{item->place.left, item->place.top};
        if (!ClientToScreen(hwnd_, &origin)) return E_FAIL;
        *x = origin.x;
        *y = origin.y;
        *w = item->place.right - item->place.left;
        *h = item->place.bottom - item->place.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT* end) override {
        if (!items_) return inner_->accNavigate(dir, start, end);
        if (!end) return E_POINTER;
        VariantInit(end);
        const std::vector<AccessibleItem> all = items();
        const auto at = indexOf(all, start);
        if (!at) {
            // From the window itself: its last child is its last part; the system's answer
            // otherwise, and the first part when it has no child window.
            if (!isSelf(start) || all.empty()) return inner_->accNavigate(dir, start, end);
            if (dir == NAVDIR_LASTCHILD) return number(all.back().id, end);
            const HRESULT hr = inner_->accNavigate(dir, start, end);
            if (dir == NAVDIR_FIRSTCHILD && hr != S_OK) return number(all.front().id, end);
            return hr;
        }
        if (dir == NAVDIR_NEXT && *at + 1 < all.size()) return number(all[*at + 1].id, end);
        if (dir == NAVDIR_PREVIOUS && *at > 0) return number(all[*at - 1].id, end);
        return S_FALSE;  // past the first or last part, or a direction a part has no neighbour in
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        const HRESULT hr = inner_->accHitTest(x, y, child);
        // Over no child window: perhaps over a part.
        if (hr != S_OK || !items_ || !child || child->vt != VT_I4 || child->lVal != CHILDID_SELF) return hr;
        POINT p{x, y};
        if (!ScreenToClient(hwnd_, &p)) return hr;
        for (const AccessibleItem& item : items()) {
            if (PtInRect(&item.place, p)) return number(item.id, child);
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (itemFor(child)) return DISP_E_MEMBERNOTFOUND;
        const auto facts = factsFor(child);
        if (!facts || !facts->doDefault) return inner_->accDoDefaultAction(child);
        // A press that could not be handed to the window (it is closing) is not reported done.
        return facts->doDefault(hwnd_) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        if (itemFor(child)) return E_NOTIMPL;
        return inner_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        if (itemFor(child)) return E_NOTIMPL;
        return inner_->put_accValue(child, value);
    }

    // IEnumVARIANT: the child windows as the system lists them, then the parts' ids; listed
    // afresh at Reset (and at the first Next).
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (!listed_) list();
        ULONG n = 0;
        for (; n < wanted && cursor_ < children_.size(); ++n, ++cursor_) {
            VariantInit(&out[n]);
            if (FAILED(VariantCopy(&out[n], &children_[cursor_]))) break;
        }
        if (fetched) *fetched = n;
        return n == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
        if (!listed_) list();
        const std::size_t left = children_.size() - cursor_;
        cursor_ += n < left ? n : left;
        return n <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        list();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    ~ControlAccessible() { clearList(); }  // before inner_ lets go of the system's object

    void clearList() noexcept {
        for (VARIANT& v : children_) VariantClear(&v);
        children_.clear();
        cursor_ = 0;
        listed_ = false;
    }

    // The list Next hands out. Out of memory, it is shorter.
    void list() noexcept {
        clearList();
        listed_ = true;
        try {
            const std::vector<AccessibleItem> parts = items();
            long windows = 0;
            if (FAILED(inner_->get_accChildCount(&windows)) || windows < 0) windows = 0;
            // Room for all first: the windows' objects are owned from the moment they are got.
            children_.reserve(static_cast<std::size_t>(windows) + parts.size());
            std::vector<VARIANT> got(static_cast<std::size_t>(windows));
            long n = 0;
            if (windows > 0 && FAILED(AccessibleChildren(inner_.get(), 0, windows, got.data(), &n))) n = 0;
            for (long i = 0; i < n; ++i) children_.push_back(got[static_cast<std::size_t>(i)]);
            for (const AccessibleItem& part : parts) {
                VARIANT v;
                VariantInit(&v);
                v.vt = VT_I4;
                v.lVal = part.id;
                children_.push_back(v);
            }
        } catch (...) {
        }
    }

    // The window's parts now; none when it cannot say.
    std::vector<AccessibleItem> items() const noexcept {
        if (!items_) return {};
        try {
            return items_(hwnd_);
        } catch (...) {
            return {};
        }
    }
    static std::optional<std::size_t> indexOf(const std::vector<AccessibleItem>& all, const VARIANT& child) {
        if (child.vt != VT_I4 || child.lVal <= 0) return std::nullopt;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].id == child.lVal) return i;
        }
        return std::nullopt;
    }
    // The part a child id names; none for the window itself and its child windows.
    std::optional<AccessibleItem> itemFor(const VARIANT& child) const noexcept {
        if (!items_ || child.vt != VT_I4 || child.lVal <= 0) return std::nullopt;
        try {
            std::vector<AccessibleItem> all = items();
            if (const auto at = indexOf(all, child)) return std::move(all[*at]);
        } catch (...) {
        }
        return std::nullopt;
    }

    // IAccessible described: the system's object says, or else the accessibility library's
    // type library does. One reference for the caller, or none.
    // What a failed call left in an out-parameter is not a reference: it is dropped, not released.
    win32::ComPtr<ITypeInfo> accessibleTypeInfo(LCID lcid) const noexcept {
        win32::ComPtr<ITypeInfo> info;
        if (SUCCEEDED(inner_->GetTypeInfo(0, lcid, &info)) && info) return info;
        (void)info.release();
        win32::ComPtr<ITypeLib> lib;
        if (FAILED(LoadRegTypeLib(kAccessibilityTypeLib, 1, 1, LOCALE_NEUTRAL, &lib)) || !lib) {
            // Not registered (as under Wine): the library carries it, read from the system folder.
            (void)lib.release();
            wchar_t file[MAX_PATH + 16];
            const UINT len = GetSystemDirectoryW(file, MAX_PATH);
            if (len == 0 || len >= MAX_PATH || wcscat_s(file, L"\\oleacc.dll") != 0) return {};
            if (FAILED(LoadTypeLibEx(file, REGKIND_NONE, &lib)) || !lib) {
                (void)lib.release();
                return {};
            }
        }
        if (FAILED(lib->GetTypeInfoOfGuid(__uuidof(IAccessible), &info))) (void)info.release();
        return info;
    }

    // The control's facts for its own object. These methods are called by the reader's COM stub,
    // not from a window procedure: nothing may unwind into it, and a control that cannot say
    // (out of memory) leaves the answer to the system's object.
    std::optional<AccessibleFacts> factsFor(const VARIANT& child) const noexcept {
        if (!facts_ || !isSelf(child)) return std::nullopt;
        try {
            return facts_(hwnd_);
        } catch (...) {
            return std::nullopt;
        }
    }

    std::atomic<long> refs_{1};
    HWND hwnd_;
    win32::ComPtr<IAccessible> inner_;
    AccessibleFactsFn facts_;
    AccessibleItemsFn items_;
    std::vector<VARIANT> children_;  // what Next hands out
    std::size_t cursor_ = 0;
    bool listed_ = false;
};

}  // namespace

std::optional<LRESULT> AnswerAccessible(HWND hwnd, WPARAM wp, LPARAM lp, AccessibleFactsFn facts,
                                        AccessibleItemsFn items) {
    if ((!facts && !items) || static_cast<LONG>(static_cast<DWORD>(lp)) != OBJID_CLIENT) return std::nullopt;
    // Handing the object over marshals it, which needs COM on the window's thread: each such
    // thread enters once and never leaves (the process ends with its loop), and a thread already
    // in COM keeps its mode.
    thread_local const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)com;
    win32::ComPtr<IAccessible> inner;
    if (FAILED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible), inner.putVoid()))) {
        (void)inner.release();  // not a reference when the call failed
        return std::nullopt;
    }
    if (!inner) return std::nullopt;
    // Made with its one reference, which is ours; allocation comes first, so inner stays here if it fails.
    auto object = win32::ComPtr<ControlAccessible>::Attach(new (std::nothrow)
                                                               ControlAccessible(hwnd, std::move(inner), facts, items));
    if (!object) return std::nullopt;
    const LRESULT handed = LresultFromObject(__uuidof(IAccessible), wp, static_cast<IAccessible*>(object.get()));
    object.reset();                        // the answer holds its own reference
    if (handed <= 0) return std::nullopt;  // a failure comes back as its (negative) HRESULT
    return handed;
}

}  // namespace brivel::tk

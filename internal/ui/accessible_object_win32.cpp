// The standard object with the control's answers in front: what the control does not say (place,
// focus, navigation, a password edit's hidden value) stays the system's.
#include "ui/accessible_object.h"

#include <ole2.h>
#include <oleacc.h>

#include <atomic>

namespace brivel::ui {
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

class ControlAccessible final : public IAccessible, public IOleWindow {
public:
    ControlAccessible(HWND hwnd, IAccessible* inner, AccessibleFactsFn facts)
        : hwnd_(hwnd), inner_(inner), facts_(facts) {}
    ControlAccessible(const ControlAccessible&) = delete;
    ControlAccessible& operator=(const ControlAccessible&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
        } else if (riid == __uuidof(IOleWindow)) {
            *out = static_cast<IOleWindow*>(this);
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
        ITypeInfo* info = accessibleTypeInfo(LOCALE_USER_DEFAULT);
        *n = info ? 1 : 0;
        if (info) info->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (i != 0) return DISP_E_BADINDEX;
        *out = accessibleTypeInfo(lcid);
        return *out ? S_OK : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override {
        ITypeInfo* info = accessibleTypeInfo(lcid);
        if (!info) return inner_->GetIDsOfNames(riid, names, n, lcid, ids);
        const HRESULT hr = DispGetIDsOfNames(info, names, n, ids);
        info->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id,
                                     REFIID riid,
                                     LCID lcid,
                                     WORD flags,
                                     DISPPARAMS* params,
                                     VARIANT* result,
                                     EXCEPINFO* excep,
                                     UINT* argErr) override {
        ITypeInfo* info = accessibleTypeInfo(lcid);
        if (!info) return inner_->Invoke(id, riid, lcid, flags, params, result, excep, argErr);  // none to go by
        const HRESULT hr = DispInvoke(static_cast<IAccessible*>(this), info, id, flags, params, result, excep, argErr);
        info->Release();
        return hr;
    }

    // IAccessible: name, value, role, state and default action as the control says, the rest the
    // standard object's.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        const auto facts = factsFor(child);
        if (!facts || facts->name.empty()) return inner_->get_accName(child, name);
        return answer(facts->name, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        const auto facts = factsFor(child);
        if (!facts || !facts->value) return inner_->get_accValue(child, value);
        return answer(*facts->value, value);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        const auto facts = factsFor(child);
        if (!facts || facts->role == 0) return inner_->get_accRole(child, role);
        if (!role) return E_POINTER;
        VariantInit(role);
        role->vt = VT_I4;
        role->lVal = facts->role;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        const HRESULT hr = inner_->get_accState(child, state);
        const auto facts = factsFor(child);
        if (FAILED(hr) || !facts || !state || state->vt != VT_I4) return hr;
        state->lVal = (state->lVal | facts->addState) & ~facts->removeState;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return inner_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override { return inner_->get_accChildCount(n); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return inner_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return inner_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return inner_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return inner_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        return inner_->get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return inner_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return inner_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        const auto facts = factsFor(child);
        if (!facts || facts->defaultAction.empty()) return inner_->get_accDefaultAction(child, action);
        return answer(facts->defaultAction, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return inner_->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override {
        return inner_->accLocation(x, y, w, h, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT* end) override {
        return inner_->accNavigate(dir, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return inner_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        const auto facts = factsFor(child);
        if (!facts || !facts->doDefault) return inner_->accDoDefaultAction(child);
        // A press that could not be handed to the window (it is closing) is not reported done.
        return facts->doDefault(hwnd_) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return inner_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return inner_->put_accValue(child, value);
    }

private:
    ~ControlAccessible() { inner_->Release(); }

    // IAccessible described: the system's object says, or else the accessibility library's
    // type library does. One reference for the caller, or none.
    ITypeInfo* accessibleTypeInfo(LCID lcid) const noexcept {
        ITypeInfo* info = nullptr;
        if (SUCCEEDED(inner_->GetTypeInfo(0, lcid, &info)) && info) return info;
        ITypeLib* lib = nullptr;
        if (FAILED(LoadRegTypeLib(kAccessibilityTypeLib, 1, 1, LOCALE_NEUTRAL, &lib)) || !lib) {
            // Not registered (as under Wine): the library carries it, read from the system folder.
            lib = nullptr;
            wchar_t file[MAX_PATH + 16];
            const UINT len = GetSystemDirectoryW(file, MAX_PATH);
            if (len == 0 || len >= MAX_PATH || wcscat_s(file, L"\\oleacc.dll") != 0) return nullptr;
            if (FAILED(LoadTypeLibEx(file, REGKIND_NONE, &lib)) || !lib) return nullptr;
        }
        info = nullptr;
        if (FAILED(lib->GetTypeInfoOfGuid(__uuidof(IAccessible), &info))) info = nullptr;
        lib->Release();
        return info;
    }

    // The control's facts for its own object. These methods are called by the reader's COM stub,
    // not from a window procedure: nothing may unwind into it, and a control that cannot say
    // (out of memory) leaves the answer to the system's object.
    std::optional<AccessibleFacts> factsFor(const VARIANT& child) const noexcept {
        if (!isSelf(child)) return std::nullopt;
        try {
            return facts_(hwnd_);
        } catch (...) {
            return std::nullopt;
        }
    }

    std::atomic<long> refs_{1};
    HWND hwnd_;
    IAccessible* inner_;  // owned: one reference
    AccessibleFactsFn facts_;
};

}  // namespace

std::optional<LRESULT> AnswerAccessible(HWND hwnd, WPARAM wp, LPARAM lp, AccessibleFactsFn facts) {
    if (!facts || static_cast<LONG>(static_cast<DWORD>(lp)) != OBJID_CLIENT) return std::nullopt;
    // Handing the object over marshals it, which needs COM on the window's thread: each such
    // thread enters once and never leaves (the process ends with its loop), and a thread already
    // in COM keeps its mode.
    thread_local const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)com;
    IAccessible* inner = nullptr;
    if (FAILED(
            CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&inner))) ||
        !inner)
        return std::nullopt;
    auto* object = new ControlAccessible(hwnd, inner, facts);
    const LRESULT handed = LresultFromObject(__uuidof(IAccessible), wp, static_cast<IAccessible*>(object));
    object->Release();                     // the answer holds its own reference
    if (handed <= 0) return std::nullopt;  // a failure comes back as its (negative) HRESULT
    return handed;
}

}  // namespace brivel::ui

// The Win32 handle owners: which values count as held, moves, resets and out-parameters.
#include <gtest/gtest.h>

#include <windows.h>
#include <unknwn.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32_util.h"
#include "support/temp_dir.h"

namespace brivel::testing {
namespace {

using win32::ComPtr;
using win32::UniqueHandle;
using win32::UniqueHFile;
using win32::UniqueHMenu;
using win32::UniqueResource;
using win32::WindowDc;

// The owner's own traits, but closing only writes down what it was asked to close.
template <class Base>
struct Recording : Base {
    static inline std::vector<typename Base::Type> closed;
    static void close(typename Base::Type h) { closed.push_back(h); }
};

HANDLE fake(uintptr_t v) {
    return reinterpret_cast<HANDLE>(v);
}

TEST(HandleOwnersTest, EachKindClosesOnlyWhatItsCallsReturnForAHandle) {
    using File = Recording<win32::HFileTraits>;
    using Kernel = Recording<win32::HandleTraits>;
    struct Case {
        HANDLE value;
        bool fileCloses, kernelCloses;
    } cases[] = {
        {INVALID_HANDLE_VALUE, false, false},  // CreateFile's "none", and no handle either way
        {nullptr, false, false},
        {fake(0x44), true, true},
    };
    for (const Case& c : cases) {
        File::closed.clear();
        Kernel::closed.clear();
        {
            const UniqueResource<File> file(c.value);
            const UniqueResource<Kernel> kernel(c.value);
            EXPECT_EQ(static_cast<bool>(file), c.fileCloses);
            EXPECT_EQ(static_cast<bool>(kernel), c.kernelCloses);
        }
        EXPECT_EQ(File::closed, c.fileCloses ? std::vector<HANDLE>{c.value} : std::vector<HANDLE>{});
        EXPECT_EQ(Kernel::closed, c.kernelCloses ? std::vector<HANDLE>{c.value} : std::vector<HANDLE>{});
    }
}

TEST(HandleOwnersTest, AFileOwnerStartsAndEndsAtInvalidHandleValue) {
    using File = Recording<win32::HFileTraits>;
    File::closed.clear();
    {
        UniqueResource<File> none;
        EXPECT_EQ(none.get(), INVALID_HANDLE_VALUE);  // what callers compare CreateFile's answer with
        UniqueResource<File> held(fake(0x48));
        EXPECT_EQ(held.release(), fake(0x48));
        EXPECT_EQ(held.get(), INVALID_HANDLE_VALUE);
        HANDLE* out = held.put();
        EXPECT_EQ(*out, INVALID_HANDLE_VALUE);
        *out = fake(0x4c);
        UniqueResource<File> moved(std::move(held));
        EXPECT_EQ(held.get(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(moved.get(), fake(0x4c));
        moved.reset(fake(0x50));
        EXPECT_EQ(File::closed, std::vector<HANDLE>{fake(0x4c)});
        held = std::move(moved);
    }
    EXPECT_EQ(File::closed, (std::vector<HANDLE>{fake(0x4c), fake(0x50)}));  // the released one is the caller's
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that goes when its last handle is closed shows when the owner closes it.
TEST(HandleOwnersTest, AFileIsClosedOnceByWhoeverHoldsItLast) {
    TempDir dir;
    const std::wstring path = win32::Widen(dir.file("owned.tmp"));
    UniqueHFile outer;
    {
        UniqueHFile file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        ASSERT_TRUE(file);
        outer = std::move(file);
        EXPECT_FALSE(file);
    }
    EXPECT_TRUE(exists(path));  // the moved-from owner closed nothing
    outer.reset();
    EXPECT_FALSE(exists(path));

    UniqueHFile missing(
        CreateFileW(win32::Widen(dir.file("absent")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.get(), INVALID_HANDLE_VALUE);
}

TEST(HandleOwnersTest, APopupMenuIsDestroyedByItsOwnerAndKeptWhenReleased) {
    HMENU seen = nullptr;
    {
        UniqueHMenu menu(CreatePopupMenu());
        ASSERT_TRUE(menu);
        seen = menu.get();
        UniqueHMenu other(std::move(menu));
        EXPECT_FALSE(menu);
        EXPECT_TRUE(IsMenu(seen));
    }
    EXPECT_FALSE(IsMenu(seen));

    UniqueHMenu handed(CreatePopupMenu());
    const HMENU kept = handed.release();
    handed.reset();
    EXPECT_TRUE(IsMenu(kept));  // a menu given to a window is the window's to destroy
    const UniqueHMenu taker(kept);
}

TEST(HandleOwnersTest, AWindowDcMovesAndIsGivenBackOnce) {
    WindowDc screen(nullptr);
    ASSERT_TRUE(screen);
    const HDC dc = screen.get();
    WindowDc moved(std::move(screen));
    EXPECT_FALSE(screen);
    EXPECT_EQ(screen.get(), nullptr);
    EXPECT_EQ(moved.get(), dc);
    moved.reset();
    EXPECT_FALSE(moved);
    moved.reset();  // nothing left to give back

    const auto whole = WindowDc::Whole(GetDesktopWindow());
    EXPECT_TRUE(whole);
}

// A COM object that counts its references; its last Release checks what its holder shows then.
class Counted : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        --refs;
        if (refs == 0 && holder) holderEmptyAtLastRelease = holder->get() == nullptr;
        return static_cast<ULONG>(refs);
    }
    long refs = 1;
    const ComPtr<Counted>* holder = nullptr;
    bool holderEmptyAtLastRelease = false;
};

TEST(ComPtrTest, AttachTakesTheReferenceAndCopyAddsOne) {
    Counted a;
    {
        const auto attached = ComPtr<Counted>::Attach(&a);
        EXPECT_EQ(a.refs, 1);
        {
            const auto copied = ComPtr<Counted>::Copy(&a);
            EXPECT_EQ(a.refs, 2);
            const ComPtr<Counted> second = copied;  // NOLINT: the copy is what is tested
            EXPECT_EQ(a.refs, 3);
            EXPECT_EQ(second.get(), &a);
        }
        EXPECT_EQ(a.refs, 1);
    }
    EXPECT_EQ(a.refs, 0);
    EXPECT_FALSE(ComPtr<Counted>::Copy(nullptr));
}

TEST(ComPtrTest, MovesHandTheReferenceOnAndAssignmentLetsTheOldOneGo) {
    Counted a, b;
    auto one = ComPtr<Counted>::Attach(&a);
    ComPtr<Counted> two(std::move(one));
    EXPECT_FALSE(one);
    EXPECT_EQ(a.refs, 1);
    auto other = ComPtr<Counted>::Attach(&b);
    two = std::move(other);
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 1);
    two = two;  // NOLINT: assigning to itself keeps the one reference
    EXPECT_EQ(b.refs, 1);
    ComPtr<Counted>& same = two;
    two = std::move(same);
    EXPECT_EQ(b.refs, 1);
    EXPECT_EQ(two.get(), &b);
    Counted* handed = two.release();  // the reference goes with it
    EXPECT_EQ(handed, &b);
    EXPECT_FALSE(two);
    EXPECT_EQ(b.refs, 1);
}

TEST(ComPtrTest, AnOutParameterReleasesWhatWasHeldFirst) {
    Counted a, b, c;
    auto p = ComPtr<Counted>::Attach(&a);
    Counted** out = p.put();
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(*out, nullptr);
    *out = &b;  // as a function filling the out-parameter does
    EXPECT_EQ(p.get(), &b);
    Counted** again = &p;
    EXPECT_EQ(b.refs, 0);
    *again = &c;
    EXPECT_EQ(p->refs, 1);
    void** untyped = p.putVoid();
    EXPECT_EQ(c.refs, 0);
    EXPECT_EQ(*untyped, nullptr);
}

TEST(ComPtrTest, TheLastReleaseFindsItsHolderAlreadyEmpty) {
    Counted a;
    auto p = ComPtr<Counted>::Attach(&a);
    a.holder = std::addressof(p);  // & is the out-parameter
    p.reset();
    EXPECT_EQ(a.refs, 0);
    EXPECT_TRUE(a.holderEmptyAtLastRelease);
    p.reset();  // nothing held: no second Release
    EXPECT_EQ(a.refs, 0);
}

}  // namespace
}  // namespace brivel::testing

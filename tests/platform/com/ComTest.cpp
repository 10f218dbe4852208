/*
 * Exercises the platform's COM layer from the outside: GUID text, initialisation counts, object
 * creation by registry entry and by built-in table, string and variant ownership, the running
 * object table, the installer step and smart pointer counts. Tests that create objects declare a
 * ComThread first, so it is destroyed last, after the pointers have let go. The registry and the
 * built-in class table outlive single objects and are shared state: the registration test expects
 * to find its class absent, and scoped registrations put the table back. The installer tests also
 * read and write program values in the registry, and one points PRAVIX_DATA at a temporary
 * directory while it runs.
 */
#include "TestServerApi.h"

#include "platform/com/ComServer.h"
#include "platform/com/Installer.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"

#include "tests/harness/Testing.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

using platform::RegKey;
using platform::RegRoot;

namespace {

// Pairs one CoInitialize with one CoUninitialize for a scope. Declare it before any ComPtr: locals
// are destroyed in reverse order, so objects are released while COM is still initialised.
struct ComThread {
    ComThread() { CoInitialize(nullptr); }
    ~ComThread() { CoUninitialize(); }
};

std::string ServerPath()
{
    return (pravix::testing::BuildDir() / "lib" / "libcom_test_server.so").string();
}

using RegisterFn = HRESULT (*)();
// Gives null when the library cannot be loaded or lacks the symbol. The library handle is not
// closed, so a returned function stays callable.
RegisterFn ServerExport(const char* name)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps
    // the server's symbols out of the lookup of other libraries.
    void* lib = ::dlopen(ServerPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<RegisterFn>(::dlsym(lib, name)) : nullptr;
}

}  // namespace

TEST(Guid, ParseAndFormat)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // The two valid rows spell one GUID, with braces in upper case and without braces in lower
    // case, so a single canonical text can be expected from both. The refused rows lose one digit,
    // put a plus for a dash, end in a letter that is not hexadecimal, or hold nothing.
    const Case cases[] = {
        {"{15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF}", true},
        {"15e1d1c9-40e9-4d3b-8f39-a5b25e187eef", true},
        {"{15E1D1C9-40E9-4D3B-8F39-A5B25E187EE}", false},
        {"{15E1D1C9+40E9-4D3B-8F39-A5B25E187EEF}", false},
        {"{15E1D1C9-40E9-4D3B-8F39-A5B25E187EEG}", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto g = ParseGuid(c.text);
        EXPECT_EQ(g.has_value(), c.valid) << c.text;
        if (g) {
            EXPECT_EQ(GuidToString(*g), "{15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF}");
        }
    }
    // Being constexpr, a text MakeGuid could not parse would stop the build. Data4[7] is the last
    // byte of the text, EF.
    constexpr GUID g = MakeGuid("{15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF}");
    static_assert(g.Data1 == 0x15E1D1C9 && g.Data2 == 0x40E9 && g.Data4[7] == 0xEF);
    EXPECT_TRUE(g == *ParseGuid("15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF"));
    EXPECT_FALSE(g == GUID_NULL);
}

TEST(Com, InitialisationBookkeeping)
{
    // Needs a thread whose count is zero; an unbalanced CoInitialize in an earlier test on the
    // same thread would fail this line.
    EXPECT_FALSE(CoIsInitialized());
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, ICounter::kIid, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // The refused change of mode is not counted. Two calls succeeded before it, S_OK and S_FALSE,
    // so after one CoUninitialize the thread is still initialised and after the second it is not.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    EXPECT_TRUE(CoIsInitialized());
    CoUninitialize();
    EXPECT_FALSE(CoIsInitialized());
    CoUninitialize();  // one too many: tolerated
    // S_OK rather than S_FALSE shows that the surplus call did not push the count below zero, and
    // that at zero the other mode may be chosen.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

// Takes one class through its whole life. The steps depend on each other, so the ones later steps
// build on are ASSERTs, which end the test at once.
TEST(Com, RegisterCreateCallReleaseUnregister)
{
    ComThread com;
    ComPtr<ICounter> counter;
    EXPECT_EQ(counter.CoCreateInstance(CLSID_TestCounter), REGDB_E_CLASSNOTREG);

    auto registerServer = ServerExport("DllRegisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);

    // The registration: class, server path, threading model, ProgID.
    RegKey server;
    ASSERT_EQ(server.Open(RegRoot::ClassesRoot, "CLSID\\" + GuidToString(CLSID_TestCounter) + "\\InprocServer32"), ERROR_SUCCESS);
    // The registered path is the resolved one, so the expected path goes through canonical() too;
    // links or relative parts in the build directory would otherwise make equal files compare
    // unequal.
    EXPECT_EQ(server.QueryString(""), std::filesystem::canonical(ServerPath()).string());
    EXPECT_EQ(server.QueryString("ThreadingModel"), "Apartment");
    CLSID fromProgId{};
    EXPECT_EQ(CLSIDFromProgID("Pravix.TestCounter.1", &fromProgId), S_OK);
    EXPECT_TRUE(fromProgId == CLSID_TestCounter);

    ASSERT_EQ(counter.CoCreateInstance(CLSID_TestCounter), S_OK);
    // Adding 40 and then 2 must give 42, which holds only if both calls reach the same object and
    // it keeps its sum between them.
    ASSERT_EQ(counter->Add(40), S_OK);
    ASSERT_EQ(counter->Add(2), S_OK);
    LONG value = 0;
    ASSERT_EQ(counter->get_Value(&value), S_OK);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(counter->get_Value(nullptr), E_POINTER);

    // Derived and base interfaces, IUnknown identity, unknown interfaces refused.
    auto named = counter.As<INamedCounter>();
    ASSERT_TRUE(named);
    ComBstr in("Zähler");
    EXPECT_EQ(named->put_Name(in.Get()), S_OK);
    // The name is set through one interface and read through the other, so both must lead to the
    // same object.
    ComBstr out;
    EXPECT_EQ(counter->get_Name(&out), S_OK);
    EXPECT_EQ(out.Utf8(), "Zähler");
    // Length counts UTF-16 units: "Zähler" has 6 of them, though its UTF-8 form takes 7 bytes.
    EXPECT_EQ(out.Length(), 6u);
    // COM promises equal pointers for one object only when IUnknown is asked for; pointers to its
    // other interfaces may differ, so those are not compared.
    EXPECT_EQ(counter.As<IUnknown>().Get(), named.As<IUnknown>().Get());
    EXPECT_FALSE(counter.As<IClassFactory>());
    // Starts as a non-null value so that the null check below proves a refused QueryInterface
    // clears the output.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(counter->QueryInterface(IClassFactory::kIid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    // The last release frees the object.
    using LiveFn = int (*)();
    // Opening a library that is already loaded gives the same instance, so this count covers the
    // object CoCreateInstance made.
    void* lib = ::dlopen(ServerPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    auto live = reinterpret_cast<LiveFn>(::dlsym(lib, "TestServerLiveObjects"));
    ASSERT_NE(live, nullptr);
    // Two pointers, `counter` and `named`, share one object, so the count is 1; it falls to 0 only
    // after both are cleared.
    EXPECT_EQ(live(), 1);
    named = nullptr;
    counter = nullptr;
    EXPECT_EQ(live(), 0);

    // Comes after the last release, and `counter` is empty again, so it can be reused to show that
    // creation now fails.
    ASSERT_EQ(ServerExport("DllUnregisterServer")(), S_OK);
    EXPECT_EQ(counter.CoCreateInstance(CLSID_TestCounter), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CLSIDFromProgID("Pravix.TestCounter.1", &fromProgId), REGDB_E_CLASSNOTREG);
}

// Each row breaks the registration in another way and expects its own error, so a caller can tell
// a library that does not load from one that loads but is no server.
TEST(Com, BrokenRegistrationsFailCleanly)
{
    ComThread com;
    const std::string key = "CLSID\\" + GuidToString(CLSID_TestCounter) + "\\InprocServer32";
    struct Case {
        const char* library;
        HRESULT expected;
    };
    const Case cases[] = {
        {"/nonexistent/libnothing.so", CO_E_DLLNOTFOUND},
        {"libplatform_core.so", CO_E_ERRORINDLL},  // loads, but is no server
        {"", REGDB_E_READREGDB},
    };
    for (const auto& c : cases) {
        RegKey k;
        // Create has to succeed on a key that exists as well, since each row after the first
        // writes over the value of the row before. The differing results also show that creation
        // reads the registration anew.
        ASSERT_EQ(k.Create(RegRoot::ClassesRoot, key), ERROR_SUCCESS);
        k.SetString("", c.library);
        ComPtr<ICounter> counter;
        EXPECT_EQ(counter.CoCreateInstance(CLSID_TestCounter), c.expected) << c.library;
    }
}

namespace {
// The value is a template argument, so each instantiation is a type of its own with its own
// creator function, and the value read tells which creator made the object. The output pointers
// must not be null.
template <LONG kValue>
class Builtin final : public com::ComObject<Builtin<kValue>, ICounter> {
public:
    HRESULT Add(LONG) override { return S_OK; }
    HRESULT get_Value(LONG* v) override
    {
        *v = kValue;
        return S_OK;
    }
    // A null BSTR counts as an empty string, so the caller has nothing to free.
    HRESULT get_Name(BSTR* n) override
    {
        *n = nullptr;
        return S_OK;
    }
};
constexpr CLSID kBuiltinClass = MakeGuid("9a3f1c52-6d0e-4f1b-9c1e-2f6a9e8d4b20");
// Named function pointers, so a test can compare them with the creator stored in a returned table
// entry.
constexpr auto kCreateSeven = &com::CreateComObject<Builtin<7>>;
constexpr auto kCreateEight = &com::CreateComObject<Builtin<8>>;

// The value of a new object of the built-in class, or -1 when none can be made.
LONG MadeValue()
{
    // The -1 survives only when creation fails, as neither built-in value is -1. The object is
    // released on return, so no call leaves one behind.
    ComPtr<ICounter> c;
    LONG v = -1;
    if (SUCCEEDED(c.CoCreateInstance(kBuiltinClass)))
        c->get_Value(&v);
    return v;
}
}  // namespace

TEST(Com, BuiltinClassesNeedNoRegistration)
{
    ComThread com;
    {
        // The inner block ends this registration before the last check. `c` is declared after it
        // and is therefore released first, while the class is still in the table.
        const pravix::testing::ScopedBuiltinClass builtin(kBuiltinClass, kCreateSeven, "builtin");
        EXPECT_TRUE(IsBuiltinClass(kBuiltinClass));
        ComPtr<ICounter> c;
        ASSERT_EQ(c.CoCreateInstance(kBuiltinClass), S_OK);
        LONG v = 0;
        c->get_Value(&v);
        EXPECT_EQ(v, 7);
        // A non-null outer object asks for aggregation, which is refused; the object just made
        // serves as the outer one.
        EXPECT_EQ(c.CoCreateInstance(kBuiltinClass, c.Get()), CLASS_E_NOAGGREGATION);
    }
    EXPECT_FALSE(IsBuiltinClass(kBuiltinClass)) << "the scope gave the table back";
}

// A class registered over another hands back the entry it replaced, which puts it back.
TEST(Com, AReplacedBuiltinClassCanBePutBack)
{
    ComThread com;
    // The slot was free, so the entry handed back has a null creator. It is kept because restoring
    // it later is what removes the class.
    const BuiltinClassEntry none = RegisterBuiltinClass(kBuiltinClass, kCreateSeven, "seven");
    EXPECT_EQ(none.create, nullptr);
    const BuiltinClassEntry seven = RegisterBuiltinClass(kBuiltinClass, kCreateEight, "eight");
    EXPECT_EQ(seven.create, kCreateSeven);
    EXPECT_STREQ(seven.name, "seven");
    EXPECT_EQ(MadeValue(), 8);
    // Entries go back in reverse order of registration: first `seven` over eight, then `none` over
    // seven. The other way round would leave seven registered at the end.
    RestoreBuiltinClass(kBuiltinClass, seven);
    EXPECT_EQ(MadeValue(), 7);
    RestoreBuiltinClass(kBuiltinClass, none);
    EXPECT_FALSE(IsBuiltinClass(kBuiltinClass));
    EXPECT_EQ(MadeValue(), -1);
}

TEST(Com, BstrAndVariantOwnership)
{
    BSTR s = SysAllocStringUtf8("abc");
    // Length is in characters and byte length in bytes: 3 units of 2 bytes make 6. The terminator
    // is in neither count, yet s[3] can be read.
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToUtf8(nullptr), "");
    // With a null source the length alone sizes the string, here 2 characters.
    BSTR empty = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(SysStringLen(empty), 2u);
    SysFreeString(empty);
    SysFreeString(nullptr);

    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = s;  // owned by the variant now
    VARIANT copy;
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    // The copy has a string of its own. Were the pointers equal, the two VariantClear calls would
    // free one string twice. `s` itself is not freed separately, because clearing `v` does it.
    EXPECT_NE(copy.bstrVal, v.bstrVal);
    EXPECT_EQ(BstrToUtf8(copy.bstrVal), "abc");
    VariantClear(&v);
    VariantClear(&copy);
    EXPECT_EQ(copy.vt, VT_EMPTY);

    VARIANT bytes;
    bytes.vt = VT_ARRAY | VT_UI1;
    const BYTE data[] = {1, 2, 3};
    // The variant owns the array from here, so clearing it frees the array as well.
    bytes.parray = SafeArrayCreateBytes(data, 3);
    EXPECT_EQ(SafeArrayByteSize(bytes.parray), 3u);
    VariantClear(&bytes);

    // Task memory goes back through CoTaskMemFree, a BSTR through SysFreeString; the two must not
    // be mixed.
    LPOLESTR task = CoTaskMemStrDupUtf8("@device:pnp");
    EXPECT_EQ(BstrToUtf8(task), "@device:pnp");
    CoTaskMemFree(task);
}

TEST(Com, RunningObjectTableHoldsAReference)
{
    ComThread com;
    const pravix::testing::ScopedBuiltinClass builtin(kBuiltinClass, kCreateSeven, "builtin");
    ComPtr<ICounter> c;
    ASSERT_EQ(c.CoCreateInstance(kBuiltinClass), S_OK);
    // The table is one shared instance and holds a reference of its own, so an entry that is not
    // revoked would keep its object alive after the test.
    auto& rot = com::RunningObjectTable::Instance();
    const DWORD cookie = rot.Register("FilterGraph 1 pid 1", c.Get());
    EXPECT_NE(cookie, 0u);
    ComPtr<IUnknown> found;
    EXPECT_EQ(rot.GetObject("FilterGraph 1 pid 1", &found), S_OK);
    EXPECT_EQ(found.Get(), c.As<IUnknown>().Get());
    // Drops the reference GetObject handed out, so the pointer is empty when its address is passed
    // again below.
    found = nullptr;
    EXPECT_EQ(rot.Revoke(cookie), S_OK);
    // A cookie is good for one Revoke; the second finds no entry and is refused.
    EXPECT_EQ(rot.Revoke(cookie), E_INVALIDARG);
    EXPECT_EQ(rot.GetObject("FilterGraph 1 pid 1", &found), MK_E_UNAVAILABLE);
}

TEST(Installer, SeedsWritesTheProgramKeyAndRegistersServers)
{
    // Needs a registry in which the step has not yet completed, or an unforced run would have
    // nothing to do.
    auto result = platform::install::RunInstallerStep();
    EXPECT_TRUE(result.ran);
    RegKey program;
    ASSERT_EQ(program.Open(RegRoot::LocalMachine, platform::paths::kProgramKey), ERROR_SUCCESS);
    EXPECT_EQ(program.QueryString("AppDir"), (platform::paths::Home() / "Pravix.exe").string());
    EXPECT_EQ(program.QueryDword("Codec"), 1u);
    EXPECT_EQ(platform::paths::InstallDir(), platform::paths::Home());
    RegKey setting;
    EXPECT_EQ(setting.Open(program, "Setting"), ERROR_SUCCESS);
    EXPECT_EQ(setting.QueryDword("Page_Customized"), 0u);
    // The second start has nothing to do, unless forced.
    if (result.ok) {
        EXPECT_FALSE(platform::install::RunInstallerStep().ran);
    }
    EXPECT_TRUE(platform::install::RunInstallerStep(true).ran);
    // A value the user changed is kept.
    program.SetDword("Codec", 0);
    platform::install::RunInstallerStep(true);
    EXPECT_EQ(program.QueryDword("Codec"), 0u);
}

// The installer step for a board writes the registry values the board needs on its first
// start (its settings.json), but none the user already has; a damaged file is reported and
// writes nothing.
TEST(Installer, WritesTheBoardsFirstSettingsWhereTheUserHasNone)
{
    const std::filesystem::path data = pravix::testing::TempDir("data");
    // ofstream does not create directories, so they are made first. The temporary stream closes at
    // the end of its statement, so the file is complete when write returns.
    auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    write(data / "seed" / "ini" / "PanelData.ini", "[PANEL_STRING]\n");
    // One value for each kind: binary, dword and string. "Kept" is 7 here but is set to 1 below,
    // before the installer runs, so the number read afterwards tells whose value won.
    write(data / "boards" / "sat" / "settings.json",
          R"({"HKLM": {"Software\\Norvalix Pravix": {"SAT Custom LOF": {"binary": "0a0b0c"}, "Kept": {"dword": 7},
                                               "Name": {"sz": "dish"}}}})");
    write(data / "boards" / "broken" / "settings.json", "{ not json");
    const char* before = std::getenv("PRAVIX_DATA");
    // Copied because setenv may invalidate what getenv returned. `before` is still tested for null
    // at the end, to tell a variable that was set from one to be removed again.
    const std::string saved = before ? before : "";
    ::setenv("PRAVIX_DATA", data.c_str(), 1);
    {
        RegKey program;
        ASSERT_EQ(program.Create(RegRoot::LocalMachine, platform::paths::kProgramKey), ERROR_SUCCESS);
        program.SetDword("Kept", 1);
    }
    const auto result = platform::install::RunInstallerStep(true, "sat");
    // Looks only for problems with the board settings; other parts of the step may report their
    // own without failing this check.
    EXPECT_TRUE(std::none_of(result.problems.begin(), result.problems.end(),
                             [](const std::string& p) { return p.find("board settings") != std::string::npos; }));
    RegKey program;
    ASSERT_EQ(program.Open(RegRoot::LocalMachine, platform::paths::kProgramKey), ERROR_SUCCESS);
    // Each pair of hex digits makes one byte, so "0a0b0c" gives three.
    EXPECT_EQ(program.QueryBinary("SAT Custom LOF"), std::vector<BYTE>({0x0a, 0x0b, 0x0c}));
    EXPECT_EQ(program.QueryString("Name"), "dish");
    EXPECT_EQ(program.QueryDword("Kept"), 1u);

    // Removes what the first run wrote; otherwise the last check could not tell an old value from
    // one written for the damaged board.
    program.DeleteValue("Name");
    const auto broken = platform::install::RunInstallerStep(true, "broken");
    EXPECT_FALSE(broken.ok);
    EXPECT_FALSE(program.QueryString("Name"));
    if (before)
        ::setenv("PRAVIX_DATA", saved.c_str(), 1);
    else
        ::unsetenv("PRAVIX_DATA");
}

TEST(ComPtr, AssignmentAndContainersKeepCountsRight)
{
    ComThread com;
    const pravix::testing::ScopedBuiltinClass builtin(kBuiltinClass, kCreateSeven, "builtin");
    auto make = [] {
        ComPtr<ICounter> c;
        c.CoCreateInstance(kBuiltinClass);
        return c;
    };
    ComPtr<ICounter> a = make();
    ComPtr<ICounter> b;
    b = make();  // move assignment from a temporary
    b = b;       // self assignment keeps the object
    ASSERT_TRUE(b);
    // The initializer list copies `a` and `b`, and the vector copies the list; the temporaries
    // release their references at the end of the statement.
    std::vector<ComPtr<ICounter>> v{a, b, make()};
    // Removes the copy of `a` and moves the other two down, so `a` is again the sole owner of its
    // object.
    v.erase(v.begin());
    std::swap(v[0], v[1]);
    EXPECT_EQ(v.size(), 2u);
    // AddRef takes the count from 1 to 2 and Release reports 1. A reference leaked by the copy,
    // erase or swap above would make it 2, and one released too often would make it 0.
    auto* raw = a.Get();
    raw->AddRef();
    EXPECT_EQ(raw->Release(), 1u);  // only `a` holds it now
}

/*
 * Implements the COM runtime calls on top of dlopen, the registry and malloc: per-thread
 * initialisation, class lookup and creation, task memory, BSTRs, byte arrays and variants.
 * Creation goes from CoCreateInstance to CoGetClassObject, which tries the table of built-in
 * classes first and then the library named in the registry, and the factory it finds makes the
 * object. One mutex guards both the built-in table and the table of loaded libraries. Strings and
 * arrays are owned by whoever receives them, and the variant functions rely on that to free or
 * duplicate what they hold.
 */
#include "platform/com/Com.h"
#include "platform/com/ComServer.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <new>
#include <vector>

#include <dlfcn.h>

// ---- GUID text ---------------------------------------------------------------

std::optional<GUID> ParseGuid(std::string_view text)
{
    return guid_detail::Parse(text);
}

// Gives the braced, zero-padded, upper-case form, so a Data1 of 0x1A prints as 0000001A. Registry
// paths are built from this text, so registration and lookup must both use it.
std::string GuidToString(const GUID& g)
{
    return platform::text::Format("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                                  g.Data4[7]);
}

namespace {

// The model means something only while count is above zero; the first initialisation of a thread
// sets it again.
struct ThreadCom {
    int count = 0;
    DWORD model = COINIT_APARTMENTTHREADED;
};
thread_local ThreadCom t_com;

// A function-local static exists from its first use, so classes may be registered during static
// initialisation, whatever the order of the source files.
std::mutex& ClassLock()
{
    static std::mutex lock;
    return lock;
}

std::map<CLSID, BuiltinClassEntry>& Builtins()
{
    static std::map<CLSID, BuiltinClassEntry> table;
    return table;
}

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Shared libraries are loaded once and stay loaded: objects they made may outlive any
// release order the program might choose.
std::map<std::string, void*>& LoadedLibraries()
{
    static std::map<std::string, void*> libs;
    return libs;
}

HRESULT LoadServer(const std::string& library, GetClassObjectFn* fn)
{
    std::scoped_lock lock(ClassLock());
    // Inserts a null handle for a name not seen before. The reference stays good while other
    // entries are added, because map nodes do not move.
    void*& handle = LoadedLibraries()[library];
    if (!handle) {
        handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            platform::OutputDebugString(std::string("CoCreateInstance: cannot load ") + library + ": " + ::dlerror());
            // Removes the null entry, so the table holds loaded libraries only and a later call
            // tries the load again.
            LoadedLibraries().erase(library);
            return CO_E_DLLNOTFOUND;
        }
    }
    *fn = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!*fn) {
        platform::OutputDebugString("CoCreateInstance: no DllGetClassObject in " + library);
        return CO_E_ERRORINDLL;
    }
    return S_OK;
}

}  // namespace

// ---- Initialisation -------------------------------------------------------------

HRESULT CoInitializeEx(void*, DWORD model)
{
    // A repeat call with the same model returns S_FALSE but still counts, so two successful calls
    // need two CoUninitialize calls. A different model is refused and adds nothing to the count.
    if (t_com.count > 0) {
        if (t_com.model != model)
            return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.model = model;
    t_com.count = 1;
    return S_OK;
}

HRESULT CoInitialize(void* reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    if (t_com.count > 0)
        --t_com.count;
}

bool CoIsInitialized()
{
    return t_com.count > 0;
}

// ---- Creation ----------------------------------------------------------------

BuiltinClassEntry RegisterBuiltinClass(REFCLSID clsid, ClassFactoryCreator createObject, const char* name)
{
    std::scoped_lock lock(ClassLock());
    // Returns the entry that was replaced, with a null create if there was none, which is what
    // RestoreBuiltinClass needs to undo this call.
    return std::exchange(Builtins()[clsid], BuiltinClassEntry{createObject, name});
}

void RestoreBuiltinClass(REFCLSID clsid, const BuiltinClassEntry& entry)
{
    std::scoped_lock lock(ClassLock());
    // A null create means the class had no earlier entry, so it is removed rather than stored as a
    // class that cannot be created.
    if (entry.create)
        Builtins()[clsid] = entry;
    else
        Builtins().erase(clsid);
}

bool IsBuiltinClass(REFCLSID clsid)
{
    std::scoped_lock lock(ClassLock());
    return Builtins().count(clsid) != 0;
}

// A built-in class wins over a registered one with the same CLSID. The calling thread must be
// initialised and the context must include an in-process flag, or neither place is searched.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!CoIsInitialized())
        return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC))
        return REGDB_E_CLASSNOTREG;
    {
        // The create function is copied out so the lock can be dropped before the factory is made.
        // The enclosing block also ends the lock when nothing is found, because LoadServer takes
        // the same non-recursive mutex.
        std::unique_lock lock(ClassLock());
        auto it = Builtins().find(clsid);
        if (it != Builtins().end()) {
            ClassFactoryCreator create = it->second.create;
            lock.unlock();
            auto* factory = new (std::nothrow) com::ClassFactory(create);
            if (!factory)
                return E_OUTOFMEMORY;
            factory->AddRef();
            HRESULT hr = factory->QueryInterface(iid, object);
            factory->Release();
            return hr;
        }
    }
    platform::RegKey key;
    const std::string path = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    if (key.Open(platform::RegRoot::ClassesRoot, path) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    auto library = key.QueryString("");
    if (!library || library->empty())
        return REGDB_E_READREGDB;
    std::string file = *library;
    // A bare file name is looked up in the platform's library directory; a value containing a
    // slash is used as it stands.
    if (file.find('/') == std::string::npos)
        file = (platform::paths::LibDir() / file).string();
    GetClassObjectFn fn = nullptr;
    if (HRESULT hr = LoadServer(file, &fn); FAILED(hr))
        return hr;
    return fn(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::kIid, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // The factory is only needed for this call; ComPtr releases it on return, while the new object
    // lives on the caller's reference.
    return factory->CreateInstance(outer, iid, object);
}

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    auto g = ParseGuid(text);
    if (!g)
        return E_INVALIDARG;
    *clsid = *g;
    return S_OK;
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    platform::RegKey key;
    // Versioned and version-independent names both work, since each has its own CLSID subkey;
    // CurVer is not followed.
    if (key.Open(platform::RegRoot::ClassesRoot, std::string(progId) + "\\CLSID") != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    auto text = key.QueryString("");
    if (!text)
        return REGDB_E_READREGDB;
    return CLSIDFromString(*text, clsid);
}

// ---- Memory and strings --------------------------------------------------------

void* CoTaskMemAlloc(std::size_t bytes)
{
    // A request for zero bytes still allocates one, so null always means failure.
    return std::malloc(bytes ? bytes : 1);
}

void* CoTaskMemRealloc(void* p, std::size_t bytes)
{
    // Raising zero to one keeps realloc from treating the call as a free.
    return std::realloc(p, bytes ? bytes : 1);
}

void CoTaskMemFree(void* p)
{
    std::free(p);
}

namespace {
// A BSTR points just past a 32-bit byte length and is followed by a terminator.
std::uint32_t* Header(BSTR s)
{
    return reinterpret_cast<std::uint32_t*>(s) - 1;
}
}  // namespace

BSTR SysAllocStringLen(LPCOLESTR text, UINT length)
{
    // Room for the length prefix, the characters and a terminator: with 2-byte characters, a
    // length of 3 takes 4 + 4 * 2 = 12 bytes, and the prefix holds 6.
    const std::size_t bytes = sizeof(std::uint32_t) + (static_cast<std::size_t>(length) + 1) * sizeof(OLECHAR);
    auto* block = static_cast<std::uint32_t*>(std::malloc(bytes));
    if (!block)
        return nullptr;
    block[0] = length * static_cast<std::uint32_t>(sizeof(OLECHAR));
    auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
    if (text)
        std::memcpy(chars, text, length * sizeof(OLECHAR));
    else
        std::memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    // The caller gets a pointer past the prefix, so the string must be freed with SysFreeString,
    // which steps back to the start of the block.
    return chars;
}

BSTR SysAllocString(LPCOLESTR text)
{
    // Null stays null, whereas an empty string gives an allocated BSTR of length 0.
    if (!text)
        return nullptr;
    UINT n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR s)
{
    if (s)
        std::free(Header(s));
}

UINT SysStringLen(BSTR s)
{
    return s ? *Header(s) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR s)
{
    return s ? *Header(s) : 0;
}

BSTR SysAllocStringUtf8(std::string_view utf8)
{
    const std::u16string w = platform::text::Utf8ToUtf16(utf8);
    return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// Reads up to the first zero character and ignores the length prefix, so plain OLECHAR strings
// work too, but text after an embedded zero is dropped.
std::string BstrToUtf8(const OLECHAR* s)
{
    if (!s)
        return {};
    std::size_t n = 0;
    while (s[n])
        ++n;
    return platform::text::Utf16ToUtf8(std::u16string_view(s, n));
}

LPOLESTR CoTaskMemStrDupUtf8(std::string_view utf8)
{
    const std::u16string w = platform::text::Utf8ToUtf16(utf8);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return nullptr;
    std::memcpy(out, w.data(), w.size() * sizeof(OLECHAR));
    out[w.size()] = 0;
    return out;
}

// ---- Variants ------------------------------------------------------------------

struct SAFEARRAY {
    std::vector<BYTE> bytes;
};

SAFEARRAY* SafeArrayCreateBytes(const void* data, std::size_t size)
{
    auto* a = new (std::nothrow) SAFEARRAY;
    if (!a)
        return nullptr;
    const auto* p = static_cast<const BYTE*>(data);
    // Null data asks for an array of size zero bytes, to be told apart from an array with no
    // elements.
    if (p)
        a->bytes.assign(p, p + size);
    else
        a->bytes.resize(size);
    return a;
}

std::size_t SafeArrayByteSize(const SAFEARRAY* a)
{
    return a ? a->bytes.size() : 0;
}

const BYTE* SafeArrayBytes(const SAFEARRAY* a)
{
    return a ? a->bytes.data() : nullptr;
}

void SafeArrayDestroy(SAFEARRAY* a)
{
    delete a;
}

void VariantInit(VARIANT* v)
{
    if (v) {
        v->vt = VT_EMPTY;
        v->llVal = 0;
    }
}

// Frees the string, array or interface reference the variant owns, then resets it to VT_EMPTY, so
// clearing twice is harmless. The variant must have been initialised, because vt decides what is
// freed.
HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_POINTER;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if (v->vt == VT_UNKNOWN && v->punkVal)
        v->punkVal->Release();
    else if (v->vt == (VT_ARRAY | VT_UI1))
        SafeArrayDestroy(v->parray);
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source)
{
    if (!dest || !source)
        return E_POINTER;
    // Without this check, clearing the destination would free the very value about to be copied.
    if (dest == source)
        return S_OK;
    VariantClear(dest);
    dest->vt = source->vt;
    // Copies the raw payload, which is enough for plain values. Strings and arrays are then
    // replaced by duplicates, and an interface pointer gains a reference, so each variant can be
    // cleared on its own.
    dest->llVal = source->llVal;
    if (source->vt == VT_BSTR) {
        // Copying by stored length keeps embedded zeros, and a null string stays null.
        dest->bstrVal = source->bstrVal ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal)) : nullptr;
    } else if (source->vt == VT_UNKNOWN && source->punkVal) {
        source->punkVal->AddRef();
    } else if (source->vt == (VT_ARRAY | VT_UI1)) {
        dest->parray = SafeArrayCreateBytes(SafeArrayBytes(source->parray), SafeArrayByteSize(source->parray));
    }
    return S_OK;
}

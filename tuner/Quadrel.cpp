// Quadrel: the tuner server's exports. Besides the class and its ProgID, registration writes
// the version-independent ProgID, the class's type library and the 'Programmable' mark, and
// unregistration removes them again.
#include "tuner/IKSDeviceTuner.h"
#include "tuner/KSDeviceTuner.h"

#include "platform/com/ComServer.h"
#include "platform/core/Registry.h"

namespace {

// Must agree with the version-independent ProgID's CurVer value, which is written from this same
// constant.
constexpr const char* kProgId = "Quadrel.KSDeviceTuner.1";
constexpr const char* kVersionIndependentProgId = "Quadrel.KSDeviceTuner";
constexpr const char* kDescription = "KSDeviceTuner Class";

const com::ClassEntry kClasses[] = {
    {CLSID_KSDeviceTuner, kProgId, kDescription, "Apartment", &com::CreateComObject<CKSDeviceTuner>},
};

// Does nothing when called; its address lies inside this library, which lets LibraryPathOf find
// the path to register.
void AnchorOfThisLibrary() {}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return com::GetClassObjectFrom(kClasses, clsid, iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    // S_FALSE tells COM that the library must stay loaded, whatever objects still exist.
    return S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    using platform::RegKey;
    using platform::RegRoot;
    // Runs first because the class key is only opened below, not created, and so must already
    // exist.
    HRESULT hr = com::RegisterClasses(kClasses, com::LibraryPathOf(reinterpret_cast<const void*>(&AnchorOfThisLibrary)));
    if (FAILED(hr))
        return hr;
    const std::string clsid = GuidToString(CLSID_KSDeviceTuner);
    RegKey classKey;
    if (classKey.Open(RegRoot::ClassesRoot, "CLSID\\" + clsid) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    // One key object is reused for each subkey in turn; an empty value name writes the key's
    // default value.
    RegKey sub;
    if (sub.Create(classKey, "VersionIndependentProgID") != ERROR_SUCCESS ||
        sub.SetString("", kVersionIndependentProgId) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    if (sub.Create(classKey, "Programmable") != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    if (sub.Create(classKey, "TypeLib") != ERROR_SUCCESS || sub.SetString("", GuidToString(LIBID_QUADRELLib)) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    RegKey independent;
    // This ProgID has its own tree outside the class key: CLSID leads to the class and CurVer to
    // the versioned ProgID.
    if (independent.Create(RegRoot::ClassesRoot, kVersionIndependentProgId) != ERROR_SUCCESS ||
        independent.SetString("", kDescription) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    if (sub.Create(independent, "CLSID") != ERROR_SUCCESS || sub.SetString("", clsid) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    if (sub.Create(independent, "CurVer") != ERROR_SUCCESS || sub.SetString("", kProgId) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    // kClasses does not hold this ProgID, so its tree is deleted separately. The result is
    // ignored, so a missing key does not stop the classes from being unregistered.
    platform::RegDeleteTree(platform::RegRoot::ClassesRoot, kVersionIndependentProgId);
    return com::UnregisterClasses(kClasses);
}

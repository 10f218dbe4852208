/*
 * Loads the device manager library at run time and fills a table of function pointers from its
 * exports. Bind starts from an empty binding, opens the library, looks up each export through
 * Resolve and calls NXDM_init last, once the required pointers are known to be set. The module
 * handle and the pointers live and die together: Unbind closes the one and clears the others, and
 * the failure paths after loading go through it.
 */
#include "app/ui/DeviceManager.h"

#include <dlfcn.h>

namespace {

// The target is overwritten even when the lookup fails, so it then holds null. A name is stored
// only while `missing` is empty, which keeps the first failure when several follow.
template <class Fn>
bool Resolve(void* module, const char* name, Fn& target, std::string* missing)
{
    void* symbol = ::dlsym(module, name);
    target = reinterpret_cast<Fn>(symbol);
    if (!symbol && missing && missing->empty())
        *missing = name;
    return symbol != nullptr;
}

}  // namespace

NXDevManBinding::Result NXDevManBinding::Bind(const std::filesystem::path& library, std::string* missing)
{
    // Bind may be called on a bound object; without this the old handle would be overwritten and
    // never closed.
    Unbind();
    module = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return Result::NotLoaded;

    std::string firstMissing;
    bool all = true;
    // `&=` does not short-circuit, so the later lookups still run after one has failed.
    all &= Resolve(module, "NXDM_init", NXDM_init, &firstMissing);
    all &= Resolve(module, "NXDM_release", NXDM_release, &firstMissing);
    all &= Resolve(module, "NXDM_refresh", NXDM_refresh, &firstMissing);
    all &= Resolve(module, "NXDM_getDeviceCount", NXDM_getDeviceCount, &firstMissing);
    all &= Resolve(module, "NXDM_enumDeviceHandle", NXDM_enumDeviceHandle, &firstMissing);
    all &= Resolve(module, "NXDM_getSubDeviceCount", NXDM_getSubDeviceCount, &firstMissing);
    all &= Resolve(module, "NXDM_enumSubDeviceHandle", NXDM_enumSubDeviceHandle, &firstMissing);
    all &= Resolve(module, "NXDM_getDeviceInfo", NXDM_getDeviceInfo, &firstMissing);
    all &= Resolve(module, "NXDM_releaseDeviceInfo", NXDM_releaseDeviceInfo, &firstMissing);
    all &= Resolve(module, "NXDM_getDeviceFlags", NXDM_getDeviceFlags, &firstMissing);
    all &= Resolve(module, "NXDM_getDeviceTag", NXDM_getDeviceTag, &firstMissing);
    all &= Resolve(module, "NXDM_getSystemDeviceInfo", NXDM_getSystemDeviceInfo, &firstMissing);
    all &= Resolve(module, "NXDM_checkDeviceStatus", NXDM_checkDeviceStatus, &firstMissing);
    all &= Resolve(module, "NXDM_isDeviceReady", NXDM_isDeviceReady, &firstMissing);
    all &= Resolve(module, "NXDM_isNewDevice", NXDM_isNewDevice, &firstMissing);
    // The one entry point the program can do without.
    Resolve(module, "NXDM_queryFilter", NXDM_queryFilter, nullptr);
    all &= Resolve(module, "NXDM_queryAllFilters", NXDM_queryAllFilters, &firstMissing);
    all &= Resolve(module, "NXDM_releaseFilter", NXDM_releaseFilter, &firstMissing);
    all &= Resolve(module, "NXDM_releaseAllFilters", NXDM_releaseAllFilters, &firstMissing);
    all &= Resolve(module, "NXDM_getFilterCount", NXDM_getFilterCount, &firstMissing);
    all &= Resolve(module, "NXDM_getFilter", NXDM_getFilter, &firstMissing);
    // Written on success too, where it empties the caller's string; when the library does not
    // load, the string stays as it was.
    if (missing)
        *missing = firstMissing;

    if (!all) {
        Unbind();
        return Result::MissingExports;
    }
    if (NXDM_init() != 0) {
        Unbind();
        return Result::InitFailed;
    }
    return Result::Bound;
}

void NXDevManBinding::Unbind()
{
    if (module)
        ::dlclose(module);
    *this = NXDevManBinding{};
}

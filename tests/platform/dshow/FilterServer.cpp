// A filter library for the registration tests: one transform from subtype A to subtype C,
// registered by its own DllRegisterServer.
#include "GraphFakes.h"

#include "platform/dshow/FilterRegistration.h"

#include <cstring>
#include <new>

namespace {

using dshow::testing::kSubtypeA;
using dshow::testing::kSubtypeC;

constexpr CLSID kClsidServerTransform = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F4060");
constexpr LONG kBufferBytes = 4096;

// Accepts video of subtype A and offers subtype C. It does no real conversion: what matters is
// that it can be registered, created and connected.
class ServerTransform final : public CTransformFilter {
public:
    ServerTransform() : CTransformFilter("Server transform", kClsidServerTransform) {}

    HRESULT CheckInputType(const CMediaType* in) override
    {
        return in->majortype == MEDIATYPE_Video && in->subtype == kSubtypeA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override
    {
        // The input is checked again, so a pair passes only if both halves fit. Of the output, the
        // subtype alone is compared.
        return CheckInputType(in) == S_OK && out->subtype == kSubtypeC ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(MEDIATYPE_Video, kSubtypeC, FORMAT_None);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        // Replaces whatever the downstream pin asked for with a single buffer of 4096 bytes.
        request->cBuffers = 1;
        request->cbBuffer = kBufferBytes;
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        // The input is ignored and the output sample is marked as holding no data.
        out->SetActualDataLength(0);
        return S_OK;
    }
};

HRESULT CreateServerTransform(REFIID iid, void** object)
{
    // The nothrow form turns a failed allocation into an HRESULT, so that no exception crosses the
    // COM boundary.
    auto* filter = new (std::nothrow) ServerTransform();
    if (!filter)
        return E_OUTOFMEMORY;
    // Holds the object during the query. If the query fails, the release below drops the last
    // reference and destroys it.
    filter->NonDelegatingAddRef();
    HRESULT hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

const REGPINTYPES kInputTypes[] = {{&MEDIATYPE_Video, &kSubtypeA}};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Video, &kSubtypeC}};
// The setup table points here and these entries point at the type arrays, so all of them have
// static storage.
const REGFILTERPINS kPins[] = {
    {"In", FALSE, FALSE, FALSE, FALSE, 1, kInputTypes},
    {"Out", FALSE, TRUE, FALSE, FALSE, 1, kOutputTypes},
};
const dshow::FilterSetup kFilters[] = {
    {&kClsidServerTransform, "Pravix Test Transform", MERIT_NORMAL, 2, kPins},
};
// The class id must match the one in kFilters: that table describes the filter, this one creates
// it.
const com::ClassEntry kClasses[] = {
    {kClsidServerTransform, nullptr, "Pravix Test Transform", "Both", &CreateServerTransform},
};

}  // namespace

PRAVIX_FILTER_SERVER(kClasses, kFilters)

// Pins of the simulated kernel-streaming devices: the pin category and the board wire (medium)
// every analog device pin reports, and the wire pins of the analog connections (tuner to
// crossbar, crossbar to capture), which carry no samples.
//
// Wires: one medium per connection of a board's analog devices, named by the device's
// instance id and the connection, so that the capture graph builder joins exactly the pins
// that are wired together.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/CaptureInterfaces.h"

#include <cstring>
#include <string>
#include <string_view>

namespace ks {

enum class BoardWire : DWORD {
    None = 0,
    TunerVideo = 1,    // TV tuner "Analog Video" -> crossbar video tuner input
    TunerAudio = 2,    // TV tuner "Analog Audio" -> TV audio input
    TvAudioOut = 3,    // TV audio output -> crossbar audio tuner input
    DecoderVideo = 4,  // crossbar video decoder output -> capture "Analog Video In"
    DecoderAudio = 5,  // crossbar audio decoder output -> capture "Analog Audio In"
};

// The medium of a wire of the device; a null medium for BoardWire::None.
REGPINMEDIUM BoardMedium(std::string_view deviceInstanceId, BoardWire wire);

// A pin with a category (GUID_NULL: none) and a wire: it answers IKsPropertySet for
// AMPROPSETID_Pin (AMPROPERTY_PIN_CATEGORY, AMPROPERTY_PIN_MEDIUM) and IKsPinMedium.
template <class PinBase>
class CKsPin : public PinBase, public IKsPropertySet, public IKsPinMedium {
public:
    template <class... Args>
    CKsPin(const GUID& category, REGPINMEDIUM medium, Args&&... args)
        : PinBase(std::forward<Args>(args)...), category_(category), medium_(medium)
    {
    }

    HRESULT QueryInterface(REFIID iid, void** object) override { return NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override { return this->NonDelegatingAddRef(); }
    ULONG Release() override { return this->NonDelegatingRelease(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IKsPropertySet::kIid)
            return GetInterface(static_cast<IKsPropertySet*>(this), object);
        if (iid == IKsPinMedium::kIid)
            return GetInterface(static_cast<IKsPinMedium*>(this), object);
        return PinBase::NonDelegatingQueryInterface(iid, object);
    }

    // IKsPropertySet: the pin properties are read-only.
    HRESULT Set(REFGUID propertySet, DWORD, void*, DWORD, void*, DWORD) override
    {
        return propertySet == AMPROPSETID_Pin ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
    }
    HRESULT Get(REFGUID propertySet, DWORD id, void*, DWORD, void* data, DWORD dataBytes, DWORD* returned) override
    {
        if (propertySet != AMPROPSETID_Pin)
            return E_PROP_SET_UNSUPPORTED;
        if (id == AMPROPERTY_PIN_CATEGORY && category_ != GUID_NULL)
            return Copy(&category_, sizeof(category_), data, dataBytes, returned);
        if (id == AMPROPERTY_PIN_MEDIUM && medium_.clsMedium != GUID_NULL)
            return Copy(&medium_, sizeof(medium_), data, dataBytes, returned);
        return E_PROP_ID_UNSUPPORTED;
    }
    HRESULT QuerySupported(REFGUID propertySet, DWORD id, DWORD* support) override
    {
        if (!support)
            return E_POINTER;
        if (propertySet != AMPROPSETID_Pin)
            return E_PROP_SET_UNSUPPORTED;
        if ((id == AMPROPERTY_PIN_CATEGORY && category_ != GUID_NULL) ||
            (id == AMPROPERTY_PIN_MEDIUM && medium_.clsMedium != GUID_NULL)) {
            *support = KSPROPERTY_SUPPORT_GET;
            return S_OK;
        }
        return E_PROP_ID_UNSUPPORTED;
    }
    // IKsPinMedium
    HRESULT GetMedium(REGPINMEDIUM* medium) override
    {
        if (!medium)
            return E_POINTER;
        *medium = medium_;
        return medium_.clsMedium == GUID_NULL ? S_FALSE : S_OK;
    }

    const GUID& Category() const { return category_; }

private:
    static HRESULT Copy(const void* value, DWORD bytes, void* data, DWORD dataBytes, DWORD* returned)
    {
        if (!data || !returned)
            return E_POINTER;
        if (dataBytes < bytes)
            return E_UNEXPECTED;
        std::memcpy(data, value, bytes);
        *returned = bytes;
        return S_OK;
    }

    GUID category_;
    REGPINMEDIUM medium_;
};

// The two ends of an analog connection: they take any type of their major type (analog
// video or analog audio) and carry no samples.
class CKsWireInputPin final : public CKsPin<CBaseInputPin> {
public:
    CKsWireInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name, const GUID& major,
                    const GUID& category, REGPINMEDIUM medium);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Receive(IMediaSample*) override { return S_OK; }

private:
    GUID major_;
};

class CKsWireOutputPin final : public CKsPin<CBaseOutputPin> {
public:
    CKsWireOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name, const GUID& major,
                     REGPINMEDIUM medium);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    GUID major_;
};

}  // namespace ks

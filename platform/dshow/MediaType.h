// Media types: what flows over a connection. A type names its major type, subtype and
// format type and carries a format block (allocated with CoTaskMemAlloc, owned by
// whoever owns the AM_MEDIA_TYPE).
//
// AM_MEDIA_TYPE is the plain record that crosses interfaces; CMediaType is the same
// record with value semantics (copies duplicate the format block, destruction frees it)
// for use inside filters.
#pragma once

#include "platform/com/Com.h"
#include "platform/dshow/Uuids.h"

#include <span>
#include <string>

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples = FALSE;
    BOOL bTemporalCompression = FALSE;
    ULONG lSampleSize = 0;
    GUID formattype;
    IUnknown* pUnk = nullptr;  // unused; released with the type when set
    ULONG cbFormat = 0;
    BYTE* pbFormat = nullptr;  // CoTaskMemAlloc'd, cbFormat bytes
};

// Frees the format block and releases pUnk; the record itself stays.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a record from CreateMediaType or an enumerator (format block and record).
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// Deep copy into `target` (whose old contents are not freed). E_OUTOFMEMORY on failure.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A CoTaskMemAlloc'd deep copy, freed with DeleteMediaType; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

namespace dshow {

// "major/sub/format" with readable names where this layer knows them (for logs).
std::string MediaTypeName(const AM_MEDIA_TYPE& mt);
// The constant's name of a type GUID ("MEDIATYPE_Video"), or its text form.
std::string GuidName(const GUID& g);

}  // namespace dshow

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const GUID& major, const GUID& sub = GUID_NULL, const GUID& format = GUID_NULL);
    CMediaType(const AM_MEDIA_TYPE& other);
    CMediaType(const CMediaType& other);
    CMediaType(CMediaType&& other) noexcept;
    ~CMediaType();
    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    CMediaType& operator=(CMediaType&& other) noexcept;

    // Same major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    bool IsValid() const { return majortype != GUID_NULL; }
    // True when major type or subtype is left open (GUID_NULL): the type is a pattern.
    bool IsPartiallySpecified() const;
    // True when `other` fits this type taken as a pattern: every GUID this type names
    // (major, sub, format type) is equal in `other`; open parts match anything.
    bool MatchesPartial(const AM_MEDIA_TYPE* other) const;

    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    void SetType(const GUID* major) { majortype = *major; }
    void SetSubtype(const GUID* sub) { subtype = *sub; }
    void SetFormatType(const GUID* format) { formattype = *format; }
    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of `bytes`; false when out of memory.
    bool SetFormat(const void* bytes, ULONG length);
    // Makes the format block `length` bytes long, zero-filled where new; returns it or null.
    BYTE* AllocFormatBuffer(ULONG length);
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
    // The format block as T when it is at least sizeof(T) long, else null.
    template <class T>
    T* FormatAs() const
    {
        return (pbFormat && cbFormat >= sizeof(T)) ? reinterpret_cast<T*>(pbFormat) : nullptr;
    }

    void InitMediaType();
};

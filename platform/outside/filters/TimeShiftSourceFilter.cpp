#include "platform/outside/filters/TimeShiftSourceFilter.h"

#include "platform/core/Paths.h"
#include "platform/dshow/Errors.h"
#include "platform/outside/media/PsScan.h"

#include <vector>

namespace platform::outside {

namespace {

constexpr LONG kSniffBytes = 64 * 1024;

class TimeShiftOutputPin final : public CAsyncOutputPin {
public:
    TimeShiftOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, CAsyncStream* stream, const CMediaType& type)
        : CAsyncOutputPin("Time-shift output", filter, lock, result, "Output", stream), type_(type)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (!type)
            return E_POINTER;
        return type->majortype == MEDIATYPE_Stream && (type->subtype == type_.subtype || type->subtype == GUID_NULL)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (!type)
            return E_POINTER;
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }

private:
    CMediaType type_;
};

HRESULT CreateSource(const OutsideClass& identity, TimeShiftSourceFilter::Flavour flavour, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* filter = new (std::nothrow) TimeShiftSourceFilter(identity, flavour);
    if (!filter)
        return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

}  // namespace

media::StreamReadFn GrowingFileStream::Reader()
{
    return [this](std::int64_t position, std::uint8_t* buffer, std::int64_t count) -> std::int64_t {
        LONG read = 0;
        return SUCCEEDED(Read(position, static_cast<LONG>(count), buffer, &read)) ? read : 0;
    };
}

bool GrowingFileStream::IsComplete(LONGLONG size)
{
    return !follow_ || media::EndsWithProgramEndCode(Reader(), size);
}

HRESULT TimeShiftSourceFilter::CreateHtInstance(REFIID iid, void** object)
{
    return CreateSource(kHtTimeShiftSource, Flavour::Ht, iid, object);
}

HRESULT TimeShiftSourceFilter::CreateClInstance(REFIID iid, void** object)
{
    return CreateSource(kClTimeShiftSource, Flavour::CyberLink, iid, object);
}

TimeShiftSourceFilter::TimeShiftSourceFilter(const OutsideClass& identity, Flavour flavour)
    : CBaseFilter(identity.name, &filterLock_, identity.clsid), name_(identity.name), flavour_(flavour)
{
}

TimeShiftSourceFilter::~TimeShiftSourceFilter() = default;

HRESULT TimeShiftSourceFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IFileSourceFilter::kIid)
        return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    if (iid == ITimeShiftSource::kIid && flavour_ == Flavour::Ht)
        return GetInterface(static_cast<ITimeShiftSource*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int TimeShiftSourceFilter::GetPinCount()
{
    CAutoLock lock(&filterLock_);
    return output_ ? 1 : 0;
}

CBasePin* TimeShiftSourceFilter::GetPin(int index)
{
    CAutoLock lock(&filterLock_);
    return index == 0 ? output_.get() : nullptr;
}

HRESULT TimeShiftSourceFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type)
{
    if (!fileName)
        return E_POINTER;
    const std::string name = dshow::Utf8(dshow::Utf16(fileName));
    if (name.empty())
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    if (output_)
        return E_UNEXPECTED;
    if (!stream_.Open(platform::paths::Resolve(name).string()))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    CMediaType mt(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
    if (type && type->majortype == MEDIATYPE_Stream && type->subtype != GUID_NULL) {
        mt = *type;
    } else {
        std::vector<BYTE> head(kSniffBytes);
        LONG read = 0;
        if (SUCCEEDED(stream_.Read(0, kSniffBytes, head.data(), &read)) &&
            dshow::SniffStreamSubtype(std::span<const BYTE>(head.data(), static_cast<std::size_t>(read))) == MEDIASUBTYPE_MPEG1System)
            mt.subtype = MEDIASUBTYPE_MPEG1System;
    }
    HRESULT hr = S_OK;
    output_ = std::make_unique<TimeShiftOutputPin>(this, &filterLock_, &hr, &stream_, mt);
    fileName_ = name;
    type_ = mt;
    IncrementPinVersion();
    return S_OK;
}

HRESULT TimeShiftSourceFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type)
{
    if (!fileName)
        return E_POINTER;
    CAutoLock lock(&filterLock_);
    *fileName = fileName_.empty() ? nullptr : CoTaskMemStrDupUtf8(fileName_);
    if (type) {
        *type = AM_MEDIA_TYPE{};
        CopyMediaType(type, &type_);
    }
    return fileName_.empty() ? S_FALSE : S_OK;
}

HRESULT TimeShiftSourceFilter::FollowFile(int follow, int)
{
    stream_.Follow(follow != 0);
    return S_OK;
}

HRESULT TimeShiftSourceFilter::GetAvailableSeconds(int which, int* seconds)
{
    if (!seconds)
        return E_POINTER;
    if (which != kTimeShiftEarliest && which != kTimeShiftLatest)
        return E_INVALIDARG;
    if (!stream_.IsOpen())
        return E_UNEXPECTED;
    if (which == kTimeShiftEarliest) {
        *seconds = 0;
        return S_OK;
    }
    LONGLONG total = 0, available = 0;
    if (FAILED(stream_.Length(&total, &available)))
        return E_UNEXPECTED;
    std::scoped_lock lock(latestLock_);
    if (available != latestAt_) {
        latestSeconds_ = media::AvailableSeconds(stream_.Reader(), available);
        latestAt_ = available;
    }
    *seconds = latestSeconds_;
    return S_OK;
}

}  // namespace platform::outside

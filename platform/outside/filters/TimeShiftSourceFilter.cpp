/*
 * Serves a program-stream file that may still be growing, on top of the asynchronous file source
 * base. GrowingFileStream decides whether the file is finished, and its Reader feeds both that
 * test and the scan for the available seconds. The filter adds the choice of output type and, in
 * one flavour, ITimeShiftSource.
 */
#include "platform/outside/filters/TimeShiftSourceFilter.h"

#include "platform/core/Paths.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/dshow/Errors.h"
#include "platform/outside/media/PsScan.h"

#include <vector>

namespace platform::outside {

media::StreamReadFn GrowingFileStream::Reader()
{
    // The function captures this stream, so it must not outlive it. A failed read counts as 0
    // bytes, which the scans see as no data.
    return [this](std::int64_t position, std::uint8_t* buffer, std::int64_t count) -> std::int64_t {
        LONG read = 0;
        return SUCCEEDED(Read(position, static_cast<LONG>(count), buffer, &read)) ? read : 0;
    };
}

bool GrowingFileStream::IsComplete(LONGLONG size)
{
    return !follow_ || media::EndsWithProgramEndCode(Reader(), size);
}

TimeShiftSourceFilter::TimeShiftSourceFilter(const OutsideClass& identity, Flavour flavour)
    : CAsyncFileSourceBase(identity.name, identity.clsid, std::make_unique<GrowingFileStream>(), "Time-shift output"),
      flavour_(flavour)
{
}

TimeShiftSourceFilter::~TimeShiftSourceFilter() = default;

HRESULT TimeShiftSourceFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // The other flavour falls through to the base class, which decides the answer.
    if (iid == ITimeShiftSource::kIid && flavour_ == Flavour::Ht)
        return GetInterface(static_cast<ITimeShiftSource*>(this), object);
    return CAsyncFileSourceBase::NonDelegatingQueryInterface(iid, object);
}

CMediaType TimeShiftSourceFilter::OutputType(const AM_MEDIA_TYPE* given)
{
    // A stream type with a subtype given by the caller wins over what the file's content suggests.
    if (given && given->majortype == MEDIATYPE_Stream && given->subtype != GUID_NULL)
        return *given;
    CMediaType mt(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
    if (SniffedSubtype() == MEDIASUBTYPE_MPEG1System)
        mt.subtype = MEDIASUBTYPE_MPEG1System;
    return mt;
}

HRESULT TimeShiftSourceFilter::FollowFile(int follow, int)
{
    File().Follow(follow != 0);
    return S_OK;
}

HRESULT TimeShiftSourceFilter::GetAvailableSeconds(int which, int* seconds)
{
    if (!seconds)
        return E_POINTER;
    if (which != kTimeShiftEarliest && which != kTimeShiftLatest)
        return E_INVALIDARG;
    if (!File().IsOpen())
        return E_UNEXPECTED;
    if (which == kTimeShiftEarliest) {
        *seconds = 0;
        return S_OK;
    }
    LONGLONG total = 0, available = 0;
    if (FAILED(File().Length(&total, &available)))
        return E_UNEXPECTED;
    // The lock is held during the scan, so concurrent callers wait for one result instead of
    // scanning twice. The scan is repeated only when the size has changed; latestAt_ starts at -1,
    // which no real size matches.
    std::scoped_lock lock(latestLock_);
    if (available != latestAt_) {
        latestSeconds_ = media::AvailableSeconds(File().Reader(), available);
        latestAt_ = available;
    }
    *seconds = latestSeconds_;
    return S_OK;
}

}  // namespace platform::outside

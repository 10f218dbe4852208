/*
 * Serves a file's bytes on demand, either at once through SyncRead and SyncReadAligned or through
 * a queue filled by Request and emptied by WaitForNext. Queued reads do no I/O until WaitForNext
 * takes them, on the thread that calls it. Both sample paths meet in ReadInto, which turns sample
 * times into byte positions. requestLock_ guards the queue and the flushing flag but is not held
 * during a read, and the file is read by absolute offset, so readers share no file position.
 */
#include "platform/dshow/AsyncReader.h"

#include "platform/dshow/Errors.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr LONGLONG kUnitsPerByte = dshow::kUnitsPerSecond;
constexpr std::size_t kTransportPacketBytes = 188;
constexpr BYTE kTransportSync = 0x47;

}  // namespace

// ---- File stream -------------------------------------------------------------------------------

CAsyncFileStream::~CAsyncFileStream()
{
    Close();
}

bool CAsyncFileStream::Open(const std::string& hostPath)
{
    // The earlier file is closed before the new one is tried, so a failed Open leaves the stream
    // closed.
    Close();
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    fd_ = fd;
    return true;
}

void CAsyncFileStream::Close()
{
    // The exchange hands the descriptor to a single caller, so repeated or simultaneous Close
    // calls cannot close the same number twice.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

bool CAsyncFileStream::IsOpen() const
{
    return fd_.load() >= 0;
}

HRESULT CAsyncFileStream::Read(LONGLONG position, LONG length, BYTE* buffer, LONG* read)
{
    if (!read)
        return E_POINTER;
    *read = 0;
    const int fd = fd_.load();
    if (fd < 0)
        return VFW_E_NOT_CONNECTED;
    LONG done = 0;
    // pread may return less than asked before the end of the file, so it is repeated until the
    // request is filled or it returns 0. For 1000 bytes answered by 600, the next call asks for
    // 400 at position + 600. A zero length succeeds with nothing read.
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, static_cast<std::size_t>(length - done), position + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes gathered before the error are not reported; *read is still 0.
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        }
        if (n == 0)
            break;
        done += static_cast<LONG>(n);
    }
    *read = done;
    return S_OK;
}

HRESULT CAsyncFileStream::Length(LONGLONG* total, LONGLONG* available)
{
    if (!total || !available)
        return E_POINTER;
    const int fd = fd_.load();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return VFW_E_NOT_CONNECTED;
    *total = *available = static_cast<LONGLONG>(st.st_size);
    // Both lengths are the present size even for a growing file; only the result code tells the
    // two cases apart.
    return IsComplete(st.st_size) ? S_OK : VFW_S_ESTIMATED;
}

GUID dshow::SniffStreamSubtype(std::span<const BYTE> head)
{
    // Three sync bytes one packet apart, at offsets 0, 188 and 376, are required, hence at least
    // 377 bytes. A single 0x47 could be chance.
    if (head.size() >= 2 * kTransportPacketBytes + 1 && head[0] == kTransportSync && head[kTransportPacketBytes] == kTransportSync &&
        head[2 * kTransportPacketBytes] == kTransportSync)
        return MEDIASUBTYPE_MPEG2_TRANSPORT;
    // The search needs the four start code bytes and the one after them. Writing the bound as i +
    // 4 keeps a head shorter than five bytes from wrapping the unsigned size.
    for (std::size_t i = 0; i + 4 < head.size(); ++i) {
        if (head[i] != 0 || head[i + 1] != 0 || head[i + 2] != 1 || head[i + 3] != 0xBA)
            continue;
        // The byte after the start code separates the versions: MPEG-2 has top bits 01 (0x44 &
        // 0xC0 is 0x40), MPEG-1 has top bits 0010 (0x21 & 0xF0 is 0x20). With any other value the
        // search goes on.
        const BYTE marker = head[i + 4];
        if ((marker & 0xC0) == 0x40)
            return MEDIASUBTYPE_MPEG2_PROGRAM;
        if ((marker & 0xF0) == 0x20)
            return MEDIASUBTYPE_MPEG1System;
    }
    return GUID_NULL;
}

// ---- Output pin --------------------------------------------------------------------------------

CAsyncOutputPin::CAsyncOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                                 const char* name, CAsyncStream* stream)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_OUTPUT), stream_(stream)
{
}

CAsyncOutputPin::~CAsyncOutputPin()
{
    // Requests never collected still hold the reference that Request took, so it is given back
    // here.
    std::scoped_lock lock(requestLock_);
    for (auto& p : requests_)
        p.sample->Release();
    requests_.clear();
}

HRESULT CAsyncOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IAsyncReader::kIid)
        return GetInterface(static_cast<IAsyncReader*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual)
{
    if (!properties || !actual)
        return E_POINTER;
    *actual = nullptr;
    if (properties->cbAlign <= 0)
        properties->cbAlign = 1;
    ALLOCATOR_PROPERTIES granted{};
    // A preferred allocator that refuses the properties is no error; the pin then falls back to
    // one of its own.
    if (preferred && SUCCEEDED(preferred->SetProperties(properties, &granted))) {
        *actual = preferred;
        preferred->AddRef();
        return S_OK;
    }
    ComPtr<IMemAllocator> own;
    HRESULT hr = CMemAllocator::Create(&own);
    if (FAILED(hr))
        return hr;
    hr = own->SetProperties(properties, &granted);
    if (FAILED(hr))
        return hr;
    *actual = own.Detach();
    return S_OK;
}

HRESULT CAsyncOutputPin::ReadInto(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop)) || start < 0 || stop < start)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    // With U for kUnitsPerByte, times 4096U to 6144U mean position 4096 and 2048 bytes.
    const LONGLONG position = start / kUnitsPerByte;
    const LONGLONG wanted = (stop - start) / kUnitsPerByte;
    // Besides protecting the buffer, this bound makes the later narrowing of wanted to LONG
    // lossless.
    if (wanted > sample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    BYTE* buffer = nullptr;
    HRESULT hr = sample->GetPointer(&buffer);
    if (FAILED(hr) || !buffer)
        return FAILED(hr) ? hr : E_POINTER;
    LONG read = 0;
    hr = stream_->Read(position, static_cast<LONG>(wanted), buffer, &read);
    if (FAILED(hr))
        return hr;
    sample->SetActualDataLength(read);
    if (read < wanted) {
        // The stop time is pulled back to what was read: 500 bytes from 4096U end at 4596U. At the
        // end of the stream nothing is read and stop equals start.
        REFERENCE_TIME end = start + LONGLONG(read) * kUnitsPerByte;
        sample->SetTime(&start, &end);
        return S_FALSE;
    }
    return S_OK;
}

HRESULT CAsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user)
{
    if (!sample)
        return E_POINTER;
    std::scoped_lock lock(requestLock_);
    if (flushing_)
        return VFW_E_WRONG_STATE;
    // The queue keeps its own reference until WaitForNext passes it on. The sample's times are not
    // checked here, so bad ones surface as the result of WaitForNext.
    sample->AddRef();
    requests_.push_back({sample, user});
    requestsChanged_.notify_all();
    return S_OK;
}

HRESULT CAsyncOutputPin::WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user)
{
    if (!sample || !user)
        return E_POINTER;
    *sample = nullptr;
    *user = 0;
    Pending next{};
    bool wasFlushing = false;
    {
        std::unique_lock lock(requestLock_);
        const auto ready = [this] { return !requests_.empty() || flushing_; };
        if (timeoutMs == INFINITE)
            requestsChanged_.wait(lock, ready);
        else
            requestsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        // A flush does not empty the queue. While it lasts, each call hands back one queued sample
        // with VFW_E_WRONG_STATE, and a null sample with that code means none are left.
        if (requests_.empty())
            return flushing_ ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
        next = requests_.front();
        requests_.pop_front();
        wasFlushing = flushing_;
    }
    *sample = next.sample;  // the queue's reference passes to the caller
    *user = next.user;
    // The read happens after the lock is released, so slow I/O does not hold up Request or
    // BeginFlush. Even if it fails, the caller has the sample and must release it.
    return wasFlushing ? VFW_E_WRONG_STATE : ReadInto(next.sample);
}

HRESULT CAsyncOutputPin::SyncReadAligned(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    return ReadInto(sample);
}

HRESULT CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    if (!buffer && length > 0)
        return E_POINTER;
    if (position < 0 || length < 0)
        return E_INVALIDARG;
    LONG read = 0;
    const HRESULT hr = stream_->Read(position, length, buffer, &read);
    if (FAILED(hr))
        return hr;
    return read == length ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available)
{
    if (!total || !available)
        return E_POINTER;
    return stream_->Length(total, available);
}

HRESULT CAsyncOutputPin::BeginFlush()
{
    std::scoped_lock lock(requestLock_);
    flushing_ = true;
    // Wakes threads blocked in WaitForNext, which could otherwise wait forever on an empty queue
    // with an INFINITE timeout.
    requestsChanged_.notify_all();
    return S_OK;
}

HRESULT CAsyncOutputPin::EndFlush()
{
    std::scoped_lock lock(requestLock_);
    // No wake-up is needed, since clearing the flag cannot make the wait condition true.
    flushing_ = false;
    return S_OK;
}

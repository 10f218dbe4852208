// Pull-model sources: a file source's output pin offers IAsyncReader, and the filter
// downstream (a splitter) reads the bytes it wants, where it wants, on its own thread.
// No samples flow over such a connection and no allocator is agreed for it; the pin's
// media type says what the bytes are (MEDIATYPE_Stream and the container's subtype).
//
// CAsyncOutputPin implements IAsyncReader over a CAsyncStream, which a source filter
// provides: a file on disk, or a file that a recording is still writing.
#pragma once

#include "platform/dshow/BasePin.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <string>

// Byte positions of Request and SyncReadAligned travel in the sample's start and stop
// times, as byte offsets times kUnitsPerSecond.
struct IAsyncReader : IUnknown {
    COM_INTERFACE(IAsyncReader, IUnknown, "7B3C5E81-2A94-4F6D-B0E7-59C1D8A34F26");
    // The allocator for Request's samples: `preferred` when it takes `properties`,
    // else one of the pin's own. One reference in `*actual`.
    virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) = 0;
    // Queues a read into `sample` of the bytes its times name; WaitForNext completes it.
    virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
    // The next completed request (reads it now): S_OK, S_FALSE when fewer bytes were
    // there, VFW_E_WRONG_STATE while flushing, VFW_E_TIMEOUT when none is queued.
    virtual HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) = 0;
    // Reads the bytes the sample's times name into it; S_FALSE when fewer were there.
    virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
    // Reads `length` bytes at `position`: S_OK when all were there, S_FALSE when the
    // stream ended first (the rest of the buffer is left as it was), a failure on error.
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    // `total` and `available` bytes: S_OK when the stream is complete, VFW_S_ESTIMATED
    // while it still grows (more bytes may come after `available`).
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
    // Queued requests fail with VFW_E_WRONG_STATE until EndFlush.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};
inline constexpr const IID& IID_IAsyncReader = IAsyncReader::kIid;

// What an async source reads. Both calls may come from several threads at once.
class CAsyncStream {
public:
    virtual ~CAsyncStream() = default;
    // Reads at most `length` bytes at `position` into `buffer`; `*read` receives how
    // many (fewer at the end of what is there). A failure for an I/O error.
    virtual HRESULT Read(LONGLONG position, LONG length, BYTE* buffer, LONG* read) = 0;
    // As IAsyncReader::Length.
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
};

// A file on disk, read with positioned reads (any number of threads at once). Length
// reports the file's size now, complete unless IsComplete says otherwise.
class CAsyncFileStream : public CAsyncStream {
public:
    CAsyncFileStream() = default;
    ~CAsyncFileStream() override;
    CAsyncFileStream(const CAsyncFileStream&) = delete;
    CAsyncFileStream& operator=(const CAsyncFileStream&) = delete;

    // Opens a file by its host path (closing one opened before); false with errno kept.
    bool Open(const std::string& hostPath);
    void Close();
    bool IsOpen() const;

    HRESULT Read(LONGLONG position, LONG length, BYTE* buffer, LONG* read) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;

protected:
    // Whether a file of `size` bytes is complete (S_OK from Length) or still growing
    // (VFW_S_ESTIMATED). The plain file stream takes every file as complete.
    virtual bool IsComplete(LONGLONG size) { return true; }
    int Descriptor() const { return fd_.load(); }

private:
    std::atomic<int> fd_{-1};
};

namespace dshow {
// The subtype of MEDIATYPE_Stream that the first bytes of a stream show:
// MEDIASUBTYPE_MPEG1System or MEDIASUBTYPE_MPEG2_PROGRAM for a pack header found in them,
// MEDIASUBTYPE_MPEG2_TRANSPORT for transport packets, GUID_NULL otherwise.
GUID SniffStreamSubtype(std::span<const BYTE> head);
}  // namespace dshow

class CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    // `stream` stays the filter's and outlives the pin.
    CAsyncOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                    CAsyncStream* stream);
    ~CAsyncOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // No stream control reaches an output pin.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    // IPin and IAsyncReader share these two: an output pin takes no flush of its own, so
    // they are the reader's (queued requests fail until EndFlush).
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IAsyncReader
    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) override;
    HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) override;
    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;

private:
    struct Pending {
        IMediaSample* sample;  // referenced
        DWORD_PTR user;
    };
    HRESULT ReadInto(IMediaSample* sample);

    CAsyncStream* stream_;
    std::mutex requestLock_;
    std::condition_variable requestsChanged_;
    std::deque<Pending> requests_;
    bool flushing_ = false;
};

// The File Writer (CLSID_FileWriter): writes what arrives on its input pin into a file.
//
// The file is named through IFileSinkFilter(2) (a program path, see platform::paths) and
// opened when the filter leaves the stopped state: with AM_FILE_OVERWRITE it starts
// empty, otherwise what is there stays and unstamped data goes after it. A sample whose
// start time is set is written at byte offset = start time (multiplexers place their
// data, and patch headers, that way); a sample without a time goes at the end of what the
// file holds. The input pin also offers IStream, for multiplexers that seek and rewrite a
// header themselves; it works from the first pause until the file is closed.
//
// The file stays open after Stop (a multiplexer may still patch its header then) and is
// closed when the filter is disconnected, named again, or destroyed. Writes go straight to
// the file (no buffering of ours), so everything acknowledged is on disk.
//
// A write that fails (disk full, file too large, I/O error) sends EC_ERRORABORT with the
// error to the graph, refuses further samples until the next start, and leaves what was
// written before intact.
#pragma once

#include "platform/dshow/BasePin.h"

#include <memory>
#include <mutex>
#include <string>

class CFileWriter;

class CFileWriterInputPin final : public CBaseInputPin, public IStream {
public:
    CFileWriterInputPin(CFileWriter* filter, CCritSec* lock, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    // IStream: a position of its own, independent of where samples go.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
    HRESULT SetSize(ULONGLONG size) override;
    HRESULT Commit(DWORD flags) override;

private:
    CFileWriter* writer_;
};

class CFileWriter final : public CBaseFilter, public IFileSinkFilter2, public IAMFilterMiscFlags {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    CFileWriter();
    ~CFileWriter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;
    HRESULT Pause() override;

    // IFileSinkFilter2. SetFileName closes a file that is open; E_INVALIDARG for an empty name.
    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;
    HRESULT SetMode(DWORD flags) override;
    HRESULT GetMode(DWORD* flags) override;

    // IAMFilterMiscFlags: a renderer (it ends a stream and reports EC_COMPLETE).
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

private:
    friend class CFileWriterInputPin;

    HRESULT OpenFileLocked();
    void CloseFileLocked();
    // Writes `count` bytes at `offset` (all of them or an error).
    HRESULT WriteAtLocked(const BYTE* data, std::size_t count, ULONGLONG offset);
    HRESULT WriteSample(IMediaSample* sample);
    void ReportWriteFailure(HRESULT hr);

    CCritSec filterLock_;
    std::unique_ptr<CFileWriterInputPin> input_;

    std::mutex fileLock_;  // the file and the positions; the streaming thread takes only this
    std::string fileName_;  // as given (a program path), UTF-8
    DWORD mode_ = 0;
    int fd_ = -1;
    ULONGLONG appendAt_ = 0;  // where unstamped samples go: the end of what the file holds
    ULONGLONG streamPosition_ = 0;  // IStream's position
    bool failed_ = false;  // a write failed: refuse samples until the next start
};

// The recording file writer of the digital-TV graph and of the capture server's "CyberLink"
// set ("File Writer", class {3E8868CB-...}) and of its HT set ("HT File Writer",
// {A1B8DD0B-...}), the same filter under two classes: writes the multiplexer's program stream into a file, at the byte
// offsets the samples carry as start times (samples without a time go at the end), with
// the file-switch and size-notification interfaces of FileWriterApi.h.
//
// The file, named through IFileSinkFilter (a program path, mapped by platform::paths),
// is created empty when the filter leaves the stopped state, and stays open after Stop so
// that the multiplexer can still write its last packs through the input pin's IStream;
// it is closed when the input disconnects, the name changes, or the filter goes away.
//
// A write that fails (disk full, file too large, I/O error) stops writing: EC_ERRORABORT
// with the error goes to the graph, later data is refused until the next start, and
// what was written stays on disk.
//
// Threads: samples arrive on the multiplexer's streaming threads; notifications are
// posted from there. The interfaces may be called from any thread.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/outside/FileWriterApi.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/media/SplitFileWriter.h"

#include <memory>
#include <mutex>
#include <string>

namespace platform::outside {

class RecordingWriterFilter;

class RecordingWriterInputPin final : public CBaseInputPin, public IStream {
public:
    RecordingWriterInputPin(RecordingWriterFilter* filter, CCritSec* lock, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    // IStream: writes at a position of its own (reads are not offered).
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override;
    HRESULT SetSize(ULONGLONG size) override;
    HRESULT Commit(DWORD flags) override;

private:
    RecordingWriterFilter* writer_;
};

class RecordingWriterFilter final : public CBaseFilter,
                                    public IFileSinkFilter,
                                    public IFileAutoSwitch,
                                    public IFileSizeNotify,
                                    public IAMFilterMiscFlags {
public:

    explicit RecordingWriterFilter(const OutsideClass& identity);
    ~RecordingWriterFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override;
    HRESULT Pause() override;

    // IFileSinkFilter. SetFileName closes an open file; E_INVALIDARG for an empty name.
    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    // IFileAutoSwitch
    HRESULT GetAutoSwitch(DWORD* sizeLow, DWORD* sizeHigh, HWND* window, UINT* message) override;
    HRESULT SetAutoSwitch(DWORD sizeLow, DWORD sizeHigh, HWND window, UINT message) override;
    HRESULT GetFileCount(LONG* files) override;
    HRESULT GetCurrentFile(LPOLESTR* fileName) override;

    // IFileSizeNotify
    HRESULT GetFileSize(DWORD* sizeLow, DWORD* sizeHigh) override;
    HRESULT GetSizeNotify(HWND* window, UINT* message, DWORD* sizeLow, DWORD* sizeHigh) override;
    HRESULT SetSizeNotify(HWND window, UINT message, DWORD sizeLow, DWORD sizeHigh) override;

    // IAMFilterMiscFlags: it ends the stream and reports EC_COMPLETE.
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

private:
    friend class RecordingWriterInputPin;

    HRESULT WriteAt(const BYTE* data, std::size_t count, std::int64_t offset);
    void OnFileEvent(const media::SplitFileWriter::Event& event);
    void CloseFile();

    const char* name_;
    CCritSec filterLock_;
    std::unique_ptr<RecordingWriterInputPin> input_;
    media::SplitFileWriter file_;

    std::mutex settingsLock_;
    std::string fileName_;  // as given (a program path), UTF-8
    std::uint64_t switchSize_ = 0;
    HWND switchWindow_ = nullptr;
    UINT switchMessage_ = 0;
    std::uint64_t notifySize_ = 0;
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;

    std::mutex positionLock_;
    std::int64_t streamEnd_ = 0;       // the end of everything written
    std::int64_t streamPosition_ = 0;  // IStream's position
};

}  // namespace platform::outside

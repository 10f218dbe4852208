/*
 * Writes a byte stream to a recording that can carry on in further files at a size limit. Bytes
 * come in as samples or through IStream on the input pin, and both ways meet in WriteAt, which
 * settles the offset and passes them to file_. Pausing from stopped opens the file under the name
 * set before; disconnecting, naming another file or destroying the filter closes it. Events from
 * file_ return through OnFileEvent as window messages or a graph abort. settingsLock_ guards the
 * name, sizes and windows, positionLock_ the stream's position and end.
 */
#include "platform/outside/filters/RecordingWriterFilter.h"

#include "platform/core/Debug.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/core/Paths.h"
#include "platform/dshow/Errors.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/ui/Window.h"

#include <cerrno>

namespace platform::outside {

namespace {

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1
// and low 0 give 4294967296 bytes, and Split turns that back into 1 and 0.
std::uint64_t Join(DWORD low, DWORD high)
{
    return (std::uint64_t(high) << 32) | low;
}

void Split(std::uint64_t v, DWORD* low, DWORD* high)
{
    *low = static_cast<DWORD>(v & 0xFFFFFFFFu);
    *high = static_cast<DWORD>(v >> 32);
}

// A file grown beyond what the system allows (EFBIG) is reported as a full disk too; other errors
// become a write fault.
HRESULT WriteError(int systemError)
{
    return HRESULT_FROM_WIN32(systemError == ENOSPC || systemError == EFBIG ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
}

}  // namespace

// ---- Input pin ------------------------------------------------------------------------------

RecordingWriterInputPin::RecordingWriterInputPin(RecordingWriterFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("Recording writer input", filter, lock, result, "in"), writer_(filter)
{
}

HRESULT RecordingWriterInputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // IStream derives from ISequentialStream, so one pointer answers both. It lets the upstream
    // side seek and write outside the flow of samples.
    if (iid == IStream::kIid || iid == ISequentialStream::kIid)
        return GetInterface(static_cast<IStream*>(this), object);
    return CBaseInputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT RecordingWriterInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // Only the major type counts; a byte stream of any subtype is written as it comes.
    return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT RecordingWriterInputPin::BreakConnect()
{
    writer_->CloseFile();
    return CBaseInputPin::BreakConnect();
}

HRESULT RecordingWriterInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    if (length <= 0)
        return S_OK;
    // The start time of a sample is used as a byte offset: a sample starting at 4096 is written at
    // byte 4096. Only the start matters, so a missing stop time is accepted. Without a usable time
    // the offset stays -1, which WriteAt takes as an append.
    REFERENCE_TIME start = 0, stop = 0;
    std::int64_t offset = -1;
    const HRESULT timed = sample->GetTime(&start, &stop);
    if ((timed == S_OK || timed == VFW_S_NO_STOP_TIME) && start >= 0)
        offset = start;
    hr = writer_->WriteAt(data, static_cast<std::size_t>(length), offset);
    // Makes the base class refuse the samples that follow, so nothing more is written after a gap.
    if (FAILED(hr))
        m_bRunTimeError = true;
    return hr;
}

HRESULT RecordingWriterInputPin::EndOfStream()
{
    // While the pin flushes or is stopped this is not S_OK, and no completion is reported.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // The filter is the end of its stream, so it must tell the graph itself that everything has
    // arrived.
    return writer_->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(writer_)));
}

HRESULT RecordingWriterInputPin::Read(void*, ULONG, ULONG* read)
{
    if (read)
        *read = 0;
    return E_NOTIMPL;
}

HRESULT RecordingWriterInputPin::Write(const void* buffer, ULONG count, ULONG* written)
{
    // Cleared first, so that every failure below reports zero bytes written.
    if (written)
        *written = 0;
    if (!buffer)
        return E_POINTER;
    std::int64_t at = 0;
    {
        // WriteAt takes positionLock_ itself, so the position is copied and the lock dropped
        // before the call.
        std::scoped_lock lock(writer_->positionLock_);
        at = writer_->streamPosition_;
    }
    const HRESULT hr = writer_->WriteAt(static_cast<const BYTE*>(buffer), count, at);
    if (FAILED(hr))
        return hr;
    std::scoped_lock lock(writer_->positionLock_);
    // Moved only after a successful write; a failed one leaves the position for another try.
    writer_->streamPosition_ = at + count;
    if (written)
        *written = count;
    return S_OK;
}

HRESULT RecordingWriterInputPin::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition)
{
    // The origin picks the base: with the end at 1000, a move of -100 from STREAM_SEEK_END gives
    // 900. A target before 0 is refused and the position kept, while one beyond the end is
    // allowed.
    std::scoped_lock lock(writer_->positionLock_);
    std::int64_t base = 0;
    if (origin == STREAM_SEEK_CUR)
        base = writer_->streamPosition_;
    else if (origin == STREAM_SEEK_END)
        base = writer_->streamEnd_;
    else if (origin != STREAM_SEEK_SET)
        return E_INVALIDARG;
    if (base + move < 0)
        return E_INVALIDARG;
    writer_->streamPosition_ = base + move;
    if (newPosition)
        *newPosition = static_cast<ULONGLONG>(writer_->streamPosition_);
    return S_OK;
}

HRESULT RecordingWriterInputPin::SetSize(ULONGLONG)
{
    return E_NOTIMPL;
}

HRESULT RecordingWriterInputPin::Commit(DWORD)
{
    // Write hands its bytes to file_ before it returns, so the pin holds none to commit.
    return S_OK;
}

// ---- The filter -----------------------------------------------------------------------------

RecordingWriterFilter::RecordingWriterFilter(const OutsideClass& identity)
    : CBaseFilter(identity.name, &filterLock_, identity.clsid),
      name_(identity.name),
      file_([this](const media::SplitFileWriter::Event& event) { OnFileEvent(event); })
{
    HRESULT hr = S_OK;
    input_ = std::make_unique<RecordingWriterInputPin>(this, &filterLock_, &hr);
}

RecordingWriterFilter::~RecordingWriterFilter()
{
    // Closed while the other members still exist, since the callback given to file_ uses this
    // object.
    CloseFile();
}

HRESULT RecordingWriterFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IFileSinkFilter::kIid)
        return GetInterface(static_cast<IFileSinkFilter*>(this), object);
    if (iid == IFileAutoSwitch::kIid)
        return GetInterface(static_cast<IFileAutoSwitch*>(this), object);
    if (iid == IFileSizeNotify::kIid)
        return GetInterface(static_cast<IFileSizeNotify*>(this), object);
    if (iid == IAMFilterMiscFlags::kIid)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* RecordingWriterFilter::GetPin(int index)
{
    return index == 0 ? input_.get() : nullptr;
}

HRESULT RecordingWriterFilter::Pause()
{
    CAutoLock lock(&filterLock_);
    // Only a start from stopped opens the file; pausing a running filter goes on with the one that
    // is open.
    if (m_State == State_Stopped) {
        std::string name;
        {
            std::scoped_lock settings(settingsLock_);
            name = fileName_;
            file_.SetSwitchSize(switchSize_);
            file_.SetNotifySize(notifySize_);
        }
        // Returns before the base class is called, so without a name the filter stays stopped.
        if (name.empty())
            return E_UNEXPECTED;  // no file named
        {
            // Offsets count from the start of each recording, so both go back to 0 before the
            // first write.
            std::scoped_lock position(positionLock_);
            streamEnd_ = 0;
            streamPosition_ = 0;
        }
        // A file that cannot be opened also leaves the filter stopped, as the base class Pause is
        // not reached.
        if (!file_.Open(platform::paths::Resolve(name))) {
            platform::DebugPrintf("%s: %s", name_, file_.Error().c_str());
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        }
    }
    return CBaseFilter::Pause();
}

void RecordingWriterFilter::CloseFile()
{
    file_.Close();
}

HRESULT RecordingWriterFilter::WriteAt(const BYTE* data, std::size_t count, std::int64_t offset)
{
    {
        std::scoped_lock lock(positionLock_);
        // A negative offset appends at the furthest byte reached: with the end at 1000, 200 bytes
        // go to 1000 and the end becomes 1200. Rewriting 100 bytes at 0 afterwards leaves it at
        // 1200. The range is claimed under the lock, so two appends cannot get the same offset.
        if (offset < 0)
            offset = streamEnd_;
        streamEnd_ = std::max<std::int64_t>(streamEnd_, offset + static_cast<std::int64_t>(count));
    }
    if (!file_.IsOpen())
        return VFW_E_WRONG_STATE;
    if (!file_.Write(std::span<const std::uint8_t>(data, count), offset))
        return file_.Failed() ? HRESULT_FROM_WIN32(ERROR_WRITE_FAULT) : VFW_E_WRONG_STATE;
    return S_OK;
}

void RecordingWriterFilter::OnFileEvent(const media::SplitFileWriter::Event& event)
{
    HWND window = nullptr;
    UINT message = 0;
    {
        // Window and message are copied under the lock, so logging and posting run without it. For
        // a failed write both stay empty.
        std::scoped_lock settings(settingsLock_);
        if (event.kind == media::SplitFileWriter::EventKind::SwitchedFile) {
            window = switchWindow_;
            message = switchMessage_;
        } else if (event.kind == media::SplitFileWriter::EventKind::SizeReached) {
            window = notifyWindow_;
            message = notifyMessage_;
        }
    }
    switch (event.kind) {
    case media::SplitFileWriter::EventKind::SwitchedFile:
        platform::DebugPrintf("%s: continuing in %s", name_, event.path.c_str());
        break;
    case media::SplitFileWriter::EventKind::SizeReached:
        platform::DebugPrintf("%s: %s reached its size limit", name_, event.path.c_str());
        break;
    case media::SplitFileWriter::EventKind::WriteFailed:
        platform::DebugPrintf("%s: %s; writing stopped", name_, event.error.c_str());
        // Asks the graph to abort, with the system error turned into an HRESULT; no window message
        // follows.
        NotifyEvent(EC_ERRORABORT, WriteError(event.systemError), 0);
        return;
    }
    // A null window or message 0 means nobody asked to be told. The message is posted, so the
    // writing thread does not wait for the window, and it carries the number of the part.
    if (window && message != 0)
        platform::ui::PostMessage(window, message, static_cast<WPARAM>(event.part), 0);
}

// ---- IFileSinkFilter --------------------------------------------------------------------------

HRESULT RecordingWriterFilter::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*)
{
    if (!fileName)
        return E_POINTER;
    const std::string name = dshow::Utf8(dshow::Utf16(fileName));
    if (name.empty())
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    // The name cannot change while the filter is paused or running; the next Pause from stopped
    // opens the new one.
    if (IsActive())
        return VFW_E_WRONG_STATE;
    CloseFile();
    std::scoped_lock settings(settingsLock_);
    fileName_ = name;
    return S_OK;
}

HRESULT RecordingWriterFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type)
{
    if (!fileName)
        return E_POINTER;
    // With no name set, the caller gets a null string and S_FALSE, but the type is still filled
    // in. A returned string is allocated with CoTaskMemAlloc semantics and belongs to the caller.
    std::string name;
    {
        std::scoped_lock settings(settingsLock_);
        name = fileName_;
    }
    *fileName = name.empty() ? nullptr : CoTaskMemStrDupUtf8(name);
    if (type) {
        *type = AM_MEDIA_TYPE{};
        // Connected, the type is the one agreed with the upstream pin; otherwise only the major
        // type is known.
        if (input_->IsConnected())
            CopyMediaType(type, &input_->CurrentMediaType());
        else
            type->majortype = MEDIATYPE_Stream;
    }
    return name.empty() ? S_FALSE : S_OK;
}

// ---- IFileAutoSwitch ---------------------------------------------------------------------------

HRESULT RecordingWriterFilter::GetAutoSwitch(DWORD* sizeLow, DWORD* sizeHigh, HWND* window, UINT* message)
{
    if (!sizeLow || !sizeHigh || !window || !message)
        return E_POINTER;
    std::scoped_lock settings(settingsLock_);
    Split(switchSize_, sizeLow, sizeHigh);
    *window = switchWindow_;
    *message = switchMessage_;
    return S_OK;
}

HRESULT RecordingWriterFilter::SetAutoSwitch(DWORD sizeLow, DWORD sizeHigh, HWND window, UINT message)
{
    std::scoped_lock settings(settingsLock_);
    switchSize_ = Join(sizeLow, sizeHigh);
    switchWindow_ = window;
    switchMessage_ = message;
    // Applied to file_ at once, so it also counts for a recording under way, and stored so that
    // Pause can apply it again before opening.
    file_.SetSwitchSize(switchSize_);
    return S_OK;
}

HRESULT RecordingWriterFilter::GetFileCount(LONG* files)
{
    if (!files)
        return E_POINTER;
    *files = file_.FileCount();
    return S_OK;
}

HRESULT RecordingWriterFilter::GetCurrentFile(LPOLESTR* fileName)
{
    if (!fileName)
        return E_POINTER;
    // Asks file_ rather than fileName_, since after a switch the current file is no longer the one
    // that was named.
    const auto path = file_.CurrentPath();
    *fileName = path.empty() ? nullptr : CoTaskMemStrDupUtf8(path.string());
    return path.empty() ? S_FALSE : S_OK;
}

// ---- IFileSizeNotify ----------------------------------------------------------------------------

HRESULT RecordingWriterFilter::GetFileSize(DWORD* sizeLow, DWORD* sizeHigh)
{
    if (!sizeLow || !sizeHigh)
        return E_POINTER;
    // Counts the current file alone, so after a switch this is less than the whole stream.
    Split(file_.CurrentFileSize(), sizeLow, sizeHigh);
    return S_OK;
}

HRESULT RecordingWriterFilter::GetSizeNotify(HWND* window, UINT* message, DWORD* sizeLow, DWORD* sizeHigh)
{
    if (!window || !message || !sizeLow || !sizeHigh)
        return E_POINTER;
    std::scoped_lock settings(settingsLock_);
    *window = notifyWindow_;
    *message = notifyMessage_;
    Split(notifySize_, sizeLow, sizeHigh);
    return S_OK;
}

HRESULT RecordingWriterFilter::SetSizeNotify(HWND window, UINT message, DWORD sizeLow, DWORD sizeHigh)
{
    std::scoped_lock settings(settingsLock_);
    notifyWindow_ = window;
    notifyMessage_ = message;
    notifySize_ = Join(sizeLow, sizeHigh);
    // Kept apart from the switch size: each limit has its own window and message, and reaching
    // this one is reported as SizeReached.
    file_.SetNotifySize(notifySize_);
    return S_OK;
}

}  // namespace platform::outside

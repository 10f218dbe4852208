/*
 * Stores incoming samples in a file, at the byte offset their start time gives or after the data
 * already there, and lets the peer read and patch the same file through IStream. Leaving the
 * stopped state opens the file; Receive hands accepted samples to WriteSample, and that method and
 * the pin's Write both end in WriteAtLocked. The two paths keep separate positions, appendAt_ and
 * streamPosition_, over one descriptor. fileLock_ guards the descriptor, and methods whose names
 * end in Locked expect the caller to hold it. Failure events go out after it is released.
 */
#include "platform/dshow/filters/FileWriter.h"

#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kInputPinName[] = "in";
constexpr mode_t kFileMode = 0644;

// Several errors share one code: a full disk, an exceeded quota and a file past its size limit all
// become ERROR_DISK_FULL. An errno without a case, EIO for one, becomes ERROR_WRITE_FAULT, even
// when it was opening that failed.
HRESULT HresultFromErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ENOENT:
    case ENOTDIR: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS: return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    default: return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    }
}

}  // namespace

// ---- Input pin ------------------------------------------------------------------------------

CFileWriterInputPin::CFileWriterInputPin(CFileWriter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("file writer input", filter, lock, result, kInputPinName), writer_(filter)
{
}

HRESULT CFileWriterInputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // ISequentialStream is the base of IStream, so one pointer answers both requests.
    if (iid == IStream::kIid || iid == ISequentialStream::kIid)
        return GetInterface(static_cast<IStream*>(this), object);
    return CBaseInputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CFileWriterInputPin::CheckMediaType(const CMediaType* type)
{
    // Bytes are bytes: any stream can be written.
    return type ? S_OK : E_POINTER;
}

HRESULT CFileWriterInputPin::BreakConnect()
{
    {
        // The inner block releases fileLock_ before the base class runs. Once the file is closed,
        // stream calls that need it return E_UNEXPECTED until the next start from stopped opens it
        // again.
        std::scoped_lock lock(writer_->fileLock_);
        writer_->CloseFileLocked();
    }
    return CBaseInputPin::BreakConnect();
}

HRESULT CFileWriterInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE ends it here too: a sample the base class does not accept with plain S_OK is not
    // written.
    if (hr != S_OK)
        return hr;
    return writer_->WriteSample(sample);
}

HRESULT CFileWriterInputPin::EndOfStream()
{
    {
        // The sync comes before EC_COMPLETE, since an application may use the file as soon as it
        // sees that event.
        std::scoped_lock lock(writer_->fileLock_);
        if (writer_->fd_ >= 0)
            ::fdatasync(writer_->fd_);
    }
    writer_->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(writer_)));
    return S_OK;
}

// Repeats pread until the count is reached or the file ends, so a short read by the system is not
// taken for the end. With 100 bytes in the file, position 90 and count 20, the first pread gives
// 10 and the next 0: read becomes 10, the position 100 and the result S_FALSE. On an error the
// position stays and read remains 0.
HRESULT CFileWriterInputPin::Read(void* buffer, ULONG count, ULONG* read)
{
    if (read)
        *read = 0;
    if (!buffer && count > 0)
        return E_POINTER;
    std::scoped_lock lock(writer_->fileLock_);
    if (writer_->fd_ < 0)
        return E_UNEXPECTED;
    ULONG done = 0;
    while (done < count) {
        const ssize_t n = ::pread(writer_->fd_, static_cast<BYTE*>(buffer) + done, count - done,
                                  static_cast<off_t>(writer_->streamPosition_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        if (n == 0)
            break;
        done += static_cast<ULONG>(n);
    }
    writer_->streamPosition_ += done;
    if (read)
        *read = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT CFileWriterInputPin::Write(const void* buffer, ULONG count, ULONG* written)
{
    if (written)
        *written = 0;
    if (!buffer && count > 0)
        return E_POINTER;
    HRESULT hr = S_OK;
    {
        std::scoped_lock lock(writer_->fileLock_);
        if (writer_->fd_ < 0)
            return E_UNEXPECTED;
        hr = writer_->WriteAtLocked(static_cast<const BYTE*>(buffer), count, writer_->streamPosition_);
        if (SUCCEEDED(hr)) {
            writer_->streamPosition_ += count;
            // A patch inside the file must not pull the append point back: with appendAt_ at 1000,
            // writing 40 bytes at 0 leaves max(1000, 40) = 1000. Only a write past the end moves
            // it.
            writer_->appendAt_ = std::max(writer_->appendAt_, writer_->streamPosition_);
            if (written)
                *written = count;
            return S_OK;
        }
    }
    // Reached after a failed write only, with fileLock_ already released, so that the event is not
    // sent under the lock. streamPosition_ has not moved.
    writer_->ReportWriteFailure(hr);
    return hr;
}

// Moves only the stream position; the append point for samples is untouched. With 500 bytes in the
// file, STREAM_SEEK_END and a move of -20 give 480. A position before the start is refused, one
// past the end is accepted, and a later write there extends the file.
HRESULT CFileWriterInputPin::Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition)
{
    std::scoped_lock lock(writer_->fileLock_);
    if (writer_->fd_ < 0)
        return E_UNEXPECTED;
    LONGLONG base = 0;
    switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(writer_->streamPosition_); break;
    case STREAM_SEEK_END: {
        struct stat st {};
        if (::fstat(writer_->fd_, &st) != 0)
            return E_FAIL;
        base = st.st_size;
        break;
    }
    default: return E_INVALIDARG;
    }
    if (base + move < 0)
        return E_INVALIDARG;
    writer_->streamPosition_ = static_cast<ULONGLONG>(base + move);
    if (newPosition)
        *newPosition = writer_->streamPosition_;
    return S_OK;
}

HRESULT CFileWriterInputPin::SetSize(ULONGLONG size)
{
    std::scoped_lock lock(writer_->fileLock_);
    if (writer_->fd_ < 0)
        return E_UNEXPECTED;
    if (::ftruncate(writer_->fd_, static_cast<off_t>(size)) != 0)
        return HresultFromErrno(errno);
    // The append point follows the new size in both directions, so unstamped samples continue
    // right after a cut or an extension. The stream position stays where it was.
    writer_->appendAt_ = size;
    return S_OK;
}

HRESULT CFileWriterInputPin::Commit(DWORD)
{
    std::scoped_lock lock(writer_->fileLock_);
    if (writer_->fd_ < 0)
        return E_UNEXPECTED;
    return ::fdatasync(writer_->fd_) == 0 ? S_OK : HresultFromErrno(errno);
}

// ---- Filter ----------------------------------------------------------------------------------

HRESULT CFileWriter::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CFileWriter>(iid, object);
}

CFileWriter::CFileWriter() : CBaseFilter("File Writer", &filterLock_, CLSID_FileWriter)
{
    HRESULT hr = S_OK;
    input_ = std::make_unique<CFileWriterInputPin>(this, &filterLock_, &hr);
}

CFileWriter::~CFileWriter()
{
    std::scoped_lock lock(fileLock_);
    CloseFileLocked();
}

HRESULT CFileWriter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IFileSinkFilter2::kIid || iid == IFileSinkFilter::kIid)
        return GetInterface(static_cast<IFileSinkFilter2*>(this), object);
    if (iid == IAMFilterMiscFlags::kIid)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int CFileWriter::GetPinCount()
{
    return 1;
}

CBasePin* CFileWriter::GetPin(int index)
{
    return index == 0 ? input_.get() : nullptr;
}

HRESULT CFileWriter::Pause()
{
    CAutoLock lock(&filterLock_);
    // Only the step out of stopped reopens the file. Pausing a running graph keeps the descriptor
    // and both positions, so writing goes on where it was. If opening fails, the base class is not
    // called and the filter does not change state.
    if (IsStopped()) {
        std::scoped_lock file(fileLock_);
        // Every run writes a fresh file (or goes on after what the file holds).
        CloseFileLocked();
        failed_ = false;
        const HRESULT hr = OpenFileLocked();
        if (FAILED(hr))
            return hr;
    }
    return CBaseFilter::Pause();
}

HRESULT CFileWriter::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*)
{
    const std::string name = BstrToUtf8(fileName);
    if (name.empty())
        return E_INVALIDARG;
    std::scoped_lock lock(fileLock_);
    // The old file must be closed with the name change, otherwise samples would still go to it.
    // Samples that arrive before the next start get VFW_E_WRONG_STATE. An empty name returns
    // earlier and leaves the open file alone.
    CloseFileLocked();
    fileName_ = name;
    return S_OK;
}

HRESULT CFileWriter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type)
{
    if (!fileName)
        return E_POINTER;
    *fileName = nullptr;
    if (type)
        *type = AM_MEDIA_TYPE{};
    std::scoped_lock lock(fileLock_);
    if (fileName_.empty())
        return E_FAIL;
    *fileName = CoTaskMemStrDupUtf8(fileName_);
    return *fileName ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFileWriter::SetMode(DWORD flags)
{
    if (flags & ~AM_FILE_OVERWRITE)
        return E_INVALIDARG;
    std::scoped_lock lock(fileLock_);
    // Read when the file is opened, so a change has no effect on a file already open.
    mode_ = flags;
    return S_OK;
}

HRESULT CFileWriter::GetMode(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    std::scoped_lock lock(fileLock_);
    *flags = mode_;
    return S_OK;
}

HRESULT CFileWriter::OpenFileLocked()
{
    if (fileName_.empty())
        return E_UNEXPECTED;
    const auto path = platform::paths::Resolve(fileName_);
    // Read access is needed for the pin's Read. O_TRUNC is left out on purpose of order: the file
    // may be emptied only once the writer lock is held, which happens below.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd_ < 0) {
        // Saved first, because the log call may change errno.
        const int error = errno;
        platform::DebugPrintf("File Writer: cannot open %s: %s", path.c_str(), std::strerror(error));
        return HresultFromErrno(error);
    }
    // Held while the file is written, so the file shows as in use; a file another writer holds
    // is neither emptied nor written.
    if (!platform::files::HoldWriterLock(fd_) || ((mode_ & AM_FILE_OVERWRITE) && ::ftruncate(fd_, 0) != 0)) {
        // EWOULDBLOCK is turned into EBUSY so that the log text speaks of a busy file. The value
        // is kept before close can overwrite errno.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        platform::DebugPrintf("File Writer: cannot open %s: %s", path.c_str(), std::strerror(error));
        ::close(fd_);
        fd_ = -1;
        return HresultFromErrno(error);
    }
    struct stat st {};
    // After an overwrite this is 0; otherwise a file of 1000 bytes gets its first unstamped sample
    // at offset 1000.
    appendAt_ = ::fstat(fd_, &st) == 0 ? static_cast<ULONGLONG>(st.st_size) : 0;
    streamPosition_ = 0;
    return S_OK;
}

void CFileWriter::CloseFileLocked()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// pwrite may store fewer bytes than asked, so the rest is retried from where it stopped. The
// explicit offset leaves the descriptor's own position out of play, which lets samples and stream
// writes mix. After an error, part of the data may already be in the file.
HRESULT CFileWriter::WriteAtLocked(const BYTE* data, std::size_t count, ULONGLONG offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, data + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return HresultFromErrno(errno);
        // No progress is treated as a full disk; without this the loop could spin forever.
        if (n == 0)
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        done += static_cast<std::size_t>(n);
    }
    return S_OK;
}

HRESULT CFileWriter::WriteSample(IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    HRESULT hr = S_OK;
    {
        std::scoped_lock lock(fileLock_);
        if (failed_)
            return VFW_E_RUNTIME_ERROR;
        if (fd_ < 0)
            return VFW_E_WRONG_STATE;
        if (length <= 0)
            return S_OK;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        // A start time counts as a byte offset even without a stop time; an unset or negative one
        // means append. With appendAt_ at 4096, 512 bytes stamped 0 rewrite the beginning and
        // leave appendAt_ at 4096, and 100 unstamped bytes then go to 4096 and move it to 4196.
        const bool positional = (timed == S_OK || timed == VFW_S_NO_STOP_TIME) && start >= 0;
        const ULONGLONG offset = positional ? static_cast<ULONGLONG>(start) : appendAt_;
        hr = WriteAtLocked(data, static_cast<std::size_t>(length), offset);
        if (SUCCEEDED(hr)) {
            appendAt_ = std::max(appendAt_, offset + static_cast<ULONGLONG>(length));
            return S_OK;
        }
        // Set under the lock, so later samples are turned away at the top and the failure is
        // reported once per run.
        failed_ = true;
    }
    ReportWriteFailure(hr);
    return hr;
}

void CFileWriter::ReportWriteFailure(HRESULT hr)
{
    platform::DebugPrintf("File Writer: writing %s failed (%s)", fileName_.c_str(), dshow::HresultName(hr).c_str());
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

/*
 * Runs a source filter whose output pins each produce data on a worker thread of their own. Active
 * starts the thread and sends Init, then Pause; the worker then fills and pushes samples until a
 * command arrives, the data ends or delivery stops. Commands pass through one slot: CallWorker
 * stores a command and blocks until the worker calls Reply. Stopping takes Stop, then Exit, then a
 * join. CSourceSeeking separately keeps the start, stop and rate under a lock it is given, and
 * tells the derived class about changes through its Change methods.
 */
#include "platform/dshow/Source.h"

#include "platform/core/Debug.h"

#include <algorithm>
#include <chrono>

namespace {
// While the allocator has no sample to give (it is being decommitted), the loop looks for
// commands this often.
constexpr auto kNoBufferRetry = std::chrono::milliseconds(1);
}  // namespace

// ---- CSource -----------------------------------------------------------------------------

CSource::CSource(const char* objectName, REFCLSID clsid) : CBaseFilter(objectName, &m_cStateLock, clsid) {}

CSource::~CSource()
{
    // Deleting a stream removes it from the list.
    while (!m_paStreams.empty())
        delete m_paStreams.back();
}

int CSource::GetPinCount()
{
    CAutoLock lock(&m_cStateLock);
    return static_cast<int>(m_paStreams.size());
}

// The pointer comes without an added reference; an index outside the list gives null.
CBasePin* CSource::GetPin(int index)
{
    CAutoLock lock(&m_cStateLock);
    if (index < 0 || index >= static_cast<int>(m_paStreams.size()))
        return nullptr;
    return m_paStreams[static_cast<std::size_t>(index)];
}

HRESULT CSource::AddPin(CSourceStream* stream)
{
    CAutoLock lock(&m_cStateLock);
    m_paStreams.push_back(stream);
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* stream)
{
    CAutoLock lock(&m_cStateLock);
    auto it = std::find(m_paStreams.begin(), m_paStreams.end(), stream);
    if (it == m_paStreams.end())
        return S_FALSE;
    m_paStreams.erase(it);
    IncrementPinVersion();
    return S_OK;
}

// ---- CSourceStream ----------------------------------------------------------------------------

CSourceStream::CSourceStream(const char* objectName, HRESULT* result, CSource* filter, const char* name)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), result, name), m_pFilter(filter)
{
    // `*result` is written just on failure, so an error already reported by the base class is not
    // overwritten with success.
    HRESULT hr = filter->AddPin(this);
    if (result && FAILED(hr))
        *result = hr;
}

CSourceStream::~CSourceStream()
{
    if (ThreadExists()) {
        // Stop has to come first: the streaming loop refuses Exit with E_UNEXPECTED and carries
        // on, so the join could wait without end.
        CallWorker(Command::Stop);
        CallWorker(Command::Exit);
        thread_.join();
    }
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(type);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type)
{
    CMediaType mine;
    if (GetMediaType(&mine) != S_OK)
        return E_FAIL;
    return mine == *type ? S_OK : E_FAIL;
}

HRESULT CSourceStream::Active()
{
    CAutoLock lock(m_pLock);
    if (m_pFilter->IsActive())
        return S_FALSE;
    if (!IsConnected())
        return S_OK;
    // The base class goes first because the worker asks for delivery buffers as soon as it has
    // accepted Pause.
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (ThreadExists())
        return E_UNEXPECTED;
    thread_ = std::thread([this] { ThreadProc(); });
    hr = CallWorker(Command::Init);
    // After a failed Init the worker stays alive waiting for Exit, so it must be sent before the
    // join.
    if (FAILED(hr)) {
        CallWorker(Command::Exit);
        thread_.join();
        return hr;
    }
    return CallWorker(Command::Pause);
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(m_pLock);
    if (!IsConnected())
        return S_OK;
    // Decommitting first wakes a thread that waits for a free sample.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        CallWorker(Command::Stop);
        CallWorker(Command::Exit);
        thread_.join();
    }
    return hr;
}

// Runs `whileStopped` with the worker idle, so the callback can change what FillBuffer reads. The
// flush comes before Stop so that a delivery blocked downstream can return and the worker can see
// the command. It must not be called on the worker itself, because CallWorker waits for a reply
// that the worker has to give.
HRESULT CSourceStream::RestartStreaming(const std::function<void()>& whileStopped)
{
    if (!ThreadExists()) {
        whileStopped();
        return S_OK;
    }
    DeliverBeginFlush();
    CallWorker(Command::Stop);
    whileStopped();
    DeliverEndFlush();
    return CallWorker(Command::Pause);
}

HRESULT CSourceStream::CallWorker(Command command)
{
    // callLock_ is held until the reply is read, so two callers cannot overwrite each other's
    // command or take each other's result. commandLock_ is released during the wait, which lets
    // the worker answer.
    std::scoped_lock caller(callLock_);
    std::unique_lock lock(commandLock_);
    if (!thread_.joinable())
        return E_UNEXPECTED;
    command_ = command;
    reply_.reset();
    commandCv_.notify_all();
    commandCv_.wait(lock, [this] { return reply_.has_value(); });
    const HRESULT hr = *reply_;
    reply_.reset();
    return hr;
}

// Blocks until a command is there and leaves it in the slot. Until Reply clears it, further calls
// return the same command.
CSourceStream::Command CSourceStream::GetRequest()
{
    std::unique_lock lock(commandLock_);
    commandCv_.wait(lock, [this] { return command_.has_value(); });
    return *command_;
}

bool CSourceStream::CheckRequest(Command* command)
{
    std::scoped_lock lock(commandLock_);
    if (!command_)
        return false;
    if (command)
        *command = *command_;
    return true;
}

void CSourceStream::Reply(HRESULT result)
{
    std::scoped_lock lock(commandLock_);
    // The command is cleared and the reply set under one lock, so the worker cannot pick up an
    // answered command a second time.
    command_.reset();
    reply_ = result;
    commandCv_.notify_all();
}

void CSourceStream::ThreadProc()
{
    Command command = GetRequest();
    if (command != Command::Init) {
        Reply(command == Command::Exit ? S_OK : E_UNEXPECTED);
        if (command == Command::Exit)
            return;
    } else {
        HRESULT hr = OnThreadCreate();
        Reply(hr);
        // OnThreadDestroy runs even though OnThreadCreate failed, so an override must cope with a
        // partly finished setup.
        if (FAILED(hr)) {
            OnThreadDestroy();
            // Wait for the Exit that follows a failed start.
            while (GetRequest() != Command::Exit)
                Reply(E_UNEXPECTED);
            Reply(S_OK);
            return;
        }
    }
    for (;;) {
        command = GetRequest();
        switch (command) {
        case Command::Exit:
            OnThreadDestroy();
            Reply(S_OK);
            return;
        case Command::Run:
        case Command::Pause:
            // Answered before streaming starts; otherwise the caller, such as Active, would block
            // for as long as the loop runs.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case Command::Stop:
            Reply(S_OK);
            break;
        case Command::Init:
            Reply(E_UNEXPECTED);
            break;
        }
    }
}

// Returns S_FALSE when Stop ended it, S_OK when the data ended or downstream stopped the flow, and
// FillBuffer's own result when that was neither S_OK nor S_FALSE. ThreadProc ignores the value and
// in each case goes back to waiting for a command.
HRESULT CSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    Command command = Command::Run;
    do {
        while (!CheckRequest(&command)) {
            IMediaSample* sample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // A timed wait instead of an immediate retry keeps the loop from spinning, yet a
                // new command ends the wait at once.
                std::unique_lock lock(commandLock_);
                commandCv_.wait_for(lock, kNoBufferRetry, [this] { return command_.has_value(); });
                continue;
            }
            hr = FillBuffer(sample);
            if (hr == S_OK) {
                const dshow::FlowResult flow = PushSample(sample);
                // Drops the worker's own reference; the sample can return to its pool once
                // downstream has let go as well.
                sample->Release();
                if (flow.stops()) {
                    // Downstream is flushing, stopping or failed: it has its own report.
                    if (flow.isError())
                        platform::DebugPrintf("Source stream: delivery ended (%s, %s)", std::string(flow.name()).c_str(),
                                              dshow::HresultName(flow.hr()).c_str());
                    return S_OK;
                }
            } else if (hr == S_FALSE) {
                sample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                // Downstream gets an end of stream here too, so it does not wait for more data,
                // and the graph then learns the cause through EC_ERRORABORT.
                sample->Release();
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // Run and Pause are acknowledged and streaming goes on. Stop gets no answer here: it stays
        // in the slot, ThreadProc reads it again and replies, so the caller of Stop resumes after
        // this loop has ended.
        if (command == Command::Run || command == Command::Pause)
            Reply(S_OK);
        else if (command != Command::Stop)
            Reply(E_UNEXPECTED);
    } while (command != Command::Stop);
    return S_FALSE;
}

// ---- CSourceSeeking ------------------------------------------------------------------------

CSourceSeeking::CSourceSeeking(CCritSec* lock) : m_pLock(lock) {}

HRESULT CSourceSeeking::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *duration = m_rtDuration;
    return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *stop = m_rtStop;
    return S_OK;
}

HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                          const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    // A null format counts as media time. Values are copied unchanged or refused; no arithmetic is
    // done between formats.
    const GUID to = targetFormat ? *targetFormat : TIME_FORMAT_MEDIA_TIME;
    const GUID from = sourceFormat ? *sourceFormat : TIME_FORMAT_MEDIA_TIME;
    if (to == from || ((to == TIME_FORMAT_NONE || to == TIME_FORMAT_MEDIA_TIME) &&
                       (from == TIME_FORMAT_NONE || from == TIME_FORMAT_MEDIA_TIME))) {
        *target = source;
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT CSourceSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    // A null pointer counts as no positioning, whatever its flags say.
    const DWORD currentHow = current ? (currentFlags & AM_SEEKING_PositioningBitsMask) : AM_SEEKING_NoPositioning;
    const DWORD stopHow = stop ? (stopFlags & AM_SEEKING_PositioningBitsMask) : AM_SEEKING_NoPositioning;
    REFERENCE_TIME newStart = 0;
    REFERENCE_TIME newStop = 0;
    {
        CAutoLock lock(m_pLock);
        newStart = m_rtStart;
        newStop = m_rtStop;
        if (currentHow == AM_SEEKING_AbsolutePositioning)
            newStart = *current;
        else if (currentHow == AM_SEEKING_RelativePositioning || currentHow == AM_SEEKING_IncrementalPositioning)
            newStart += *current;
        // An incremental stop counts from the new start, a relative one from the old stop. With
        // start 100 and stop 500, moving the start by 50 gives 150; a stop value of 200 then means
        // 350 if incremental and 700 if relative.
        if (stopHow == AM_SEEKING_AbsolutePositioning)
            newStop = *stop;
        else if (stopHow == AM_SEEKING_IncrementalPositioning)
            newStop = newStart + *stop;
        else if (stopHow == AM_SEEKING_RelativePositioning)
            newStop += *stop;
        if (newStart < 0)
            newStart = 0;
        // Checked before either member is written, so a refused call leaves both positions
        // unchanged.
        if (stopHow != AM_SEEKING_NoPositioning && newStop < newStart)
            return E_INVALIDARG;
        m_rtStart = newStart;
        m_rtStop = newStop;
        if (current && (currentFlags & AM_SEEKING_ReturnTime))
            *current = newStart;
        if (stop && (stopFlags & AM_SEEKING_ReturnTime))
            *stop = newStop;
    }
    // The Change methods run after the lock's scope has ended, so they can wait for a thread that
    // needs m_pLock. The new positions are already stored and stay so if one fails; a failed
    // ChangeStart also skips ChangeStop.
    HRESULT hr = S_OK;
    if (currentHow != AM_SEEKING_NoPositioning)
        hr = ChangeStart();
    if (SUCCEEDED(hr) && stopHow != AM_SEEKING_NoPositioning)
        hr = ChangeStop();
    return hr;
}

HRESULT CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    CAutoLock lock(m_pLock);
    if (current)
        *current = m_rtStart;
    if (stop)
        *stop = m_rtStop;
    return S_OK;
}

HRESULT CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    CAutoLock lock(m_pLock);
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = m_rtDuration;
    return S_OK;
}

HRESULT CSourceSeeking::SetRate(double rate)
{
    if (rate == 0.0)
        return E_INVALIDARG;
    {
        CAutoLock lock(m_pLock);
        // Stored before ChangeRate runs, so the override finds the new value here; it is not put
        // back if ChangeRate fails.
        m_dRateSeeking = rate;
    }
    return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *rate = m_dRateSeeking;
    return S_OK;
}


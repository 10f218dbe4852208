/*
 * Connects the two pins of a transform to the filter object: the pins answer the connection and
 * streaming calls, ask the filter's virtual hooks, and combine those answers with the base pin
 * classes. A sample enters at the input pin, passes the base class checks under the receive lock,
 * gets an output buffer carrying the input's stamps, is transformed and then delivered from the
 * output pin. Types are negotiated input first, because the output's types are judged against the
 * input's current type. Stop and Pause work under the filter lock and take the receive lock inside
 * it, so code that needs both must keep that order.
 */
#include "platform/dshow/Transform.h"

#include <new>

// ---- CTransformInputPin --------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* result,
                                       const char* name)
    : CBaseInputPin(objectName, filter, filter->pStateLock(), result, name), m_pTransformFilter(filter)
{
}

// The filter's hook can veto the connection before the base class does its own checks; success
// codes such as S_FALSE do not veto.
HRESULT CTransformInputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    // The hook's result is not used, so a filter cannot keep the pin connected by failing here.
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type)
{
    HRESULT hr = m_pTransformFilter->CheckInputType(type);
    // A plain S_FALSE from CheckInputType becomes VFW_E_TYPE_NOT_ACCEPTED, so callers that test
    // only with FAILED still see a refusal.
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    CTransformOutputPin* output = m_pTransformFilter->OutputPin();
    // With the output already connected, a new input type must also suit the type agreed
    // downstream; otherwise the input could change to something the filter cannot turn into that
    // output.
    if (output && output->IsConnected())
        return m_pTransformFilter->CheckTransform(type, &output->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* type)
{
    // The base class goes first, so the filter's hook hears only of types the pin itself has
    // accepted.
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample)
{
    // Held through the transform and the delivery, so a Stop on another thread waits here until
    // the current sample is finished.
    CAutoLock lock(m_pTransformFilter->ReceiveLock());
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE returns here too, not just failures: the sample is then neither transformed nor
    // delivered.
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream()
{
    // Taking the receive lock keeps the end of the stream behind a sample that is still being
    // transformed.
    CAutoLock lock(m_pTransformFilter->ReceiveLock());
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush()
{
    // This is the pin's m_pLock and not the receive lock, which a Receive in progress keeps while
    // it delivers. Waiting for that one would block the very flush that is meant to release a
    // delivery stuck downstream.
    CAutoLock lock(m_pLock);
    if (!IsConnected() || !m_pTransformFilter->OutputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The input pin enters the flush before downstream is told, so new samples are turned away
    // first. EndFlush goes the other way round: downstream leaves the flush before this pin does.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    if (!IsConnected() || !m_pTransformFilter->OutputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    return m_pTransformFilter->NewSegment(start, stop, rate);
}

// ---- CTransformOutputPin -------------------------------------------------------------------

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* result,
                                         const char* name)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), result, name), m_pTransformFilter(filter)
{
}

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMediaSeeking::kIid) {
        CAutoLock lock(m_pLock);
        // Made on the first request and kept for the life of the pin; the lock keeps two callers
        // from each making one.
        if (!m_pPosition) {
            m_pPosition.reset(new (std::nothrow)
                                  CPosPassThru(static_cast<IBaseFilter*>(m_pFilter), m_pTransformFilter->InputPin()));
            if (!m_pPosition)
                return E_OUTOFMEMORY;
        }
        return GetInterface(static_cast<IMediaSeeking*>(m_pPosition.get()), object);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin)
{
    CTransformInputPin* input = m_pTransformFilter->InputPin();
    // The input must be connected first, since CheckMediaType and GetMediaType work from its type.
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type)
{
    CTransformInputPin* input = m_pTransformFilter->InputPin();
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    return m_pTransformFilter->CheckTransform(&input->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type)
{
    CTransformInputPin* input = m_pTransformFilter->InputPin();
    if (!input || !input->IsConnected())
        return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return m_pTransformFilter->DecideBufferSize(allocator, request);
}

// ---- CTransformFilter --------------------------------------------------------------------------

CTransformFilter::CTransformFilter(const char* objectName, REFCLSID clsid) : CBaseFilter(objectName, &m_csFilter, clsid)
{
}

CTransformFilter::~CTransformFilter()
{
    // The filter owns its pins, and the `delete` of a pin never made is harmless because the
    // pointer is null.
    delete m_pInput;
    delete m_pOutput;
}

void CTransformFilter::MakePins()
{
    if (m_pInput && m_pOutput)
        return;
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    // Each pin is tested by itself, so after a failed allocation a later call makes only the
    // missing one.
    if (!m_pInput)
        m_pInput = CreateInputPin(&hr);
    if (!m_pOutput)
        m_pOutput = CreateOutputPin(&hr);
}

CTransformInputPin* CTransformFilter::CreateInputPin(HRESULT* result)
{
    // Gives null when memory runs out, which is why Stop and Pause test the pins before using
    // them.
    return new (std::nothrow) CTransformInputPin("Transform input pin", this, result, "In");
}

CTransformOutputPin* CTransformFilter::CreateOutputPin(HRESULT* result)
{
    return new (std::nothrow) CTransformOutputPin("Transform output pin", this, result, "Out");
}

CBasePin* CTransformFilter::GetPin(int index)
{
    MakePins();
    if (index == 0)
        return m_pInput;
    if (index == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    MakePins();
    // Pause does not call StartStreaming unless both pins are connected, so there is no streaming
    // run to end here.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
        return S_OK;
    }
    // Once the input is inactive no new sample starts; the receive lock waits for the one
    // being transformed.
    m_pInput->Inactive();
    CAutoLock receive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    // If StopStreaming fails, m_State keeps its value and a later Stop goes through the whole
    // sequence again.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
    }
    return hr;
}

HRESULT CTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Paused)
        return S_OK;
    MakePins();
    HRESULT hr = S_OK;
    if (!m_pInput || !m_pInput->IsConnected()) {
        // Nothing will come in: downstream learns at once that the stream is over.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            // Remembered until Stop clears it, so pausing again in the same run does not send a
            // second end of stream.
            m_bEOSDelivered = true;
        }
        m_State = State_Paused;
    } else if (!m_pOutput || !m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // Coming from running, streaming has already started, so StartStreaming is called only
        // from stopped. It runs before CBaseFilter::Pause, and its failure keeps that call from
        // happening.
        if (m_State == State_Stopped) {
            CAutoLock receive(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr))
            hr = CBaseFilter::Pause();
    }
    m_bSampleSkipped = false;
    return hr;
}

HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*)
{
    return E_UNEXPECTED;
}

// On success the caller owns one reference to `*out` and must release it; on failure `*out` is
// null.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out)
{
    *out = nullptr;
    const DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, flags);
    if (FAILED(hr))
        return hr;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Three cases: both times are copied, only the start is copied, or, for any other result, no
    // time is set on the output sample.
    hr = in->GetTime(&start, &stop);
    if (hr == S_OK)
        sample->SetTime(&start, &stop);
    else if (hr == VFW_S_NO_STOP_TIME)
        sample->SetTime(&start, nullptr);
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        sample->SetMediaTime(&mediaStart, &mediaEnd);
    sample->SetSyncPoint(in->IsSyncPoint() == S_OK);
    sample->SetPreroll(in->IsPreroll() == S_OK);
    sample->SetDiscontinuity(in->IsDiscontinuity() == S_OK || m_bSampleSkipped);
    const LONG length = in->GetActualDataLength();
    // The input's length is only a first value, set when it fits the output buffer; a Transform
    // that writes a different amount must set its own.
    if (length <= sample->GetSize())
        sample->SetActualDataLength(length);
    *out = sample;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample)
{
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(sample, &out);
    if (FAILED(hr))
        return hr;
    hr = Transform(sample, out);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out);
        m_bSampleSkipped = false;
    } else if (hr == S_FALSE) {
        // Say sample 2 of 3 is skipped: upstream still gets S_OK, and sample 3 asks for its buffer
        // with AM_GBF_PREVFRAMESKIPPED and is marked discontinuous. The flag is cleared once
        // sample 3 has been handed to Deliver, whatever that returns.
        m_bSampleSkipped = true;
        hr = S_OK;
    }
    // Reached on delivery, skip and failure alike, so the buffer's reference is always given back.
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream()
{
    // With nothing downstream there is nobody to tell, and S_OK keeps upstream from seeing an
    // error.
    if (!m_pOutput || !m_pOutput->IsConnected())
        return S_OK;
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush()
{
    // Uses the output without a test because the input pin's BeginFlush has already checked that
    // it is connected; EndFlush relies on the same check.
    return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush()
{
    return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (!m_pOutput || !m_pOutput->IsConnected())
        return S_OK;
    return m_pOutput->DeliverNewSegment(start, stop, rate);
}

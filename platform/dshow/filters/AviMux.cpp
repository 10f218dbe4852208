/*
 * Records what its inputs receive into one AVI file, written through the IStream of the peer on
 * the output pin. Pausing from the stopped state builds a muxer from the inputs connected at that
 * moment and hands it write and seek callbacks on that stream. Each input's Receive then passes
 * samples to WriteSample, which feeds the muxer under muxLock_. The file is completed by whichever
 * comes first: Stop, the end of the last connected input, or destruction. Where both locks are
 * held, filterLock_ is taken before muxLock_.
 */
#include "platform/dshow/filters/AviMux.h"

#include "platform/core/Debug.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/error.h>
}

namespace {

constexpr char kOutputName[] = "AVI Out";
constexpr char kInputNameFormat[] = "Input %02d";

}  // namespace

// ---- Inputs ---------------------------------------------------------------------------------

CAviMuxInputPin::CAviMuxInputPin(CAviMux* filter, CCritSec* lock, HRESULT* result, const char* name)
    : CBaseInputPin("avi mux input", filter, lock, result, name), mux_(filter)
{
}

HRESULT CAviMuxInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return platform::dshow::AviMuxer::Accepts(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAviMuxInputPin::CompleteConnect(IPin* receivePin)
{
    // The base class must accept the connection first, because OnInputConnected looks at
    // IsConnected to decide whether a free input is left.
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr))
        mux_->OnInputConnected();
    return hr;
}

HRESULT CAviMuxInputPin::BreakConnect()
{
    HRESULT hr = CBaseInputPin::BreakConnect();
    // This may move the pin from inputs_ to retired_, but does not destroy it, so the method can
    // still return through it.
    mux_->OnInputDisconnected(this);
    return hr;
}

HRESULT CAviMuxInputPin::Receive(IMediaSample* sample)
{
    // Only S_OK lets the sample go on to the file. Any other result, success codes such as S_FALSE
    // included, goes back to the caller with the sample unwritten.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return mux_->WriteSample(this, sample);
}

HRESULT CAviMuxInputPin::EndOfStream()
{
    mux_->InputEnded(this);
    return S_OK;
}

// ---- Output ---------------------------------------------------------------------------------

CAviMuxOutputPin::CAviMuxOutputPin(CAviMux* filter, CCritSec* lock, HRESULT* result)
    : CBaseOutputPin("avi mux output", filter, lock, result, kOutputName)
{
}

HRESULT CAviMuxOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBaseOutputPin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // The file is written in place (the header is completed at the end): the peer must
    // let us seek.
    if (FAILED(pin->QueryInterface(IStream::kIid, reinterpret_cast<void**>(&stream_))) || !stream_)
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CAviMuxOutputPin::BreakConnect()
{
    // From here on Stream() gives null, so a later start opens no file until another peer has
    // passed CheckConnect.
    stream_ = nullptr;
    return CBaseOutputPin::BreakConnect();
}

HRESULT CAviMuxOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_Avi ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAviMuxOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi, FORMAT_None);
    return S_OK;
}

HRESULT CAviMuxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // Nothing travels in samples; the allocator is there because the connection wants one.
    ALLOCATOR_PROPERTIES want = *request;
    // Zero requests are raised to the smallest usable values: a request of all zeros becomes one
    // buffer of one byte with alignment 1.
    want.cBuffers = std::max<LONG>(want.cBuffers, 1);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, 1);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&want, &actual);
}

// ---- Filter ---------------------------------------------------------------------------------

HRESULT CAviMux::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CAviMux>(iid, object);
}

CAviMux::CAviMux() : CBaseFilter("AVI Mux", &filterLock_, CLSID_AviDest)
{
    HRESULT hr = S_OK;
    output_ = std::make_unique<CAviMuxOutputPin>(this, &filterLock_, &hr);
    AddInputPin();
}

CAviMux::~CAviMux()
{
    // FinishFile expects muxLock_ to be held. It runs in the destructor's body, while output_ and
    // the other members it depends on still exist.
    std::scoped_lock lock(muxLock_);
    FinishFile();
}

int CAviMux::GetPinCount()
{
    CAutoLock lock(&filterLock_);
    return static_cast<int>(inputs_.size()) + 1;
}

CBasePin* CAviMux::GetPin(int index)
{
    CAutoLock lock(&filterLock_);
    if (index >= 0 && index < static_cast<int>(inputs_.size()))
        return inputs_[static_cast<std::size_t>(index)].get();
    // The output comes after the inputs, so its index moves as inputs come and go: with two
    // inputs, 0 and 1 are inputs, 2 is the output, and anything else gives null.
    return index == static_cast<int>(inputs_.size()) ? output_.get() : nullptr;
}

void CAviMux::AddInputPin()
{
    char name[16];
    // The number only grows, so a name is not used again after its pin has been retired. 1 gives
    // "Input 01" and 100 gives "Input 100".
    std::snprintf(name, sizeof(name), kInputNameFormat, nextInputNumber_++);
    HRESULT hr = S_OK;
    inputs_.push_back(std::make_unique<CAviMuxInputPin>(this, &filterLock_, &hr, name));
    IncrementPinVersion();
}

void CAviMux::OnInputConnected()
{
    CAutoLock lock(&filterLock_);
    if (std::none_of(inputs_.begin(), inputs_.end(), [](const auto& p) { return !p->IsConnected(); }))
        AddInputPin();
}

void CAviMux::OnInputDisconnected(CAviMuxInputPin* pin)
{
    CAutoLock lock(&filterLock_);
    // The pin being disconnected is left out of the count. If no other input is free, it stays in
    // the list as the free one; with Input 01 connected and Input 02 free, disconnecting 01
    // retires it and leaves 02.
    const auto freeOthers = std::count_if(inputs_.begin(), inputs_.end(),
                                          [&](const auto& p) { return p.get() != pin && !p->IsConnected(); });
    if (freeOthers == 0)
        return;
    auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& p) { return p.get() == pin; });
    // A pin that is already retired is no longer in inputs_, so disconnecting it again changes
    // nothing.
    if (it == inputs_.end())
        return;
    retired_.push_back(std::move(*it));
    inputs_.erase(it);
    IncrementPinVersion();
}

HRESULT CAviMux::Pause()
{
    CAutoLock lock(&filterLock_);
    // Only the step from stopped opens a file; pausing a running graph goes on with the current
    // one. The test must come before the base call, which changes the state.
    if (IsStopped())
        StartFileLocked();
    return CBaseFilter::Pause();
}

HRESULT CAviMux::Stop()
{
    // The base class stops before muxLock_ is taken, so a streaming thread can still finish its
    // write meanwhile. A sample that arrives after FinishFile finds no muxer and is dropped with
    // S_OK.
    HRESULT hr = CBaseFilter::Stop();
    std::scoped_lock lock(muxLock_);
    FinishFile();
    return hr;
}

// Failure here does not fail Pause: muxer_ just stays null, and WriteSample then accepts samples
// and discards them.
void CAviMux::StartFileLocked()
{
    std::scoped_lock lock(muxLock_);
    FinishFile();
    errorReported_ = false;
    IStream* stream = output_->Stream();
    if (!stream)
        return;
    auto muxer = std::make_unique<platform::dshow::AviMuxer>();
    for (auto& in : inputs_) {
        // Cleared for unconnected inputs too, so that no index or end mark from the previous file
        // is carried into this one.
        in->stream_ = -1;
        in->ended_ = false;
        if (!in->IsConnected())
            continue;
        // A type the muxer refuses leaves -1, and samples of that input are then dropped without
        // an error.
        in->stream_ = muxer->AddStream(in->CurrentMediaType()).value_or(-1);
    }
    // The stream keeps its position between runs, so each file has to start by going back to byte
    // 0.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    platform::dshow::AviMuxer::Output out;
    out.write = [stream](const std::uint8_t* data, int size) -> int {
        ULONG written = 0;
        const HRESULT hr = stream->Write(data, static_cast<ULONG>(size), &written);
        // A short write counts as a failure: 4000 bytes written out of 4096 return AVERROR(EIO),
        // not 4000.
        return SUCCEEDED(hr) && written == static_cast<ULONG>(size) ? size : AVERROR(EIO);
    };
    out.seek = [stream](std::int64_t offset, int whence) -> std::int64_t {
        ULONGLONG position = 0;
        const DWORD origin = whence == SEEK_CUR ? STREAM_SEEK_CUR : whence == SEEK_END ? STREAM_SEEK_END : STREAM_SEEK_SET;
        return SUCCEEDED(stream->Seek(offset, origin, &position)) ? static_cast<std::int64_t>(position) : AVERROR(EIO);
    };
    if (!muxer->Start(std::move(out))) {
        platform::OutputDebugString("AVI Mux: cannot start the file: " + muxer->Error());
        return;
    }
    muxer_ = std::move(muxer);
}

// May be called repeatedly: the muxer is dropped even when completion fails, so the next call
// returns at once.
void CAviMux::FinishFile()
{
    if (!muxer_)
        return;
    if (!muxer_->Finish())
        platform::OutputDebugString("AVI Mux: the file could not be completed: " + muxer_->Error());
    muxer_.reset();
}

HRESULT CAviMux::WriteSample(CAviMuxInputPin* pin, IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        return E_POINTER;
    // A negative length would turn into a huge size in the conversion to size_t below.
    const LONG length = std::max<LONG>(sample->GetActualDataLength(), 0);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    std::optional<REFERENCE_TIME> when;
    // Both results come with a valid start time. With any other result the time stays empty, and
    // the muxer puts the sample right after the previous one of its stream.
    if (timed == S_OK || timed == VFW_S_NO_STOP_TIME)
        when = start;
    bool failed = false;
    {
        std::scoped_lock lock(muxLock_);
        if (!muxer_ || pin->stream_ < 0)
            return S_OK;  // no file: the sample has nowhere to go
        failed = !muxer_->Write(pin->stream_, {data, static_cast<std::size_t>(length)}, when, sample->IsSyncPoint() == S_OK);
        // The first failure in a file is reported with EC_ERRORABORT; later ones only return
        // E_FAIL, until StartFileLocked clears the flag.
        if (failed && errorReported_)
            return E_FAIL;
        errorReported_ = errorReported_ || failed;
    }
    // The event is sent after muxLock_ is released, so whatever it sets off can take that lock.
    if (failed) {
        platform::OutputDebugString("AVI Mux: writing failed");
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        return E_FAIL;
    }
    return S_OK;
}

void CAviMux::InputEnded(CAviMuxInputPin* pin)
{
    bool all = false;
    {
        std::scoped_lock lock(muxLock_);
        pin->ended_ = true;
        // Without an open file the answer is no. As FinishFile drops the muxer, the output's end
        // of stream goes out at most once per file.
        all = muxer_ != nullptr;
        for (auto& in : inputs_)
            if (in->IsConnected() && !in->ended_)
                all = false;
        if (all)
            FinishFile();
    }
    // Delivered outside the lock and after the file is complete, so the peer hears of the end only
    // once the index has been written.
    if (all)
        output_->DeliverEndOfStream();
}

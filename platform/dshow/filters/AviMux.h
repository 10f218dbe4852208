// The AVI multiplexer (CLSID_AviDest): interleaves its input streams into an AVI file,
// written through the IStream of the pin its output connects to (the File Writer's input).
//
// Inputs: "Input 01", "Input 02", ...; there is always one unconnected input, so every
// stream RenderStream brings finds a place. Each takes one video or audio stream that an
// AVI file can carry (AviMuxer::Accepts). Output: "AVI Out", MEDIATYPE_Stream /
// MEDIASUBTYPE_Avi, to a pin that offers IStream.
//
//   stopped -> paused: the file header is written for the inputs connected then;
//   -> stopped: the index is written and the header completed (the writer keeps its file
//     open for this); so is it when every input has ended its stream, which then ends the
//     output's stream too.
//
// Locks: the filter lock guards pins and state; the inputs' streaming threads take only
// the multiplexer lock, around each write.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/filters/AviMuxer.h"

#include <memory>
#include <mutex>
#include <vector>

class CAviMux;

class CAviMuxInputPin final : public CBaseInputPin {
public:
    CAviMuxInputPin(CAviMux* filter, CCritSec* lock, HRESULT* result, const char* name);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    friend class CAviMux;
    CAviMux* mux_;
    int stream_ = -1;        // the muxer's stream, while a file is open
    bool ended_ = false;
};

class CAviMuxOutputPin final : public CBaseOutputPin {
public:
    CAviMuxOutputPin(CAviMux* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // The peer's byte stream (no reference), while connected.
    IStream* Stream() const { return stream_.Get(); }

private:
    ComPtr<IStream> stream_;
};

class CAviMux final : public CBaseFilter {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
    CAviMux();
    ~CAviMux() override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

private:
    friend class CAviMuxInputPin;
    void AddInputPin();
    void OnInputConnected();
    void OnInputDisconnected(CAviMuxInputPin* pin);
    // Opens the file for the connected inputs; filter lock held.
    void StartFileLocked();
    // Completes the file; muxLock_ held.
    void FinishFile();
    HRESULT WriteSample(CAviMuxInputPin* pin, IMediaSample* sample);
    void InputEnded(CAviMuxInputPin* pin);

    CCritSec filterLock_;
    std::vector<std::unique_ptr<CAviMuxInputPin>> inputs_;
    std::vector<std::unique_ptr<CAviMuxInputPin>> retired_;  // a caller may still hold one
    std::unique_ptr<CAviMuxOutputPin> output_;
    int nextInputNumber_ = 1;

    std::mutex muxLock_;
    std::unique_ptr<platform::dshow::AviMuxer> muxer_;
    bool errorReported_ = false;
};

// What the encoder filters share (the MPEG audio and video encoders, the audio
// compressors): encoding in Receive on the upstream streaming thread, the frames still held
// drained at the end of the stream, a flush that starts the encoder over, and delivery of
// the packets with their times, the first after a start or a flush marked as a
// discontinuity. A failed delivery is kept and returned for every later sample until the
// next start or flush.
//
// The filter that derives from it opens the encoder for its connection and settings
// (OpenEncoder) and delivers each packet (DeliverPacket, usually through DeliverUnit).
// `Encoder` offers Open (through OpenEncoder), Close, IsOpen, LastError,
// Encode(bytes, optional start, discontinuity, sink) and Drain(sink), whose sink takes a
// `const Encoder::Packet&`.
#pragma once

#include "platform/core/Debug.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Transform.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/outside/media/AudioEncoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>

namespace platform::outside {

// Whether a PCM input type must say WAVE_FORMAT_PCM in its wave format, or any tag will do.
enum class PcmTag { Required, Any };
// The PCM an audio encoder takes from a media type: MEDIATYPE_Audio, MEDIASUBTYPE_PCM and a
// WAVEFORMATEX of 8 or 16 bits, any rate and 1 to 8 channels; nullopt for anything else.
std::optional<media::PcmInput> PcmInputOf(const AM_MEDIA_TYPE& mt, PcmTag tag);

template <class Encoder>
class EncoderTransformFilter : public CTransformFilter {
public:
    HRESULT StartStreaming() override
    {
        const std::optional<bool> opened = OpenEncoder();
        if (!opened)
            return VFW_E_NOT_CONNECTED;
        if (!*opened) {
            platform::DebugPrintf("%s: %s", name_, encoder_.LastError().c_str());
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        nextIsDiscontinuity_ = true;
        deliveryResult_ = S_OK;
        OnStreamStarts();
        return S_OK;
    }

    HRESULT StopStreaming() override
    {
        encoder_.Close();
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) override
    {
        if (FAILED(deliveryResult_))
            return deliveryResult_;
        const auto in = ReadSample(sample);
        if (!in)
            return E_POINTER;
        encoder_.Encode(in->bytes, in->start, sample->IsDiscontinuity() == S_OK, [this](const Packet& p) { Deliver(p); });
        OnEncoded();
        return deliveryResult_;
    }

    HRESULT EndOfStream() override
    {
        encoder_.Drain([this](const Packet& p) { Deliver(p); });
        return CTransformFilter::EndOfStream();
    }

    HRESULT EndFlush() override
    {
        {
            CAutoLock receive(ReceiveLock());
            // What the encoder held belongs before the flush: start over.
            if (encoder_.IsOpen())
                OpenEncoder();
            nextIsDiscontinuity_ = true;
            deliveryResult_ = S_OK;
        }
        return CTransformFilter::EndFlush();
    }

protected:
    using Packet = typename Encoder::Packet;

    explicit EncoderTransformFilter(const OutsideClass& identity)
        : CTransformFilter(identity.name, identity.clsid), name_(identity.name)
    {
    }

    // Opens encoder_ for the connected input (and output) and the current settings:
    // nullopt when the connection does not say enough, else whether it opened.
    virtual std::optional<bool> OpenEncoder() = 0;
    // Hands one packet downstream; S_OK or why not.
    virtual HRESULT DeliverPacket(const Packet& packet) = 0;
    // A stream starts; samples were encoded (streaming thread).
    virtual void OnStreamStarts() {}
    virtual void OnEncoded() {}

    // Hands one unit downstream with its times: in one sample (VFW_E_BUFFER_OVERFLOW when
    // it does not fit), or with `inPieces` in as many samples as it takes, the times and
    // flags on the first. A refused sample gives VFW_E_SAMPLE_REJECTED.
    HRESULT DeliverUnit(std::span<const std::uint8_t> data, REFERENCE_TIME start, REFERENCE_TIME stop, bool syncPoint,
                        bool inPieces)
    {
        const bool discontinuity = nextIsDiscontinuity_;
        if (!inPieces) {
            // After a failure the flag no longer matters: nothing is delivered until the
            // next start or flush sets it again.
            nextIsDiscontinuity_ = false;
            return Accepted(DeliverInOneSample(OutputPin(), data, start, stop, syncPoint, discontinuity));
        }
        std::size_t done = 0;
        bool first = true;
        while (first || done < data.size()) {
            IMediaSample* out = nullptr;
            HRESULT hr = OutputPin()->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
            if (FAILED(hr) || !out)
                return FAILED(hr) ? hr : E_FAIL;
            BYTE* buffer = nullptr;
            out->GetPointer(&buffer);
            const std::size_t n = std::min(data.size() - done, static_cast<std::size_t>(out->GetSize()));
            std::memcpy(buffer, data.data() + done, n);
            out->SetActualDataLength(static_cast<LONG>(n));
            if (first) {
                out->SetTime(&start, &stop);
                out->SetSyncPoint(syncPoint ? TRUE : FALSE);
                out->SetDiscontinuity(discontinuity ? TRUE : FALSE);
                nextIsDiscontinuity_ = false;
            }
            hr = OutputPin()->Deliver(out);
            out->Release();
            if (hr != S_OK)
                return Accepted(hr);
            done += n;
            first = false;
        }
        return S_OK;
    }

    // Applies `change` to `settings` (guarded by `settingsLock`) while the filter is stopped;
    // `change` returns nothing, or an HRESULT whose failure changes nothing. When the output
    // is connected and `outputType(settings)` (nullopt: the settings give no output) is not
    // the connected type, the output connects again; when it cannot, the settings go back
    // (VFW_E_TYPE_NOT_ACCEPTED without an output type, else the reconnection's failure).
    template <class Settings, class Change, class OutputTypeOf>
    HRESULT ChangeSettingsAndReconnect(std::mutex& settingsLock, Settings& settings, Change&& change, OutputTypeOf&& outputType)
    {
        Settings before;
        {
            CAutoLock lock(&m_csFilter);
            if (IsActive())
                return VFW_E_NOT_STOPPED;
            Settings after;
            {
                std::scoped_lock guard(settingsLock);
                before = settings;
                after = settings;
                if constexpr (std::is_void_v<std::invoke_result_t<Change&, Settings&>>) {
                    change(after);
                } else {
                    const HRESULT hr = change(after);
                    if (FAILED(hr))
                        return hr;
                }
                settings = after;
            }
            if (!OutputPin()->IsConnected())
                return S_OK;
            const std::optional<CMediaType> type = outputType(after);
            if (type && *type == OutputPin()->CurrentMediaType())
                return S_OK;
            if (!type) {
                std::scoped_lock guard(settingsLock);
                settings = before;
                return VFW_E_TYPE_NOT_ACCEPTED;
            }
        }
        // The graph takes its own lock and then ours: ours is not held while it works.
        const HRESULT hr = m_pGraph ? m_pGraph->Reconnect(OutputPin()) : VFW_E_NOT_IN_GRAPH;
        if (FAILED(hr)) {
            std::scoped_lock guard(settingsLock);
            settings = before;
            platform::DebugPrintf("%s: the output cannot take the new settings (%s)", name_, dshow::HresultName(hr).c_str());
        }
        return hr;
    }

    const char* name_;
    Encoder encoder_;  // receive lock
    bool nextIsDiscontinuity_ = true;
    HRESULT deliveryResult_ = S_OK;

private:
    static HRESULT Accepted(HRESULT hr) { return hr == S_OK ? S_OK : (FAILED(hr) ? hr : VFW_E_SAMPLE_REJECTED); }

    void Deliver(const Packet& p)
    {
        if (SUCCEEDED(deliveryResult_))
            deliveryResult_ = DeliverPacket(p);
    }
};

}  // namespace platform::outside

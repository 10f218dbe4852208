// The WAV/MP3 file-sink transform of the FM recording graph (the library Trellim): it sits
// between an audio encoder (or the PCM source) and the File Writer and turns an audio stream
// described by a WAVEFORMATEX into the bytes of a file.
//
// Samples pass through unchanged, each stamped with its byte position in the file (start =
// position, stop = position + length); the File Writer puts a sample at its start time. For
// any format but MPEG Layer-3 the first f + 28 bytes of the file (f: the input's format block
// length) are kept for a RIFF/WAVE header:
//   "RIFF", byte count + header size - 8 (+ 1 for a pad byte), "WAVE", "fmt ", f,
//   the input's format block as connected, "data", byte count.
// The header is written through the downstream pin's IStream when streaming starts (with no
// data yet), again after every further second of audio, and at the stop with the final counts
// and the pad byte a RIFF chunk of odd length needs. A recording that ends without a stop (a
// crash, a killed process) is therefore a WAV file with at most its last second unannounced.
// An MP3 stream gets no header and starts at offset 0: a plain MP3 file.
//
// Threads: samples arrive on the upstream streaming thread (receive lock); start and stop
// come on the graph's thread with the filter lock, the stop also with the receive lock.
#pragma once

#include "filters/wavsink/Trellim.h"
#include "platform/dshow/Transform.h"

#include <cstdint>
#include <vector>

inline constexpr DWORD kKSDataTransformFilterMerit = 0x600000;

// The bytes the header takes in front of the audio for a format block of `formatBytes`.
constexpr std::uint32_t WaveHeaderBytes(std::uint32_t formatBytes)
{
    return formatBytes + 28;
}

// The RIFF/WAVE header for `format` and `dataBytes` of audio (the RIFF size includes the pad
// byte an odd data size is followed by when `padded`).
std::vector<BYTE> BuildWaveHeader(const BYTE* format, std::uint32_t formatBytes, std::uint32_t dataBytes, bool padded);

class CKSDataTransformFilter;

class CKSDataTransformOutputPin final : public CTransformOutputPin {
public:
    CKSDataTransformOutputPin(CKSDataTransformFilter* filter, HRESULT* result);
    // Only MEDIATYPE_Stream / MEDIASUBTYPE_WAVE.
    HRESULT CheckMediaType(const CMediaType* type) override;
};

class CKSDataTransformFilter final : public CTransformFilter {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
    CKSDataTransformFilter();
    ~CKSDataTransformFilter() override;

    DECLARE_IUNKNOWN

    // Any input whose format type is FORMAT_WaveFormatEx with a whole WAVEFORMATEX in it.
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    // One buffer of the input allocator's buffer size, alignment 1; E_FAIL when the allocator
    // grants fewer or smaller ones, E_UNEXPECTED while the input is not connected.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // Position 0: MEDIATYPE_Stream / MEDIASUBTYPE_WAVE without a format block.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    // Transform and deliver; a sample whose delivery does not return S_OK is not counted, so
    // the next one takes its place in the file.
    HRESULT Receive(IMediaSample* sample) override;

    CTransformOutputPin* CreateOutputPin(HRESULT* result) override;

    // For tests: the audio bytes delivered since the start and the header space.
    std::uint32_t ByteCount() const { return byteCount_; }
    std::uint32_t HeaderSize() const { return headerSize_; }

private:
    // Writes the header for the current count at offset 0 (and the pad byte when `final`).
    HRESULT WriteHeader(bool final);
    // The downstream pin's IStream: E_FAIL when the output is not connected.
    HRESULT DownstreamStream(IStream** stream);

    std::uint32_t byteCount_ = 0;
    std::uint32_t headerSize_ = 0;
    std::uint32_t headerCount_ = 0;     // the data size the file's header says now
    std::uint32_t headerInterval_ = 0;  // audio bytes between header updates
};

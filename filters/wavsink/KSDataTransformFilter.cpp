/*
 * Copies audio samples to the output, stamps them with byte offsets instead of times, and keeps a
 * RIFF/WAVE header at offset 0 up to date. StartStreaming must run before the first sample, as it
 * fixes headerSize_ and headerInterval_ and zeroes the counters. Receive then wraps the base
 * class's receive, during which Transform copies the data and advances byteCount_; Receive takes
 * that advance back when delivery fails, or calls WriteHeader when enough audio has gathered.
 * StopStreaming writes the final header. Headers go through the connected pin's IStream, apart
 * from the sample path.
 */
#include "filters/wavsink/KSDataTransformFilter.h"

#include "platform/dshow/Formats.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t kRiffSizeOffset = 4;
constexpr std::uint32_t kRiffPreambleBytes = 8;  // "RIFF" and its size: not counted by the size
// Header updates while streaming when the format names no byte rate.
constexpr std::uint32_t kFallbackHeaderIntervalBytes = 64 * 1024;

// The result points into the type's own format block, so it is valid only as long as that type is
// left unchanged. Null means another format type or a block too short to read as a WAVEFORMATEX.
const WAVEFORMATEX* WaveFormatOf(const CMediaType& type)
{
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

constexpr std::size_t kTagBytes = 4;
constexpr std::size_t kDwordBytes = 4;

// Fills a header buffer, sized for the whole header, field by field from its start.
class HeaderWriter {
public:
    // Holds a reference, so the vector must outlive the writer and must not be resized meanwhile.
    // Put does no bounds check: the pieces written have to add up to the vector's size.
    explicit HeaderWriter(std::vector<BYTE>& header) : header_(header) {}
    // The array has five elements because a literal such as "RIFF" ends in a zero, which is not
    // written.
    void Tag(const char (&tag)[kTagBytes + 1]) { Put(reinterpret_cast<const BYTE*>(tag), kTagBytes); }
    void Dword(std::uint32_t value)
    {
        BYTE bytes[kDwordBytes];
        // RIFF numbers are little-endian whatever the host's byte order: 44100 (0xAC44) becomes 44
        // AC 00 00.
        for (std::size_t i = 0; i < kDwordBytes; ++i)
            bytes[i] = static_cast<BYTE>(value >> (8 * i));
        Put(bytes, kDwordBytes);
    }
    void Put(const BYTE* bytes, std::size_t count)
    {
        if (count > 0)
            std::memcpy(header_.data() + at_, bytes, count);
        at_ += count;
    }

private:
    std::vector<BYTE>& header_;
    std::size_t at_ = 0;
};

// Seeks before every write, so no call depends on where the last one left the stream. A write that
// succeeds but stores fewer bytes counts as a failure.
HRESULT WriteAt(IStream* stream, ULONGLONG offset, const BYTE* data, ULONG count)
{
    HRESULT hr = stream->Seek(static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    ULONG written = 0;
    hr = stream->Write(data, count, &written);
    if (SUCCEEDED(hr) && written != count)
        return E_FAIL;
    return hr;
}

}  // namespace

std::vector<BYTE> BuildWaveHeader(const BYTE* format, std::uint32_t formatBytes, std::uint32_t dataBytes, bool padded)
{
    std::vector<BYTE> header(WaveHeaderBytes(formatBytes));
    const std::uint32_t pad = padded && (dataBytes & 1) ? 1 : 0;
    HeaderWriter out(header);
    out.Tag("RIFF");
    // The RIFF size covers everything after its own field. With an 18-byte format block and 1001
    // data bytes, padded, the header is 46 bytes and the size 1001 + 1 + 46 - 8 = 1040, for a file
    // of 1048 bytes.
    out.Dword(dataBytes + pad + WaveHeaderBytes(formatBytes) - kRiffPreambleBytes);
    out.Tag("WAVE");
    out.Tag("fmt ");
    out.Dword(formatBytes);
    out.Put(format, formatBytes);
    out.Tag("data");
    // The data size leaves the pad byte out, even when the RIFF size counts it.
    out.Dword(dataBytes);
    return header;
}

// ---- Output pin -----------------------------------------------------------------------------

CKSDataTransformOutputPin::CKSDataTransformOutputPin(CKSDataTransformFilter* filter, HRESULT* result)
    : CTransformOutputPin("KS data transform output pin", filter, result, "Out")
{
}

HRESULT CKSDataTransformOutputPin::CheckMediaType(const CMediaType* type)
{
    // Any base class answer but S_OK, S_FALSE included, is passed on unchanged.
    HRESULT hr = CTransformOutputPin::CheckMediaType(type);
    if (hr != S_OK)
        return hr;
    return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_WAVE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// ---- Filter -------------------------------------------------------------------------------------

HRESULT CKSDataTransformFilter::CreateInstance(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* filter = new (std::nothrow) CKSDataTransformFilter();
    if (!filter)
        return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    HRESULT hr = S_OK;
    // A missing pin is reported here, before the caller gets an interface to a filter it could not
    // connect.
    if (!filter->InputPin() || !filter->OutputPin())
        hr = E_OUTOFMEMORY;
    else
        hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

CKSDataTransformFilter::CKSDataTransformFilter() : CTransformFilter("KS Data Transform filter", CLSID_KSDataTransformFilter)
{
}

CKSDataTransformFilter::~CKSDataTransformFilter() = default;

CTransformOutputPin* CKSDataTransformFilter::CreateOutputPin(HRESULT* result)
{
    return new (std::nothrow) CKSDataTransformOutputPin(this, result);
}

HRESULT CKSDataTransformFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    // The header copies the format block and the start reads its format tag: a block shorter
    // than a WAVEFORMATEX is refused with the other formats.
    return WaveFormatOf(*in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The output type plays no part here; the output pin's CheckMediaType restricts it.
HRESULT CKSDataTransformFilter::CheckTransform(const CMediaType* in, const CMediaType*)
{
    return CheckInputType(in);
}

HRESULT CKSDataTransformFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    IMemAllocator* inputAllocator = InputPin()->PeekAllocator();
    if (!InputPin()->IsConnected() || !inputAllocator)
        return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES input{};
    HRESULT hr = inputAllocator->GetProperties(&input);
    if (FAILED(hr))
        return hr;
    request->cBuffers = 1;
    // Transform copies samples byte for byte, so an output buffer as large as the input's holds
    // any sample that fits the input allocator.
    request->cbBuffer = input.cbBuffer;
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cBuffers < 1 || actual.cbBuffer < input.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CKSDataTransformFilter::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, GUID_NULL);
    return S_OK;
}

HRESULT CKSDataTransformFilter::StartStreaming()
{
    const CMediaType& in = InputPin()->CurrentMediaType();
    const WAVEFORMATEX* wave = WaveFormatOf(in);
    byteCount_ = 0;
    headerCount_ = 0;
    // Zero stands for "no header" in the other methods: WriteHeader is then not called and the
    // audio starts at offset 0.
    headerSize_ = !wave || wave->wFormatTag == WAVE_FORMAT_MPEGLAYER3 ? 0 : WaveHeaderBytes(in.cbFormat);
    // For 16-bit stereo PCM at 44100 Hz this is 176400 bytes, one second of audio.
    headerInterval_ = wave && wave->nAvgBytesPerSec ? wave->nAvgBytesPerSec : kFallbackHeaderIntervalBytes;
    if (headerSize_ != 0)
        WriteHeader(false);  // a file with an empty data chunk until the first update
    return S_OK;
}

HRESULT CKSDataTransformFilter::StopStreaming()
{
    // A headerless stream needs no closing work, neither sizes nor a pad byte.
    if (headerSize_ == 0)
        return S_OK;
    return WriteHeader(true);
}

// Clears the result first, so it is null when the output is unconnected. On success the caller
// owns the reference.
HRESULT CKSDataTransformFilter::DownstreamStream(IStream** stream)
{
    *stream = nullptr;
    IPin* peer = OutputPin()->GetConnected();
    if (!peer)
        return E_FAIL;
    return peer->QueryInterface(IStream::kIid, reinterpret_cast<void**>(stream));
}

HRESULT CKSDataTransformFilter::WriteHeader(bool final)
{
    ComPtr<IStream> stream;
    HRESULT hr = DownstreamStream(&stream);
    if (FAILED(hr))
        return hr;
    if (!stream)
        return E_FAIL;
    const CMediaType& in = InputPin()->CurrentMediaType();
    const auto header = BuildWaveHeader(in.pbFormat, in.cbFormat, byteCount_, final);
    hr = WriteAt(stream.Get(), 0, header.data(), static_cast<ULONG>(header.size()));
    if (FAILED(hr))
        return hr;
    // Recorded only after a successful write: after a failed update the difference in Receive
    // stays large, and the next delivered sample tries again.
    headerCount_ = byteCount_;
    if (final && (byteCount_ & 1)) {
        const BYTE pad = 0;
        // The pad byte follows the last audio byte: with a 46-byte header and 1001 data bytes it
        // goes to offset 1047. The sum is made in 64 bits so that it cannot wrap.
        hr = WriteAt(stream.Get(), static_cast<ULONGLONG>(headerSize_) + byteCount_, &pad, 1);
    }
    return hr;
}

HRESULT CKSDataTransformFilter::Transform(IMediaSample* in, IMediaSample* out)
{
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    HRESULT hr = in->GetPointer(&source);
    if (FAILED(hr))
        return hr;
    hr = out->GetPointer(&target);
    if (FAILED(hr))
        return hr;
    const LONG length = in->GetActualDataLength();
    if (length < 0 || length > out->GetSize())
        return E_FAIL;
    std::memcpy(target, source, static_cast<std::size_t>(length));

    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        out->SetMediaTime(&mediaStart, &mediaEnd);
    AM_MEDIA_TYPE* type = nullptr;
    // S_OK means the sample carries a format change in a newly allocated type, which has to be
    // freed here once the output has taken it.
    if (in->GetMediaType(&type) == S_OK && type) {
        out->SetMediaType(type);
        DeleteMediaType(type);
    }
    out->SetActualDataLength(length);
    out->SetSyncPoint(FALSE);
    out->SetPreroll(FALSE);
    out->SetDiscontinuity(FALSE);

    const std::uint64_t position = static_cast<std::uint64_t>(headerSize_) + byteCount_;
    // RIFF sizes are 32-bit fields, so a sample that would end past that range is refused before
    // byteCount_ changes. The 64-bit sum keeps the test itself from wrapping.
    if (position + static_cast<std::uint64_t>(length) > std::numeric_limits<std::uint32_t>::max())
        return E_FAIL;
    byteCount_ += static_cast<std::uint32_t>(length);
    // Bytes stand in for time units: after a 46-byte header and 1000 audio bytes, a 500-byte
    // sample gets start 1046 and stop 1546.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(position);
    REFERENCE_TIME stop = start + length;
    out->SetTime(&start, &stop);
    return S_OK;
}

HRESULT CKSDataTransformFilter::Receive(IMediaSample* sample)
{
    // Transform has already advanced the count by the time delivery can fail, so the old value is
    // kept for going back.
    const std::uint32_t before = byteCount_;
    HRESULT hr = CTransformFilter::Receive(sample);
    if (hr != S_OK) {
        byteCount_ = before;
        return hr;
    }
    // Tested after delivery, so an update announces only audio that was accepted downstream. With
    // an interval of 176400 and samples of 100000 bytes, the first update comes after the second
    // sample, at 200000.
    if (headerSize_ != 0 && byteCount_ - headerCount_ >= headerInterval_)
        WriteHeader(false);
    return hr;
}

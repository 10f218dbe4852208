/*
 * Walks upstream from a capture filter's input pin through the crossbars in front of it and keeps
 * one route for each way back to a source. The constructor does the whole walk: BuildRoutingList
 * calls itself once per hop, holds the current path in m_Chain and copies it into RoutingList when
 * no further crossbar lies ahead. The other methods work on that finished list, where an input's
 * number is simply its route's position. Connections changed after construction are not noticed,
 * because the list is built nowhere else.
 */
#include "capture/CrossbarRouter.h"

#include "capture/GraphHelpers.h"

#include "platform/core/Text.h"

namespace nxcapture {

namespace {

struct ConnectorName {
    LONG type;
    const char* name;
};
constexpr ConnectorName kConnectorNames[] = {
    {PhysConn_Video_Tuner, "Video Tuner"},
    {PhysConn_Video_Composite, "Video Composite"},
    {PhysConn_Video_SVideo, "Video SVideo"},
    {PhysConn_Video_RGB, "Video RGB"},
    {PhysConn_Video_YRYBY, "Video YRYBY"},
    {PhysConn_Video_SerialDigital, "Video SerialDigital"},
    {PhysConn_Video_ParallelDigital, "Video ParallelDigital"},
    {PhysConn_Video_SCSI, "Video SCSI"},
    {PhysConn_Video_AUX, "Video AUX"},
    {PhysConn_Video_1394, "Video 1394"},
    {PhysConn_Video_USB, "Video USB"},
    {PhysConn_Video_VideoDecoder, "Video Decoder"},
    {PhysConn_Video_VideoEncoder, "Video Encoder"},
    {PhysConn_Audio_Tuner, "Audio Tuner"},
    {PhysConn_Audio_Line, "Audio Line"},
    {PhysConn_Audio_Mic, "Audio Mic"},
    {PhysConn_Audio_AESDigital, "Audio AESDigital"},
    {PhysConn_Audio_SPDIFDigital, "Audio SPDIFDigital"},
    {PhysConn_Audio_SCSI, "Audio SCSI"},
    {PhysConn_Audio_AUX, "Audio AUX"},
    {PhysConn_Audio_1394, "Audio 1394"},
    {PhysConn_Audio_USB, "Audio USB"},
    {PhysConn_Audio_AudioDecoder, "Audio Decoder"},
};

// The composite and S-Video inputs, whose related audio input some drivers misreport.
bool IsExternalVideoInput(LONG index)
{
    // Goes by the pin's position on its crossbar, not by its connector type.
    return index == 1 || index == 2;
}

// True when the crossbar has an audio input pin at `index`.
bool HasAudioInputAt(IAMCrossbar* crossbar, LONG index)
{
    LONG outputs = 0;
    LONG inputs = 0;
    // Pins count from 0, so a crossbar with five inputs ends at 4 and index 5 is refused here,
    // before the driver is asked about a pin it lacks.
    if (FAILED(crossbar->get_PinCounts(&outputs, &inputs)) || index >= inputs)
        return false;
    LONG related = -1;
    LONG type = 0;
    return SUCCEEDED(crossbar->get_CrossbarPinInfo(TRUE, index, &related, &type)) && type >= kPhysConnFirstAudio;
}

}  // namespace

// Returns a string literal: it stays valid for good and must not be freed.
const char* PhysicalConnectorName(LONG physicalType)
{
    for (const auto& c : kConnectorNames)
        if (c.type == physicalType)
            return c.name;
    return "Unknown";
}

CCrossbarRouter::CCrossbarRouter(IPin* startPin, HRESULT* result) : m_pStartPin(startPin)
{
    // A constructor has no return value, so the walk's result goes out through `result`, which may
    // be null. S_OK only says that a crossbar was found; the list is still empty if none of its
    // inputs can be routed.
    const HRESULT hr = BuildRoutingList(startPin, 0);
    if (result)
        *result = hr;
}

CCrossbarRouter::~CCrossbarRouter() = default;

// Finds the crossbar feeding `inputPin` and extends the path through each of its usable video
// inputs. Above depth 0, S_FALSE means that the walk ends here, which tells the caller that its
// own input is the source. At depth 0 the same situation is E_FAIL, as there is no crossbar at
// all. Other failures also leave the caller's path unrecorded.
HRESULT CCrossbarRouter::BuildRoutingList(IPin* inputPin, int depth)
{
    if (!inputPin)
        return E_POINTER;
    ComPtr<IPin> outputPin;
    if (FAILED(inputPin->ConnectedTo(&outputPin)) || !outputPin || depth >= kMaxDepth)
        return depth > 0 ? S_FALSE : E_FAIL;
    PIN_INFO info;
    if (FAILED(outputPin->QueryPinInfo(&info)) || !info.pFilter)
        return depth > 0 ? S_FALSE : E_FAIL;
    ComPtr<IBaseFilter> filter;
    // QueryPinInfo hands over a reference to the filter; Attach takes it without adding another,
    // so it is released on every return below.
    filter.Attach(info.pFilter);
    ComPtr<IAMCrossbar> crossbar = filter.As<IAMCrossbar>();
    if (!crossbar)
        return depth > 0 ? S_FALSE : E_FAIL;

    // The crossbar's pins enumerate inputs first, then outputs.
    LONG outputIndex = -1;
    // The crossbar calls below want the position among the output pins alone, which is how
    // GetOutPin counts. The pin is matched by object identity, as two interface pointers to one
    // pin may differ.
    for (int n = 0;; ++n) {
        ComPtr<IPin> out = GetOutPin(filter, n);
        if (!out)
            break;
        if (SameObject(out, outputPin)) {
            outputIndex = n;
            break;
        }
    }
    if (outputIndex < 0)
        return E_FAIL;
    LONG outputRelated = -1;
    LONG outputType = 0;
    HRESULT hr = crossbar->get_CrossbarPinInfo(FALSE, outputIndex, &outputRelated, &outputType);
    if (FAILED(hr))
        return hr;

    LONG outputs = 0;
    LONG inputs = 0;
    hr = crossbar->get_PinCounts(&outputs, &inputs);
    if (FAILED(hr))
        return hr;
    for (LONG i = 0; i < inputs; ++i) {
        LONG related = -1;
        LONG type = 0;
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type)))
            continue;
        // Audio pins start no route of their own; audio follows the video input through its
        // related pin. Video inputs the driver cannot switch to this output are dropped too.
        if (type >= kPhysConnFirstAudio || crossbar->CanRoute(outputIndex, i) != S_OK)
            continue;
        RouteElement element;
        element.videoInputIndex = i;
        element.videoOutputIndex = outputIndex;
        element.audioInputIndex = related;
        element.audioOutputIndex = outputRelated;
        element.crossbar = crossbar;
        element.inputPhysicalType = type;
        element.outputPhysicalType = outputType;
        element.depth = depth;
        m_Chain.push_back(element);
        // With two cascaded crossbars, m_Chain is depth 0, depth 1 at this point; the second call
        // returns S_FALSE and the stored route reads depth 1, depth 0. S_OK means that deeper
        // calls have already dealt with their own routes.
        const HRESULT upstream = BuildRoutingList(GetInPin(filter, i), depth + 1);
        if (upstream == S_FALSE) {
            // This input is a physical source: the route runs from it down to the capture filter.
            RoutingList.emplace_back(m_Chain.rbegin(), m_Chain.rend());
        }
        // Undoes the push for this input, so the next input starts from the same upstream path.
        m_Chain.pop_back();
    }
    return S_OK;
}

HRESULT CCrossbarRouter::GetInputCount(long* count) const
{
    if (!count)
        return E_POINTER;
    *count = static_cast<long>(RoutingList.size());
    return S_OK;
}

HRESULT CCrossbarRouter::GetInputName(long index, char* buf, long size) const
{
    if (index < 0 || index >= static_cast<long>(RoutingList.size()) || !buf || size <= 0)
        return E_FAIL;
    const Route& route = RoutingList[static_cast<std::size_t>(index)];
    // The front element is the crossbar farthest upstream, so its input type names the real
    // source. A route is never empty, because an element is pushed before any path is copied.
    platform::text::CopyToBuffer(buf, static_cast<std::size_t>(size), PhysicalConnectorName(route.front().inputPhysicalType));
    return S_OK;
}

HRESULT CCrossbarRouter::SetInputIndex(long index)
{
    if (index < 0 || index >= static_cast<long>(RoutingList.size()))
        return E_FAIL;
    HRESULT hr = S_OK;
    // Taken by reference: an audio input replaced below stays replaced in the stored route.
    // Choosing the route again repeats the same test and gives the same pin.
    for (RouteElement& element : RoutingList[static_cast<std::size_t>(index)]) {
        hr = element.crossbar->Route(element.videoOutputIndex, element.videoInputIndex);
        if (element.audioInputIndex != -1 && element.audioOutputIndex != -1) {
            // The driver of the 713x cards relates composite and S-Video to an audio input
            // that is wired to nothing; their sound comes in on input 5. A crossbar without
            // an audio input 5 keeps the input its driver relates.
            if (IsExternalVideoInput(element.videoInputIndex) && HasAudioInputAt(element.crossbar, kExternalAudioInput))
                element.audioInputIndex = kExternalAudioInput;
            hr = element.crossbar->Route(element.audioOutputIndex, element.audioInputIndex);
        }
    }
    m_nCurrentIndex = index;
    return hr;
}

HRESULT CCrossbarRouter::GetInputIndex(long* index) const
{
    if (!index)
        return E_POINTER;
    *index = m_nCurrentIndex;
    return S_OK;
}

}  // namespace nxcapture

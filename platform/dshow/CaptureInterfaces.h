// Capture: the capture graph builder (ICaptureGraphBuilder2, created with
// CLSID_CaptureGraphBuilder2) and the interfaces of capture devices and their pins:
// crossbar routing, the analog video decoder, picture controls, stream formats with
// their capabilities, audio input lines and the kernel-streaming property sets.
//
// Method order is slot order. Media types handed out (GetFormat, GetStreamCaps) are
// CreateMediaType copies the caller frees with DeleteMediaType.
#pragma once

#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/KsPropertySet.h"

// ---- Pin categories ---------------------------------------------------------------------

// AMPROPSETID_Pin properties (IKsPropertySet::Get on a pin). The category is a GUID
// (PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW, PIN_CATEGORY_ANALOGVIDEOIN, ...).
constexpr DWORD AMPROPERTY_PIN_CATEGORY = 0;
constexpr DWORD AMPROPERTY_PIN_MEDIUM = 1;

// ---- Mediums ------------------------------------------------------------------------------

// A wire on the board between two kernel-streaming pins (tuner to crossbar, crossbar to
// capture): pins that share a medium belong together. The capture graph builder uses it
// to bring a capture filter's crossbar, TV tuner and TV audio filters into a graph.
struct REGPINMEDIUM {
    GUID clsMedium;
    DWORD dw1 = 0;
    DWORD dw2 = 0;
    friend bool operator==(const REGPINMEDIUM&, const REGPINMEDIUM&) = default;
};

// The medium set of board wiring; GUID_NULL in clsMedium means "no medium".
inline constexpr GUID KSMEDIUMSETID_Standard = MakeGuid("4EB7A528-9FE2-462F-965E-D66F2019FDDE");

// Offered by the pins of kernel-streaming device filters that stand on a medium.
struct IKsPinMedium : IUnknown {
    COM_INTERFACE(IKsPinMedium, IUnknown, "779A1E56-D434-4B34-857A-E8630ECBB0F7");
    // S_FALSE (and a null medium) for a pin on no wire.
    virtual HRESULT GetMedium(REGPINMEDIUM* medium) = 0;
};

// ---- Crossbar -------------------------------------------------------------------------------

// Physical connectors of crossbar pins.
enum PhysicalConnectorType : LONG {
    PhysConn_Video_Tuner = 1,
    PhysConn_Video_Composite = 2,
    PhysConn_Video_SVideo = 3,
    PhysConn_Video_RGB = 4,
    PhysConn_Video_YRYBY = 5,
    PhysConn_Video_SerialDigital = 6,
    PhysConn_Video_ParallelDigital = 7,
    PhysConn_Video_SCSI = 8,
    PhysConn_Video_AUX = 9,
    PhysConn_Video_1394 = 10,
    PhysConn_Video_USB = 11,
    PhysConn_Video_VideoDecoder = 12,
    PhysConn_Video_VideoEncoder = 13,
    PhysConn_Audio_Tuner = 0x1000,
    PhysConn_Audio_Line = 0x1001,
    PhysConn_Audio_Mic = 0x1002,
    PhysConn_Audio_AESDigital = 0x1003,
    PhysConn_Audio_SPDIFDigital = 0x1004,
    PhysConn_Audio_SCSI = 0x1005,
    PhysConn_Audio_AUX = 0x1006,
    PhysConn_Audio_1394 = 0x1007,
    PhysConn_Audio_USB = 0x1008,
    PhysConn_Audio_AudioDecoder = 0x1009,
};
// Types at or above this are audio connectors.
constexpr LONG kPhysConnFirstAudio = PhysConn_Audio_Tuner;

// Routes inputs to outputs. Pins are numbered inputs first (0 .. inputs - 1), then
// outputs (0 .. outputs - 1 again, in their own numbering); the filter's pin enumeration
// lists them in the same order.
struct IAMCrossbar : IUnknown {
    COM_INTERFACE(IAMCrossbar, IUnknown, "370B21D6-9885-427B-94FC-744C8148A449");
    virtual HRESULT get_PinCounts(LONG* outputs, LONG* inputs) = 0;
    // S_OK when output `output` can take input `input`, S_FALSE when not.
    virtual HRESULT CanRoute(LONG output, LONG input) = 0;
    // Input -1 disconnects the output. E_INVALIDARG for pins that do not exist or do not fit.
    virtual HRESULT Route(LONG output, LONG input) = 0;
    // The input routed to the output, -1 when none.
    virtual HRESULT get_IsRoutedTo(LONG output, LONG* input) = 0;
    // The pin's related pin (the audio of a video input, the video of an audio input;
    // -1 when none) and its PhysicalConnectorType.
    virtual HRESULT get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* relatedIndex, LONG* physicalType) = 0;
};

// ---- Analog video decoder --------------------------------------------------------------

// AnalogVideoStandard bits.
enum AnalogVideoStandard : LONG {
    AnalogVideo_None = 0,
    AnalogVideo_NTSC_M = 0x1,
    AnalogVideo_NTSC_M_J = 0x2,
    AnalogVideo_NTSC_433 = 0x4,
    AnalogVideo_PAL_B = 0x10,
    AnalogVideo_PAL_D = 0x20,
    AnalogVideo_PAL_G = 0x40,
    AnalogVideo_PAL_H = 0x80,
    AnalogVideo_PAL_I = 0x100,
    AnalogVideo_PAL_M = 0x200,
    AnalogVideo_PAL_N = 0x400,
    AnalogVideo_PAL_60 = 0x800,
    AnalogVideo_SECAM_B = 0x1000,
    AnalogVideo_SECAM_D = 0x2000,
    AnalogVideo_SECAM_G = 0x4000,
    AnalogVideo_SECAM_H = 0x8000,
    AnalogVideo_SECAM_K = 0x10000,
    AnalogVideo_SECAM_K1 = 0x20000,
    AnalogVideo_SECAM_L = 0x40000,
    AnalogVideo_SECAM_L1 = 0x80000,
    AnalogVideo_PAL_N_COMBO = 0x100000,
};
// The 525-line standards (NTSC and PAL-M): 480 visible lines, 29.97 pictures a second.
constexpr LONG AnalogVideoMask_525Lines = AnalogVideo_NTSC_M | AnalogVideo_NTSC_M_J | AnalogVideo_NTSC_433 |
                                          AnalogVideo_PAL_M | AnalogVideo_PAL_60;

// The video decoder of a capture device: which standard it decodes, and whether it
// sees a picture.
struct IAMAnalogVideoDecoder : IUnknown {
    COM_INTERFACE(IAMAnalogVideoDecoder, IUnknown, "D076535A-8170-4F70-B1A5-801ABC611999");
    // The AnalogVideoStandard bits the decoder can take.
    virtual HRESULT get_AvailableTVFormats(LONG* formats) = 0;
    // One bit of the available ones; E_INVALIDARG otherwise.
    virtual HRESULT put_TVFormat(LONG format) = 0;
    virtual HRESULT get_TVFormat(LONG* format) = 0;
    // 1 while the decoder is locked to the horizontal sync of an input signal, else 0.
    virtual HRESULT get_HorizontalLocked(LONG* locked) = 0;
    // Lines per picture of the current standard (525 or 625).
    virtual HRESULT get_NumberOfLines(LONG* lines) = 0;
};

// ---- Picture controls -------------------------------------------------------------------

enum VideoProcAmpProperty : LONG {
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
};
constexpr LONG VideoProcAmp_Flags_Auto = 0x1;
constexpr LONG VideoProcAmp_Flags_Manual = 0x2;

// The decoder's picture controls. A property the device lacks answers
// HRESULT_FROM_WIN32(ERROR_NOT_FOUND) (E_PROP_ID_UNSUPPORTED); a value outside the range
// or off the step E_INVALIDARG.
struct IAMVideoProcAmp : IUnknown {
    COM_INTERFACE(IAMVideoProcAmp, IUnknown, "41054159-D221-42F7-83A7-F8049618188F");
    virtual HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* steppingDelta, LONG* defaultValue,
                             LONG* capsFlags) = 0;
    virtual HRESULT Set(LONG property, LONG value, LONG flags) = 0;
    virtual HRESULT Get(LONG property, LONG* value, LONG* flags) = 0;
};

// ---- Stream formats ----------------------------------------------------------------------

// What a video output can do, per capability: the sizes (a range with a step), frame
// intervals and bit rates it takes for the capability's media type. 128 bytes.
struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;  // the format type (FORMAT_VideoInfo, ...)
    ULONG VideoStandard = 0;  // AnalogVideoStandard bits it works with
    SIZE InputSize{};
    SIZE MinCroppingSize{};
    SIZE MaxCroppingSize{};
    int CropGranularityX = 0;
    int CropGranularityY = 0;
    int CropAlignX = 0;
    int CropAlignY = 0;
    SIZE MinOutputSize{};
    SIZE MaxOutputSize{};
    int OutputGranularityX = 0;
    int OutputGranularityY = 0;
    int StretchTapsX = 0;
    int StretchTapsY = 0;
    int ShrinkTapsX = 0;
    int ShrinkTapsY = 0;
    LONGLONG MinFrameInterval = 0;  // 100 ns units
    LONGLONG MaxFrameInterval = 0;
    LONG MinBitsPerSecond = 0;
    LONG MaxBitsPerSecond = 0;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// The same for an audio output. 52 bytes.
struct AUDIO_STREAM_CONFIG_CAPS {
    GUID guid;  // MEDIATYPE_Audio
    ULONG MinimumChannels = 0;
    ULONG MaximumChannels = 0;
    ULONG ChannelsGranularity = 0;
    ULONG MinimumBitsPerSample = 0;
    ULONG MaximumBitsPerSample = 0;
    ULONG BitsPerSampleGranularity = 0;
    ULONG MinimumSampleFrequency = 0;
    ULONG MaximumSampleFrequency = 0;
    ULONG SampleFrequencyGranularity = 0;
};
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52);

// The format an output pin delivers, chosen from its capabilities. Set before the pin
// connects, or while it is connected and stopped (the connection is then made again
// with the new type).
struct IAMStreamConfig : IUnknown {
    COM_INTERFACE(IAMStreamConfig, IUnknown, "9833C26D-E87B-4A5F-A66B-821248F17FFD");
    // VFW_E_INVALIDMEDIATYPE for a type no capability allows; VFW_E_NOT_STOPPED while
    // the filter runs.
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
    // The type set, or the connection's, or the first capability's.
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
    // `size`: the bytes of one capability record (sizeof VIDEO_STREAM_CONFIG_CAPS or
    // AUDIO_STREAM_CONFIG_CAPS).
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    // The capability's media type and its record (`caps` holds `size` bytes). S_FALSE
    // past the last capability.
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

// ---- Audio inputs -----------------------------------------------------------------------

// A line of a sound card's input mixer (the input pins of its capture filter).
struct IAMAudioInputMixer : IUnknown {
    COM_INTERFACE(IAMAudioInputMixer, IUnknown, "49854078-5D58-48F6-905D-260BE10FEACB");
    // Whether the line is recorded (mixed into the capture output).
    virtual HRESULT put_Enable(BOOL enable) = 0;
    virtual HRESULT get_Enable(BOOL* enable) = 0;
};

// ---- VBI ---------------------------------------------------------------------------------

// FORMAT_VBI: raw VBI lines, one 8-bit luma sample per byte, field 1's lines then field 2's
// in each sample. Line times count from the leading edge of horizontal sync.
struct KS_VBIINFOHEADER {
    ULONG StartLine = 0;  // first line of each field (counted in the field)
    ULONG EndLine = 0;    // last line of each field
    ULONG SamplingFrequency = 0;  // samples per second
    ULONG MinLineStartTime = 0;   // in units of 10 ns (hundredths of a microsecond)
    ULONG MaxLineStartTime = 0;
    ULONG ActualLineStartTime = 0;
    ULONG ActualLineEndTime = 0;
    ULONG VideoStandard = 0;  // AnalogVideoStandard bit
    ULONG SamplesPerLine = 0;
    ULONG StrideInBytes = 0;  // bytes from one line to the next
    ULONG BufferSize = 0;     // bytes of one sample (both fields)
};
static_assert(sizeof(KS_VBIINFOHEADER) == 44);

// ---- The capture graph builder ------------------------------------------------------------

// Builds capture graphs on a filter graph given with SetFiltergraph.
//
// Finding a source's output pin (RenderStream, FindInterface): a source is a pin or a
// filter. For a filter, the category (PIN_CATEGORY_CAPTURE, PIN_CATEGORY_PREVIEW,
// PIN_CATEGORY_VBI, ... asked through the pins' IKsPropertySet; no category: any) and
// the major type (null: any) choose its first unconnected output pin that fits. A
// filter asked for a preview pin that has only a capture pin gets a Smart Tee on that
// pin, whose preview output serves; a later capture request then takes the tee's
// capture output.
//
// Whenever a capture filter is the source, the crossbar, TV tuner and TV audio filters of
// its device that feed its inputs (found through the pins' mediums in the device
// categories, or already in the graph) join the graph and are connected first, under
// their friendly names.
struct ICaptureGraphBuilder2 : IUnknown {
    COM_INTERFACE(ICaptureGraphBuilder2, IUnknown, "5C0F53F9-0EEE-4D65-B36C-539F122B6CD6");
    // The graph to build in (a reference is kept); E_UNEXPECTED when one is set already.
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    // The graph, making a new one when none was set (with a reference for the caller).
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    // Adds a multiplexer for `type` (MEDIASUBTYPE_Avi) and a File Writer on `fileName`,
    // connected; returns the multiplexer and the writer's IFileSinkFilter (either
    // pointer may be null), with references. E_INVALIDARG for another type.
    virtual HRESULT SetOutputFileName(const GUID* type, LPCOLESTR fileName, IBaseFilter** multiplexer,
                                      IFileSinkFilter** sink) = 0;
    // Looks for `iid` on `filter` and, by the category, further: LOOK_UPSTREAM_ONLY
    // upstream only (not the filter itself), LOOK_DOWNSTREAM_ONLY downstream only (not the
    // filter itself); a pin category: the filter, its pin of that category, then
    // downstream of that pin, then upstream; null: the filter, its pins, downstream,
    // upstream. Filters, then their pins, nearest first. E_NOINTERFACE when nothing offers it.
    virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                  void** object) = 0;
    // Connects `source` (a pin or a filter, see above) to `intermediate` (may be null) and
    // that to `sink`; a null sink renders the last output to the default renderers.
    // VFW_E_NOT_IN_GRAPH when a filter is not in the graph; E_FAIL when the source has
    // no such pin; the connection's failure otherwise.
    virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                                 IBaseFilter* sink) = 0;
};

// ---- Interface ids by name ------------------------------------------------------------------
inline constexpr const IID& IID_IKsPinMedium = IKsPinMedium::kIid;
inline constexpr const IID& IID_IAMCrossbar = IAMCrossbar::kIid;
inline constexpr const IID& IID_IAMAnalogVideoDecoder = IAMAnalogVideoDecoder::kIid;
inline constexpr const IID& IID_IAMVideoProcAmp = IAMVideoProcAmp::kIid;
inline constexpr const IID& IID_IAMStreamConfig = IAMStreamConfig::kIid;
inline constexpr const IID& IID_IAMAudioInputMixer = IAMAudioInputMixer::kIid;
inline constexpr const IID& IID_ICaptureGraphBuilder2 = ICaptureGraphBuilder2::kIid;

// Every class id, category, media type, subtype, format type, time format and pin
// category of the graph layer, in one place. Interface ids live with their interfaces.
//
// The device categories that hardware and drivers publish keep their fixed values; the
// rest are this platform's own.
#pragma once

#include "platform/com/Guid.h"
#include "platform/core/WinTypes.h"

// ---- Graph layer classes --------------------------------------------------------
inline constexpr CLSID CLSID_FilterGraph = MakeGuid("74E2408C-220F-4083-8BC8-473A8386199B");
// As inline constexpr variables these have one object each in the whole program, so code holding a
// reference to an id in one source file refers to the same object as code in another.
inline constexpr CLSID CLSID_FilterMapper2 = MakeGuid("7CB3A201-F013-4F85-9F7A-59D76EC30486");
inline constexpr CLSID CLSID_SystemDeviceEnum = MakeGuid("A74EB479-1928-4FF8-878C-62EC16AE2009");
inline constexpr CLSID CLSID_SystemClock = MakeGuid("F0EE46D9-774E-4401-B598-B30FDE3E63D2");
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = MakeGuid("2A7589B6-0FF9-498F-9A03-91C3C19B410E");

// ---- Standard filters -----------------------------------------------------------------
inline constexpr CLSID CLSID_MPEG2Demultiplexer = MakeGuid("F97B7D99-BB28-429D-99C3-6A8CDBAF5AA3");
inline constexpr CLSID CLSID_InfTee = MakeGuid("31F0495F-EB7B-4117-95D5-655331A1ED66");
// A different id from CLSID_InfTee: code that treats both kinds of tee alike has to compare with
// both values.
inline constexpr CLSID CLSID_SmartTee = MakeGuid("92021856-7DB7-49CD-8748-DE2212EDEC85");
inline constexpr CLSID CLSID_FileWriter = MakeGuid("4F18A7B0-7699-466C-B990-2A87632FB2C0");
inline constexpr CLSID CLSID_AsyncReader = MakeGuid("039A5AF8-BFA2-433A-B608-E88CDE50F383");
inline constexpr CLSID CLSID_Colour = MakeGuid("BEBFE1A3-7583-434B-9017-C0B913310C5B");  // colour space converter
inline constexpr CLSID CLSID_VideoMixingRenderer = MakeGuid("62290B34-BB43-4F0A-8B40-F2D5DC05787F");
// Not interchangeable with CLSID_VideoMixingRenderer; a comparison with one does not match the
// other.
inline constexpr CLSID CLSID_VideoMixingRenderer9 = MakeGuid("6FDF9DEB-4597-4A61-BEBA-1E92D3AF18ED");
inline constexpr CLSID CLSID_DSoundRender = MakeGuid("04296320-824F-4C74-B4C4-EEEE965AFBF6");  // the default audio renderer
inline constexpr CLSID CLSID_AviDest = MakeGuid("597BDDAD-26FB-44EA-8823-F30B83364CDE");       // AVI multiplexer

// ---- Filter categories (software) --------------------------------------------------
inline constexpr CLSID CLSID_LegacyAmFilterCategory = MakeGuid("BB03D7A2-6C0C-4B64-9740-00B31D8FA134");
inline constexpr CLSID CLSID_AudioRendererCategory = MakeGuid("6C819EA3-65A0-4D91-9D3C-48316EBAC571");
inline constexpr CLSID CLSID_VideoCompressorCategory = MakeGuid("ADFA6B68-F7C1-480F-9F61-5C2DB18FB0E8");
inline constexpr CLSID CLSID_AudioCompressorCategory = MakeGuid("65806BBE-F5BF-49CE-9EE9-1FA815D8569E");

// ---- Device categories ----------------------------------------------------------------
inline constexpr CLSID CLSID_VideoInputDeviceCategory = MakeGuid("860BB310-5D01-11D0-BD3B-00A0C911CE86");
// Some categories are declared as CLSID and others as GUID. In COM these are two names for one
// type, so both kinds can go to the same function.
inline constexpr CLSID CLSID_AudioInputDeviceCategory = MakeGuid("74A8E219-D9DE-494F-A1E0-02A6A2D0F80A");
inline constexpr GUID KSCATEGORY_BDA_RECEIVER_COMPONENT = MakeGuid("FD0A5AF4-B41D-11D2-9C95-00C04F7971E0");
inline constexpr GUID KSCATEGORY_BDA_NETWORK_TUNER = MakeGuid("71985F48-1CA1-11D3-9CC8-00C04F7971E0");
inline constexpr GUID KSCATEGORY_BDA_NETWORK_PROVIDER = MakeGuid("C386ACA5-FF93-48DF-B6BD-2897040211E6");
inline constexpr GUID KSCATEGORY_BDA_TRANSPORT_INFORMATION = MakeGuid("11174EB3-02F6-471B-ACCF-6BEA462A3F6F");
// The conditional-access filters that sit between the tuner and the receiver.
inline constexpr GUID KSCATEGORY_BDA_CA = MakeGuid("C4C4C4FC-0049-4E2B-98FB-9537F6CE516D");
inline constexpr GUID KSCATEGORY_IP_SINK = MakeGuid("B7B64373-E999-45F8-B3C6-1D4831D6BE40");
inline constexpr GUID KSCATEGORY_CAPTURE = MakeGuid("65E8773D-8F56-11D0-A3B9-00A0C9223196");
// This id and the next two differ only in the last digit of the first group (A799A800, A799A801,
// A799A802), so a comparison or a log line must use the whole first group to tell them apart.
inline constexpr GUID KSCATEGORY_TVTUNER = MakeGuid("A799A800-A46D-11D0-A18C-00A02401DCD4");
inline constexpr GUID KSCATEGORY_CROSSBAR = MakeGuid("A799A801-A46D-11D0-A18C-00A02401DCD4");
inline constexpr GUID KSCATEGORY_TVAUDIO = MakeGuid("A799A802-A46D-11D0-A18C-00A02401DCD4");
inline constexpr GUID KSCATEGORY_VBICODEC = MakeGuid("656377BB-E266-45B0-AB98-C77DA47E4085");
// The graph layer's names for the same kernel-streaming categories.
inline constexpr GUID AM_KSCATEGORY_CAPTURE = KSCATEGORY_CAPTURE;
// These are copies of the constants above, not separate categories: each compares equal to its
// KSCATEGORY counterpart. Searching under both names would go through the same category twice, and
// a change to the original value carries over by itself.
inline constexpr GUID AM_KSCATEGORY_TVTUNER = KSCATEGORY_TVTUNER;
inline constexpr GUID AM_KSCATEGORY_CROSSBAR = KSCATEGORY_CROSSBAR;
inline constexpr GUID AM_KSCATEGORY_TVAUDIO = KSCATEGORY_TVAUDIO;
inline constexpr GUID AM_KSCATEGORY_VBICODEC = KSCATEGORY_VBICODEC;

// ---- Major types ------------------------------------------------------------------------
inline constexpr GUID MEDIATYPE_Video = MakeGuid("CC595FA6-BC24-422A-A793-2B0789076911");
inline constexpr GUID MEDIATYPE_Audio = MakeGuid("B697C739-34E0-4C52-9163-7683CCB658DB");
// In DirectShow this major type stands for a plain byte stream, and the subtype says how the bytes
// are laid out, for example MEDIASUBTYPE_Avi or MEDIASUBTYPE_WAVE.
inline constexpr GUID MEDIATYPE_Stream = MakeGuid("E522084C-06EF-4335-805E-5211BAA57581");
inline constexpr GUID MEDIATYPE_Interleaved = MakeGuid("981ED574-FAC5-486C-B2D4-5B73A06BD0AC");
inline constexpr GUID MEDIATYPE_Text = MakeGuid("6A7978C2-39CE-453E-8A2D-4D10B9091B6B");
inline constexpr GUID MEDIATYPE_VBI = MakeGuid("523B43E8-39C6-485B-B938-182DFAECF31A");
inline constexpr GUID MEDIATYPE_AnalogVideo = MakeGuid("DFCAA28C-A3C8-425C-A19B-A24C126B2A6E");
inline constexpr GUID MEDIATYPE_AnalogAudio = MakeGuid("5BC92FAD-258C-4068-A900-76050BA32C52");
inline constexpr GUID MEDIATYPE_MPEG2_PES = MakeGuid("31ACA479-D23F-4D9A-8759-DB6D6E153162");
inline constexpr GUID MEDIATYPE_MPEG2_SECTIONS = MakeGuid("EE2D86BF-D999-4159-B28F-D6FFD65AD151");
// Equal to GUID_NULL, and therefore also to MEDIASUBTYPE_NULL and TIME_FORMAT_NONE; the names only
// show which field is meant.
inline constexpr GUID MEDIATYPE_NULL = GUID_NULL;

// ---- Subtypes ----------------------------------------------------------------------------
// Subtypes named by a four-character code or a wave format tag share one pattern: the
// code in the first word of a fixed base identifier.
constexpr GUID FourccSubtype(DWORD fourcc)
{
    // Starts from the complete base so that everything after the first group is already in place.
    GUID g = MakeGuid("00000000-0000-0010-8000-00AA00389B71");
    // Only the first group changes: code 0x0055 gives 00000055-0000-0010-8000-00AA00389B71. The
    // code can be read back from Data1, but only once the other fields are known to match the
    // base, as the ids made from their own strings do not follow this pattern.
    g.Data1 = fourcc;
    return g;
}
// Packs four characters with the first in the lowest byte, so on a little-endian machine the code
// reads in order in memory. 'Y','U','Y','2' are 0x59, 0x55, 0x59, 0x32 and give 0x32595559.
constexpr DWORD MakeFourcc(char a, char b, char c, char d)
{
    // The BYTE cast stops a negative char from spreading its sign into the higher bytes, and the
    // DWORD cast makes the shift by 24 unsigned, so a top byte of 0x80 or more does not reach the
    // sign bit of an int.
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// Has a value of its own and does not equal MEDIASUBTYPE_NULL below, so a test for one misses the
// other.
inline constexpr GUID MEDIASUBTYPE_None = MakeGuid("BCB88529-D1F2-4A56-81F0-C2C5C26E55B8");
inline constexpr GUID MEDIASUBTYPE_NULL = GUID_NULL;
// Uncompressed video.
inline constexpr GUID MEDIASUBTYPE_RGB555 = MakeGuid("8E5152B6-8B69-4B7A-A867-8376B1654A8A");
// Takes 16 bits a pixel like RGB555, but green has 6 bits instead of 5. The buffer sizes are
// equal, so only the subtype tells which masks to use.
inline constexpr GUID MEDIASUBTYPE_RGB565 = MakeGuid("04F6D9EC-1B58-4CBD-A2C3-8AFC6E69FC6D");
inline constexpr GUID MEDIASUBTYPE_RGB24 = MakeGuid("BC0E8101-6CFD-4511-82F5-281E7A8DC393");
inline constexpr GUID MEDIASUBTYPE_RGB32 = MakeGuid("83D44277-C2C2-497B-B74E-D27390C33733");
// Has the same 4 bytes a pixel as RGB32, with the fourth byte holding alpha, which RGB32 leaves
// without meaning.
inline constexpr GUID MEDIASUBTYPE_ARGB32 = MakeGuid("993FBE4E-5895-46D5-B5A2-46CA15806972");
// Packed 4:2:2 with the bytes in the order U, Y, V, Y; YUY2 holds the same data as Y, U, Y, V.
// Both take 2 bytes a pixel, so a mix-up shows as wrong colours and not as a wrong size.
inline constexpr GUID MEDIASUBTYPE_UYVY = FourccSubtype(MakeFourcc('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourccSubtype(MakeFourcc('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_Y41P = FourccSubtype(MakeFourcc('Y', '4', '1', 'P'));
// Planar 4:2:0 with the V plane before the U plane; I420 below has U first. Both take 12 bits a
// pixel: 720 x 576 needs 414720 + 2 x 103680 = 622080 bytes when the rows have no padding.
inline constexpr GUID MEDIASUBTYPE_YV12 = FourccSubtype(MakeFourcc('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_YVU9 = FourccSubtype(MakeFourcc('Y', 'V', 'U', '9'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourccSubtype(MakeFourcc('I', '4', '2', '0'));
// Compressed video.
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = MakeGuid("48998014-8E2E-4D23-A9B3-41A720FF83AD");
inline constexpr GUID MEDIASUBTYPE_MPEG1Payload = MakeGuid("FA697268-197F-422E-A6CC-43238A422D08");
inline constexpr GUID MEDIASUBTYPE_MPEG1Video = MakeGuid("75C2E8FD-6523-4150-9BEE-4ABF1D566BA9");
inline constexpr GUID MEDIASUBTYPE_DX50 = FourccSubtype(MakeFourcc('D', 'X', '5', '0'));
inline constexpr GUID MEDIASUBTYPE_MP4S = FourccSubtype(MakeFourcc('M', 'P', '4', 'S'));
// The case of the letters counts: 'divx' packs to 0x78766964, while 'DIVX' would give 0x58564944
// and so another subtype.
inline constexpr GUID MEDIASUBTYPE_divx = FourccSubtype(MakeFourcc('d', 'i', 'v', 'x'));
// Audio.
inline constexpr GUID MEDIASUBTYPE_PCM = FourccSubtype(0x0001);          // wave format tag 1
// Built from the wave format tag, so for these ids FourccSubtype applied to the tag of an audio
// format gives the matching subtype.
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = FourccSubtype(0x0050);
inline constexpr GUID MEDIASUBTYPE_MP3 = FourccSubtype(0x0055);
inline constexpr GUID MEDIASUBTYPE_MPEG1Packet = MakeGuid("9E9E2FB9-A607-4657-B3F1-D831CA918CCB");
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = MakeGuid("A8B2075B-CEE5-434E-AFD4-40529369245C");
// Like MEDIASUBTYPE_MPEG2_AUDIO, this has its own identifier and cannot be reached by passing a
// format tag to FourccSubtype; it has to be compared by name.
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = MakeGuid("648E41B2-48DA-4A90-8920-E6F5B2A670DF");
// Streams and containers.
inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = MakeGuid("C4598505-47A2-4A9F-9417-FD92A3D0338D");
inline constexpr GUID MEDIASUBTYPE_MPEG2_PROGRAM = MakeGuid("DD46F0DA-8865-413B-A021-B4C1B1C657A0");
inline constexpr GUID MEDIASUBTYPE_MPEG1System = MakeGuid("5C133E68-6657-4D0E-8126-3B54E3F290FB");
inline constexpr GUID MEDIASUBTYPE_Avi = MakeGuid("38F8C59C-0605-4CC5-BF5A-4A66088F9808");
inline constexpr GUID MEDIASUBTYPE_WAVE = MakeGuid("8216569F-13C0-436C-AABF-0DF97F0E6CDC");
// Sections, teletext and VBI.
inline constexpr GUID MEDIASUBTYPE_DVB_SI = MakeGuid("582BF49F-4356-472B-A742-ACD4F032DA38");
inline constexpr GUID MEDIASUBTYPE_MPEG2DATA = MakeGuid("FF3FC6CF-E734-4F5D-B3F6-3E8A063B1F5E");
inline constexpr GUID MEDIASUBTYPE_TELETEXT = MakeGuid("E40B3B47-ECB4-4729-A6A7-62582DAB35DF");
inline constexpr GUID MEDIASUBTYPE_VPVBI = MakeGuid("EB8B7020-DCE6-413E-9CB3-835F0C2026BB");
inline constexpr GUID MEDIASUBTYPE_RAW_VBI = MakeGuid("E19AF14D-1426-42E6-A11A-945DBBDA2538");
inline constexpr GUID MEDIASUBTYPE_Line21_BytePair = MakeGuid("E265CA2D-1F4F-4A7C-965E-A93ED1C70885");

// ---- Format types -------------------------------------------------------------------------
inline constexpr GUID FORMAT_None = MakeGuid("4379A33E-BF46-486A-8F5A-030643AB1570");
// In DirectShow the format type tells which structure the format block of a media type holds.
// Check it, and the block's length, before casting the block.
inline constexpr GUID FORMAT_VideoInfo = MakeGuid("751FE300-3C07-4050-82A3-AE904F3A93E6");
// VIDEOINFOHEADER2 puts interlace and aspect ratio fields before the bitmap header, which
// therefore starts at byte 72 instead of 48. Reading one structure as the other gives a wrong
// width and height.
inline constexpr GUID FORMAT_VideoInfo2 = MakeGuid("405854DE-662E-4021-ABE8-4386C4F8DDDD");
// The WAVEFORMATEX may be followed by cbSize more bytes, so the block can be longer than the
// structure.
inline constexpr GUID FORMAT_WaveFormatEx = MakeGuid("51FE9582-9210-4BB1-8DE6-75CDD6C41F57");
inline constexpr GUID FORMAT_MPEGVideo = MakeGuid("9EA9C6B9-7F6C-4CB4-A9FA-1CBB2E4FFBBD");
// MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, while the MPEG1VIDEOINFO of FORMAT_MPEGVideo
// begins with a VIDEOINFOHEADER, so the bitmap header offsets differ here as well.
inline constexpr GUID FORMAT_MPEG2Video = MakeGuid("E3B2A248-7256-4C97-BF7C-60F448583967");
inline constexpr GUID FORMAT_MPEGStreams = MakeGuid("5A362FFC-058F-4262-AF56-CF33CE9FC721");
inline constexpr GUID FORMAT_VBI = MakeGuid("774488F9-C3CF-42BD-B704-B956E3639CEC");
inline constexpr GUID FORMAT_AnalogVideo = MakeGuid("5F0CDFAF-0F83-4C41-8284-7BF43F71AD6F");

// ---- Time formats of IMediaSeeking ---------------------------------------------------
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
// Positions in this format count units of 100 nanoseconds: one second is 10000000, and a frame at
// 25 frames a second lasts 400000.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = MakeGuid("57EF6F7F-4305-4A4D-A3BB-73AEE1D812FE");
// Positions in this and the following formats count items and not time, so a value must be
// converted before it is compared with a media time.
inline constexpr GUID TIME_FORMAT_FRAME = MakeGuid("783F041A-0A15-4FD9-9528-2F7479C63ADE");
inline constexpr GUID TIME_FORMAT_BYTE = MakeGuid("C4F9C6CD-F350-4BC3-9FC9-0B39971F1117");
inline constexpr GUID TIME_FORMAT_SAMPLE = MakeGuid("F4A65547-CFDA-424A-B0A3-2CAEC9CF9DFB");
inline constexpr GUID TIME_FORMAT_FIELD = MakeGuid("2E21A480-2363-40C7-A1FA-6399A28C79F9");

// ---- Pin categories and their property set -----------------------------------------
inline constexpr GUID AMPROPSETID_Pin = MakeGuid("ECD71C2D-257B-4926-8424-125DA40DCEFD");
// Capture and preview have separate ids, so a search for one category does not match a pin that
// reports the other.
inline constexpr GUID PIN_CATEGORY_CAPTURE = MakeGuid("EF4C3EF4-C842-4BE7-A2BC-6A58C237B2CD");
inline constexpr GUID PIN_CATEGORY_PREVIEW = MakeGuid("F7B301B5-1F57-4D36-AD69-3C0C1F8F5136");
inline constexpr GUID PIN_CATEGORY_ANALOGVIDEOIN = MakeGuid("8E5D4044-D66A-48F2-B1FA-B5E5B1570BCB");
inline constexpr GUID PIN_CATEGORY_VBI = MakeGuid("00572F12-1E9A-4753-8C9F-BA0D9625C8AC");
inline constexpr GUID PIN_CATEGORY_CC = MakeGuid("0DB92F1D-2F8A-4B39-A8C9-C1FB99870B09");
inline constexpr GUID PIN_CATEGORY_TELETEXT = MakeGuid("15302CBB-AA19-490E-BEE6-064FD02DA810");
inline constexpr GUID PIN_CATEGORY_TIMECODE = MakeGuid("C9082CD1-0956-4558-B4C9-9FC2A3B380F9");
// This and the next id are not pin categories: in DirectShow they are passed where the graph
// builder's interface search expects a category, to limit the search to one direction.
inline constexpr GUID LOOK_UPSTREAM_ONLY = MakeGuid("537BB716-6513-4D57-9241-1D0526FBC6D9");
inline constexpr GUID LOOK_DOWNSTREAM_ONLY = MakeGuid("9DC68501-9E67-49C4-98C3-480BBFAA984C");

// Class ids and names of the outside components in libplatform_outside.so: the decoders,
// encoders, multiplexers and file writers of the two codec sets, the program-stream
// splitters and time-shift sources of playback, the media file and picture sources, the
// MPEG-4 compressors and decompressors, the deinterlacer and the PSI parser. Graphs find them by these ids through the COM
// registry (DllRegisterServer writes them).
#pragma once

#include "platform/com/Guid.h"

namespace platform::outside {

// One class of the library: its class id and the name the filter gives itself (graphs
// add filters under names of their own; the device enumerator lists this one).
struct OutsideClass {
    CLSID clsid;
    const char* name;
};

// ---- The "CyberLink" set (codec set 1) and the digital-TV graph ---------------------------
inline constexpr CLSID kClsidDtvVideoDecoder = MakeGuid("15E1D1C9-40E9-4D3B-8F39-A5B25E187EEF");
inline constexpr CLSID kClsidDtvAudioDecoder = MakeGuid("81A7C3CF-8911-41F5-A3B1-5AB6FAC13827");
inline constexpr CLSID kClsidPsiParser = MakeGuid("FCEE44DC-4AE3-45A2-8D96-7AA5B28EF2D5");
inline constexpr CLSID kClsidMultiplexer = MakeGuid("BC650178-0DE4-47DF-AF50-BBD9C7AEF5A9");
inline constexpr CLSID kClsidFileWriter = MakeGuid("3E8868CB-5FE8-402C-AA90-CB1AC6AE3240");
inline constexpr CLSID kClsidClVideoEncoder = MakeGuid("E01731A1-6AA9-4898-8B12-D7A2D138E16A");
inline constexpr CLSID kClsidClAudioEncoder = MakeGuid("5712AB80-2EE5-45B7-B7AD-D7BD5CFA595E");
inline constexpr CLSID kClsidClTimeShiftSource = MakeGuid("6FF56EA7-6FA8-4B01-BC50-628FFDA7AFB0");
inline constexpr CLSID kClsidClMpeg2Splitter = MakeGuid("EA0FEB5F-856B-40E2-B6BE-7BE24D35CAB2");

// The names the filters give themselves (the graph adds them under its own names).
inline constexpr const char* kNameDtvVideoDecoder = "CyberLink DTV Video Decoder";
inline constexpr const char* kNameDtvAudioDecoder = "CyberLink DTV Audio Decoder";
inline constexpr const char* kNamePsiParser = "NX_PSIPaser";
inline constexpr const char* kNameMultiplexer = "CyberLink Multiplex";
inline constexpr const char* kNameFileWriter = "File Writer";

inline constexpr OutsideClass kDtvVideoDecoder{kClsidDtvVideoDecoder, kNameDtvVideoDecoder};
inline constexpr OutsideClass kDtvAudioDecoder{kClsidDtvAudioDecoder, kNameDtvAudioDecoder};
inline constexpr OutsideClass kClMultiplexer{kClsidMultiplexer, kNameMultiplexer};
inline constexpr OutsideClass kClFileWriter{kClsidFileWriter, kNameFileWriter};
inline constexpr OutsideClass kClVideoEncoder{kClsidClVideoEncoder, "CyberLink MPEG Video Encoder"};
inline constexpr OutsideClass kClAudioEncoder{kClsidClAudioEncoder, "CyberLink MPEG Audio Encoder"};
inline constexpr OutsideClass kClTimeShiftSource{kClsidClTimeShiftSource, "CyberLink TimeShift Source"};
inline constexpr OutsideClass kClMpeg2Splitter{kClsidClMpeg2Splitter, "CyberLink MPEG-2 Splitter"};

// ---- The HT set (codec set 0) -------------------------------------------------------------
inline constexpr OutsideClass kHtVideoEncoder{MakeGuid("3B8154D8-16ED-40CF-96E3-F19747BEE88A"), "HT MPEG Video Encoder"};
inline constexpr OutsideClass kHtAudioEncoder{MakeGuid("853A73B2-D030-42CA-90AC-0E8F708BE139"), "HT MPEG1 Audio Encoder"};
inline constexpr OutsideClass kHtMultiplexer{MakeGuid("5A1D643A-E620-4ED8-B33F-45E52B89EF72"), "HT MPEG Multiplexer"};
inline constexpr OutsideClass kHtFileWriter{MakeGuid("A1B8DD0B-1691-4426-B601-7B856636D0F2"), "HT File Writer"};
inline constexpr OutsideClass kHtVideoDecoder{MakeGuid("202822C5-2C23-4530-9A80-B64513158173"), "HT Video Decoder"};
inline constexpr OutsideClass kHtAudioDecoder{MakeGuid("4A844AFA-33B8-4133-A3C9-4324B4B49B15"), "HT Audio Decoder"};
inline constexpr OutsideClass kHtTimeShiftSource{MakeGuid("527E1AD6-58AE-4382-AFAA-230EAAE87A46"), "HT TimeShift Source"};
inline constexpr OutsideClass kHtMpeg2Splitter{MakeGuid("F6B4FD69-2C89-4B23-BDE6-73E3726E543B"), "HT MPEG-2 Splitter"};

// ---- Playback of recordings found by intelligent connect ---------------------------------
inline constexpr OutsideClass kMpeg1Splitter{MakeGuid("5E1C3A70-8B2D-4F6A-9C41-7D0E2B95A3C8"), "MPEG-1 Stream Splitter"};

// ---- Media files and pictures RenderFile finds by their extension ---------------------------
inline constexpr OutsideClass kMediaFileSource{MakeGuid("FB6768B5-9310-4554-9BC5-8AA3CB195993"), "Media File Source"};
inline constexpr OutsideClass kStillPictureSource{MakeGuid("7BD8AD04-954C-4498-88A8-4091E8D7BCCA"), "Still Picture Source"};

// ---- MPEG-4 video: the decompressors of the USB box's preview, and the compressors ---------
// The first two decompressors take both "DIVX" and "MP4S"; the third takes MPEG-4 only.
inline constexpr OutsideClass kDivxDecompressor{MakeGuid("04FE9017-F873-410E-871E-AB91661A4EF7"), "Divx Decompressor"};
inline constexpr OutsideClass kDivxFourccDecompressor{MakeGuid("78766964-0000-0010-8000-00AA00389B71"), "divx Video Decompressor"};
inline constexpr OutsideClass kMpeg4Decompressor{MakeGuid("82CCD3E0-F71A-11D0-9FE5-00609778EA66"), "MPEG4 Decompressor"};
// In the video compressor category under the names the capture server and the analog
// capture wrapper use for them.
inline constexpr OutsideClass kDivxCompressor{MakeGuid("9B6E2D14-3C7A-4E85-A1F0-52D8C7B4E603"), "DIVX"};
inline constexpr OutsideClass kMp4sCompressor{MakeGuid("C3A85F27-6D19-4B2E-8E74-1F09B6D2A5C1"), "MP4S"};

// ---- The audio compressors of FM recording, in the audio compressor category ---------------
inline constexpr OutsideClass kPcmCompressor{MakeGuid("6E0B3C71-9A24-4D58-B1F3-2C7E84A05D19"), "PCM"};
inline constexpr OutsideClass kAdpcmCompressor{MakeGuid("A4D2F613-58C0-4B7E-9E21-7F3B60C18A42"), "Microsoft ADPCM"};
inline constexpr OutsideClass kMp3Compressor{MakeGuid("3F9C1E58-B742-4A06-8D5F-91E2C47B6A03"), "MPEG Layer-3"};

// ---- The deinterlacer of the analog preview ------------------------------------------------
inline constexpr OutsideClass kDeinterlacer{MakeGuid("991A8A9F-A250-40E6-B3AC-5B40D9DA49A4"), "YUY2 Deinterlacer"};

}  // namespace platform::outside

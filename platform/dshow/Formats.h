// Format blocks carried by media types: video descriptions (around the bitmap header of
// platform/core/Bitmap.h), MPEG-2 video with its sequence header, and wave formats. Layouts
// are fixed (little-endian, the sizes asserted below) because format blocks travel between
// filters from different libraries and are written into files (AVI and WAV headers, BMP
// snapshots).
#pragma once

#include "platform/core/Bitmap.h"
#include "platform/core/WinTypes.h"

#include <cstddef>

// ---- Video -----------------------------------------------------------------------------

// FORMAT_VideoInfo.
struct VIDEOINFOHEADER {
    RECT rcSource;  // the part of the picture to use; empty means all of it
    RECT rcTarget;  // where in the buffer the picture goes; empty means all of it
    DWORD dwBitRate = 0;
    DWORD dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;  // 100 ns units
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

constexpr int kVideoInfoPaletteEntries = 256;

// A VIDEOINFOHEADER followed by room for a palette or three colour masks.
struct VIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate = 0;
    DWORD dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[kVideoInfoPaletteEntries];
        DWORD dwBitMasks[3];
    };
    VIDEOINFO() : bmiColors{} {}
};
static_assert(sizeof(VIDEOINFO) == 88 + 4 * kVideoInfoPaletteEntries);

// FORMAT_VideoInfo2: adds interlace flags and the picture aspect ratio.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate = 0;
    DWORD dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;
    DWORD dwInterlaceFlags = 0;
    DWORD dwCopyProtectFlags = 0;
    DWORD dwPictAspectRatioX = 0;
    DWORD dwPictAspectRatioY = 0;
    DWORD dwControlFlags = 0;
    DWORD dwReserved2 = 0;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

constexpr DWORD AMINTERLACE_IsInterlaced = 0x1;
constexpr DWORD AMINTERLACE_1FieldPerSample = 0x2;
constexpr DWORD AMINTERLACE_Field1First = 0x4;

// FORMAT_MPEG2Video: the video header, then the sequence header bytes (cbSequenceHeader
// of them, starting at dwSequenceHeader and running past the end of the struct).
struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    DWORD dwStartTimeCode = 0;
    DWORD cbSequenceHeader = 0;
    DWORD dwProfile = 0;
    DWORD dwLevel = 0;
    DWORD dwFlags = 0;
    DWORD dwSequenceHeader[1] = {};
};
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132);

// The bytes a MPEG2VIDEOINFO with `sequenceHeaderBytes` of sequence header occupies.
constexpr std::size_t Mpeg2VideoInfoSize(std::size_t sequenceHeaderBytes)
{
    return offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequenceHeaderBytes;
}

// FORMAT_MPEGVideo: MPEG-1 video.
struct MPEG1VIDEOINFO {
    VIDEOINFOHEADER hdr;
    DWORD dwStartTimeCode = 0;
    DWORD cbSequenceHeader = 0;
    BYTE bSequenceHeader[1] = {};
};
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96);

constexpr DWORD AM_MPEG2Profile_Simple = 1;
constexpr DWORD AM_MPEG2Profile_Main = 2;
constexpr DWORD AM_MPEG2Level_Low = 1;
constexpr DWORD AM_MPEG2Level_Main = 2;
constexpr DWORD AM_MPEG2Level_High1440 = 3;
constexpr DWORD AM_MPEG2Level_High = 4;

// The bytes of one picture of `header`'s size and depth, rows padded to 4 bytes.
constexpr DWORD DibImageSize(const BITMAPINFOHEADER& header)
{
    const LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const DWORD rowBytes = ((DWORD(header.biWidth) * header.biBitCount + 31) / 32) * 4;
    return rowBytes * DWORD(height);
}

// ---- Audio ------------------------------------------------------------------------------

#pragma pack(push, 1)
// FORMAT_WaveFormatEx: 18 bytes, then cbSize extra bytes of the format.
struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// FORMAT_WaveFormatEx of MPEG-1 audio (WAVE_FORMAT_MPEG): the wave format with
// cbSize = 22 and the header fields of the stream.
#pragma pack(push, 1)
struct MPEG1WAVEFORMAT {
    WAVEFORMATEX wfx;
    WORD fwHeadLayer = 0;     // ACM_MPEG_LAYER1/2/3
    DWORD dwHeadBitrate = 0;  // bits per second
    WORD fwHeadMode = 0;      // ACM_MPEG_STEREO ... ACM_MPEG_SINGLECHANNEL
    WORD fwHeadModeExt = 0;
    WORD wHeadEmphasis = 0;   // 1 none
    WORD fwHeadFlags = 0;
    DWORD dwPTSLow = 0;
    DWORD dwPTSHigh = 0;
};
#pragma pack(pop)
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);

constexpr WORD ACM_MPEG_LAYER1 = 0x0001;
constexpr WORD ACM_MPEG_LAYER2 = 0x0002;
constexpr WORD ACM_MPEG_LAYER3 = 0x0004;
constexpr WORD ACM_MPEG_STEREO = 0x0001;
constexpr WORD ACM_MPEG_JOINTSTEREO = 0x0002;
constexpr WORD ACM_MPEG_DUALCHANNEL = 0x0004;
constexpr WORD ACM_MPEG_SINGLECHANNEL = 0x0008;
constexpr WORD ACM_MPEG_ID_MPEG1 = 0x0010;

constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
constexpr WORD WAVE_FORMAT_DOLBY_AC3_SPDIF = 0x0092;
constexpr WORD WAVE_FORMAT_DOLBY_AC3 = 0x2000;

// The private interfaces of the MPEG encoders, in their slot order (IUnknown's three
// methods are slots 0 to 2). Slots marked Reserved answer E_NOTIMPL and change nothing.
//
// Settings are taken while the encoder is stopped; a value that changes the encoder's
// output format is applied to the output connection at once (the output pin reconnects
// through the graph), and a call while the encoder streams is refused with
// VFW_E_NOT_STOPPED. A value outside the encoder's range is refused with E_INVALIDARG
// and leaves the setting as it was.
#pragma once

#include "platform/com/Com.h"

// Declares a slot that the encoders keep free: it answers E_NOTIMPL.
#define PRAVIX_RESERVED_SLOT(n) virtual HRESULT Reserved##n() = 0

// ---- "HT MPEG1 Audio Encoder" ------------------------------------------------------------
// MPEG-1 Layer II (MPEG-2 Layer II at 16, 22.05 and 24 kHz). Defaults: 224000 bit/s,
// 48000 Hz, 2 channels.
struct IHtAudioEncoder : IUnknown {
    COM_INTERFACE(IHtAudioEncoder, IUnknown, "2C8C80B8-F0F9-4EDA-910C-F97FE09632B2");
    PRAVIX_RESERVED_SLOT(3);
    // Bits per second: a Layer II bit rate (32000 ... 384000) allowed for the channels.
    virtual HRESULT PutBitrate(int bitsPerSecond) = 0;  // 4
    virtual HRESULT GetBitrate(int* bitsPerSecond) = 0;  // 5
    // 16000, 22050, 24000, 32000, 44100 or 48000; the input is resampled to it.
    virtual HRESULT PutSampleRate(int samplesPerSecond) = 0;  // 6
    virtual HRESULT GetSampleRate(int* samplesPerSecond) = 0;  // 7
    // 1 or 2; the input is mixed to it.
    virtual HRESULT PutChannels(int channels) = 0;  // 8
    virtual HRESULT GetChannels(int* channels) = 0;  // 9
};

// ---- "CyberLink MPEG Audio Encoder" ---------------------------------------------------------
// The settings record of IClAudioEncoder: eight 32-bit fields.
struct ClAudioSettings {
    std::int32_t version = 0;      // 0: the caller sets 2, the layout of this record
    std::int32_t layer = 0;        // 1: 2 (Layer II), the only layer written
    std::int32_t channels = 0;     // 2: 1 or 2
    std::int32_t rateCode = 0;     // 3: 0 = 32000 Hz, 1 = 48000 Hz, 2 = 44100 Hz
    std::int32_t reserved4 = 0;    // 4: 0
    std::int32_t reserved5 = 0;    // 5: 0
    std::int32_t bitrateMask = 0;  // 6: one bit of kClAudioBitrates
    std::int32_t modeFlags = 0;    // 7: 0 (no joint stereo, no emphasis); nothing else is written
};
static_assert(sizeof(ClAudioSettings) == 32);

inline constexpr std::int32_t kClAudioSettingsVersion = 2;
// The bit-rate masks of field 6 and their rates.
struct ClAudioBitrate {
    std::int32_t mask;
    int bitsPerSecond;
};
inline constexpr ClAudioBitrate kClAudioBitrates[] = {
    {0x2, 32000},    {0x4, 48000},    {0x8, 56000},    {0x10, 64000},   {0x20, 80000},   {0x40, 96000},   {0x80, 112000},
    {0x100, 128000}, {0x200, 160000}, {0x400, 192000}, {0x800, 224000}, {0x1000, 256000}, {0x4000, 320000}, {0x8000, 384000},
};

// Defaults: version 2, layer 2, 2 channels, 48000 Hz, 224000 bit/s.
struct IClAudioEncoder : IUnknown {
    COM_INTERFACE(IClAudioEncoder, IUnknown, "ADE9F361-DCAD-49B5-B362-D06AF278FE71");
    PRAVIX_RESERVED_SLOT(3);
    PRAVIX_RESERVED_SLOT(4);
    PRAVIX_RESERVED_SLOT(5);
    // Fills the record; its version field must say 2 (E_INVALIDARG otherwise).
    virtual HRESULT GetSettings(ClAudioSettings* settings) = 0;  // 6
    // Takes the whole record; E_INVALIDARG for a field outside its values.
    virtual HRESULT SetSettings(const ClAudioSettings* settings) = 0;  // 7
};

// ---- "CyberLink MPEG Video Encoder" ---------------------------------------------------------
// Defaults: MPEG-2, mode 2, 4000000 bit/s, the input's frame rate, GOP "IBBPBBPBBPBBPBB"
// (18 pictures above 25 frames per second), open GOPs, variable bit rate, no inversion,
// no deinterlacing.
struct IClVideoEncoder : IUnknown {
    COM_INTERFACE(IClVideoEncoder, IUnknown, "0290BB80-3AA9-11D3-9772-00A0C95CA3CA");
    // 1 MPEG-1, 2 MPEG-2.
    virtual HRESULT SetMpegType(int type) = 0;  // 3
    virtual HRESULT GetMpegType(int* type) = 0;  // 4
    PRAVIX_RESERVED_SLOT(5);
    PRAVIX_RESERVED_SLOT(6);
    PRAVIX_RESERVED_SLOT(7);
    // The group of pictures in display order, "I", "P" and "B" (an open GOP begins with
    // its leading B pictures, as "BBIBBP..."): its length is the GOP length, its longest
    // run of B the B pictures between references (at most 2). Needs one I.
    virtual HRESULT SetGopStructure(const char* gop) = 0;  // 8
    // Copies the structure with its terminating zero; E_OUTOFMEMORY when `bytes` is too small.
    virtual HRESULT GetGopStructure(char* gop, int bytes) = 0;  // 9
    // Bits per second, 100000 ... 50000000.
    virtual HRESULT SetBitRate(int bitsPerSecond) = 0;  // 10
    virtual HRESULT GetBitRate(int* bitsPerSecond) = 0;  // 11
    // 0 a constrained stream: MPEG-1 as a video CD (352 x 240 at 30 and 24 frames per
    // second, 352 x 288 otherwise, 1150000 bit/s constant), MPEG-2 within main profile at
    // main level (at most 720 x 576 and 15 Mbit/s); 2 unconstrained.
    virtual HRESULT SetMode(int mode) = 0;  // 12
    virtual HRESULT GetMode(int* mode) = 0;  // 13
    // Frames per second: one of the MPEG rates 23.976, 24, 25, 29.97, 30, 50, 59.94, 60
    // (within 0.01); 0 keeps the input's rate. Frames are repeated or dropped to keep it.
    virtual HRESULT SetFrameRate(double framesPerSecond) = 0;  // 14
    virtual HRESULT GetFrameRate(double* framesPerSecond) = 0;  // 15
    PRAVIX_RESERVED_SLOT(16);
    PRAVIX_RESERVED_SLOT(17);
    PRAVIX_RESERVED_SLOT(18);
    PRAVIX_RESERVED_SLOT(19);
    PRAVIX_RESERVED_SLOT(20);
    PRAVIX_RESERVED_SLOT(21);
    PRAVIX_RESERVED_SLOT(22);
    PRAVIX_RESERVED_SLOT(23);
    PRAVIX_RESERVED_SLOT(24);
    PRAVIX_RESERVED_SLOT(25);
    // Non-zero: the picture is turned upside down before it is encoded.
    virtual HRESULT SetInvert(int invert) = 0;  // 26
    virtual HRESULT GetInvert(int* invert) = 0;  // 27
    PRAVIX_RESERVED_SLOT(28);
    PRAVIX_RESERVED_SLOT(29);
    PRAVIX_RESERVED_SLOT(30);
    PRAVIX_RESERVED_SLOT(31);
    // Non-zero: the two fields are blended into one picture before it is encoded.
    virtual HRESULT SetDeinterlace(int deinterlace) = 0;  // 32
    virtual HRESULT GetDeinterlace(int* deinterlace) = 0;  // 33
};

struct IClVideoEncoder2 : IUnknown {
    COM_INTERFACE(IClVideoEncoder2, IUnknown, "DF890598-D2B3-48C2-AB4E-7033217D8EB4");
    PRAVIX_RESERVED_SLOT(3);
    PRAVIX_RESERVED_SLOT(4);
    PRAVIX_RESERVED_SLOT(5);
    PRAVIX_RESERVED_SLOT(6);
    PRAVIX_RESERVED_SLOT(7);
    PRAVIX_RESERVED_SLOT(8);
    PRAVIX_RESERVED_SLOT(9);
    PRAVIX_RESERVED_SLOT(10);
    PRAVIX_RESERVED_SLOT(11);
    PRAVIX_RESERVED_SLOT(12);
    PRAVIX_RESERVED_SLOT(13);
    PRAVIX_RESERVED_SLOT(14);
    PRAVIX_RESERVED_SLOT(15);
    PRAVIX_RESERVED_SLOT(16);
    PRAVIX_RESERVED_SLOT(17);
    PRAVIX_RESERVED_SLOT(18);
    PRAVIX_RESERVED_SLOT(19);
    PRAVIX_RESERVED_SLOT(20);
    PRAVIX_RESERVED_SLOT(21);
    PRAVIX_RESERVED_SLOT(22);
    PRAVIX_RESERVED_SLOT(23);
    PRAVIX_RESERVED_SLOT(24);
    PRAVIX_RESERVED_SLOT(25);
    PRAVIX_RESERVED_SLOT(26);
    PRAVIX_RESERVED_SLOT(27);
    PRAVIX_RESERVED_SLOT(28);
    PRAVIX_RESERVED_SLOT(29);
    PRAVIX_RESERVED_SLOT(30);
    PRAVIX_RESERVED_SLOT(31);
    PRAVIX_RESERVED_SLOT(32);
    PRAVIX_RESERVED_SLOT(33);
    PRAVIX_RESERVED_SLOT(34);
    PRAVIX_RESERVED_SLOT(35);
    PRAVIX_RESERVED_SLOT(36);
    PRAVIX_RESERVED_SLOT(37);
    PRAVIX_RESERVED_SLOT(38);
    PRAVIX_RESERVED_SLOT(39);
    PRAVIX_RESERVED_SLOT(40);
    PRAVIX_RESERVED_SLOT(41);
    PRAVIX_RESERVED_SLOT(42);
    PRAVIX_RESERVED_SLOT(43);
    // Non-zero: every group of pictures is closed (decodable without the one before),
    // so a player can start at any I picture.
    virtual HRESULT SetClosedGop(int closed) = 0;  // 44
    virtual HRESULT GetClosedGop(int* closed) = 0;  // 45
    // Non-zero: constant bit rate (the rate control keeps every second at the bit rate);
    // 0: variable bit rate around it.
    virtual HRESULT SetConstantBitRate(int constant) = 0;  // 46
    virtual HRESULT GetConstantBitRate(int* constant) = 0;  // 47
};

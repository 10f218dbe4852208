// TV sound on the direct-chip path: the capture chip's audio registers through a small
// register-field layer over CKSDeviceAccess, the TV-audio control of the tuner server
// (mono, stereo or a dual-sound channel, what the signal carries, the decoder restart, the
// sound standard byte), and the video decoder's lock bit with its per-country bits.
//
// Thread: the tuner server's, one call at a time.
#pragma once

#include "tuner/KSDeviceAccess.h"
#include "tuner/TunerTypes.h"

#include <memory>

// A bit field of a capture-chip register: register base + offset, bits shift to
// shift + width - 1.
class CRegisterField {
public:
    CRegisterField(DWORD base, DWORD offset, CKSDeviceAccess* device, BYTE shift, BYTE width);
    // The field's value; 0 when the register cannot be read.
    DWORD Read() const;
    // Reads the register and writes it back with the field replaced by `value`, the other bits
    // kept. When the read fails nothing is written (the other bits are not known). True when
    // the write went through.
    bool Write(DWORD value) const;
    DWORD Mask() const;
    DWORD Address() const { return base_ + offset_; }

private:
    DWORD base_;
    DWORD offset_;
    CKSDeviceAccess* device_;
    BYTE shift_;
    BYTE width_;
};

// A whole register.
class CChipRegister {
public:
    CChipRegister(DWORD base, DWORD offset, CKSDeviceAccess* device) : base_(base), offset_(offset), device_(device) {}
    bool Read(DWORD* value) const;
    bool Write(DWORD value) const;

private:
    DWORD base_;
    DWORD offset_;
    CKSDeviceAccess* device_;
};

// The audio register fields the tuner server uses.
class CAudioRegisterMap {
public:
    static constexpr int kRestartBits = 5;
    explicit CAudioRegisterMap(CKSDeviceAccess* device);

    CRegisterField soundModeSelect;     // 0x464 bits 0-4
    CRegisterField dualChannelSelect;   // 0x464 bits 5-7
    CRegisterField stereoCarried;       // 0x404 bit 5
    CRegisterField dualSoundCarried;    // 0x404 bit 6
    CRegisterField channelCCarried;     // 0x404 bit 12
    CRegisterField soundStandard;       // 0x454 bits 0-23 (the standard byte in bits 0-7)
    CRegisterField restart[kRestartBits];  // 0x474 bits 0 to 4
};

// What the tuner server asks of its TV-audio control, whichever way it is reached.
class CTvAudioControl {
public:
    virtual int SetAudioFormat(int format) = 0;
    virtual int GetAudioFormat() = 0;
    virtual int IsSupportAudioFormat(int format) = 0;
    virtual void RestartAudio() = 0;
    virtual int Init() = 0;
    virtual int SetStandard(int standard) = 0;
    virtual ~CTvAudioControl() = default;
};

class CChipTvAudio final : public CTvAudioControl {
public:
    explicit CChipTvAudio(CKSDeviceAccess* device);

    // Mono always; stereo, A/B and C only when the signal carries them (0 and nothing written
    // otherwise, and for any other value).
    int SetAudioFormat(int format) override;
    int GetAudioFormat() override { return m_nFormat; }
    int IsSupportAudioFormat(int format) override;
    // Writes the sound standard byte high then low in bit 7 (bits 8-23 kept), then clears the
    // five restart bits, bit 0 first.
    void RestartAudio() override;
    // Creates the register map; 1 the first time, 0 after.
    int Init() override;
    // Chooses the standard bytes (M/N, B, G/H, D/K: 0xCC/0x4C; I: 0xA0/0x20; L, L1: 0x90/0x10;
    // others keep the last) and writes them as RestartAudio's first step; the last write's result.
    int SetStandard(int standard) override;

private:
    bool WriteStandardBytes();

    CKSDeviceAccess* m_pDevice;
    std::unique_ptr<CAudioRegisterMap> m_pMap;
    int m_nFormat = FORMAT_MONO;
    bool m_bInitialised = false;
    BYTE m_byStrobedStandard = 0xFC;
    BYTE m_byPlainStandard = 0x7C;
};

class CVideoLockMonitor {
public:
    explicit CVideoLockMonitor(CKSDeviceAccess* device) : m_pDevice(device) {}
    // 1 the first time, 0 after.
    int Start();
    // 1 while the video decoder locks (bit 22 of register 0x11C clear); 0 otherwise and when
    // the register cannot be read.
    int IsLocked();
    // Code 1024: bit 2 of 0x114 cleared, and in 0x10C bits 20 and 22 cleared and 21 set; any
    // other code: bit 2 of 0x114 set.
    void SetupForStandardCode(int code);

private:
    CKSDeviceAccess* m_pDevice;
    bool m_bStarted = false;
};

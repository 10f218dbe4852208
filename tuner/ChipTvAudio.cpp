/*
 * Controls TV sound and reads the video lock state through bit fields that are read, changed and
 * written back. The sound fields live in a map that Init creates, so until then formats can't be
 * set and no standard is written. A format is checked against the status bits before its mode is
 * written. SetStandard stores a pair of bytes that RestartAudio sends again later. The lock
 * monitor shares only the field class, not the map.
 */
#include "tuner/ChipTvAudio.h"

namespace {

constexpr DWORD kAudioStatus = 0x404;
constexpr DWORD kSoundStandard = 0x454;
constexpr DWORD kSoundMode = 0x464;
constexpr DWORD kAudioRestart = 0x474;
constexpr DWORD kVideoStatus = 0x11C;
constexpr DWORD kVideoControl = 0x10C;
constexpr DWORD kVideoStandardControl = 0x114;
constexpr DWORD kVideoNoLockBit = 1u << 22;

constexpr DWORD kModeMono = 1;
constexpr DWORD kModeSelected = 0;
constexpr DWORD kModeChannelC = 2;
constexpr DWORD kChannelStereo = 0;
constexpr DWORD kChannelA = 2;
constexpr DWORD kChannelB = 3;
constexpr DWORD kStandardByteMask = 0xFF;
constexpr int kFullWidth = 32;

constexpr int kStandardCodeSpecial = 1024;

struct StandardBytes {
    int standard;
    BYTE strobed;
    BYTE plain;
};
constexpr StandardBytes kStandardBytes[] = {
    {TVSTD_MN, 0xCC, 0x4C}, {TVSTD_B, 0xCC, 0x4C}, {TVSTD_GH, 0xCC, 0x4C}, {TVSTD_DK, 0xCC, 0x4C},
    {TVSTD_I, 0xA0, 0x20},  {TVSTD_L, 0x90, 0x10}, {TVSTD_L1, 0x90, 0x10},
};

}  // namespace

CRegisterField::CRegisterField(DWORD base, DWORD offset, CKSDeviceAccess* device, BYTE shift, BYTE width)
    : base_(base), offset_(offset), device_(device), shift_(shift), width_(width)
{
}

DWORD CRegisterField::Mask() const
{
    // Width 5 gives 0x1F. A full 32-bit width needs its own case, since shifting a 32-bit value by
    // 32 is undefined.
    return width_ < kFullWidth ? (1u << width_) - 1 : 0xFFFFFFFFu;
}

DWORD CRegisterField::Read() const
{
    DWORD value = 0;
    if (!device_ || !device_->ReadRegister(Address(), &value))
        return 0;
    // A status of 0x20 read through shift 5, width 1 gives 1.
    return (value >> shift_) & Mask();
}

bool CRegisterField::Write(DWORD value) const
{
    DWORD old = 0;
    if (!device_ || !device_->ReadRegister(Address(), &old))
        return false;
    // Bits of `value` beyond the width are cut off, so they can't spill into neighbouring fields.
    // With shift 5 and width 3 the mask is 0xE0: writing 3 over an old 0x01 gives 0x61.
    const DWORD mask = Mask() << shift_;
    return device_->WriteRegister(Address(), ((value << shift_) & mask) | (old & ~mask)) != 0;
}

bool CChipRegister::Read(DWORD* value) const
{
    return device_ && value && device_->ReadRegister(base_ + offset_, value);
}

bool CChipRegister::Write(DWORD value) const
{
    return device_ && device_->WriteRegister(base_ + offset_, value);
}

CAudioRegisterMap::CAudioRegisterMap(CKSDeviceAccess* device)
    : soundModeSelect(kSoundMode, 0, device, 0, 5),
      dualChannelSelect(kSoundMode, 0, device, 5, 3),
      stereoCarried(kAudioStatus, 0, device, 5, 1),
      dualSoundCarried(kAudioStatus, 0, device, 6, 1),
      channelCCarried(kAudioStatus, 0, device, 12, 1),
      soundStandard(kSoundStandard, 0, device, 0, 24),
      restart{{kAudioRestart, 0, device, 0, 1},
              {kAudioRestart, 0, device, 1, 1},
              {kAudioRestart, 0, device, 2, 1},
              {kAudioRestart, 0, device, 3, 1},
              {kAudioRestart, 0, device, 4, 1}}
{
}

CChipTvAudio::CChipTvAudio(CKSDeviceAccess* device) : m_pDevice(device) {}

int CChipTvAudio::Init()
{
    if (m_bInitialised)
        return 0;
    // Building the map touches no register. The flag is set after it, so an allocation that throws
    // leaves Init free to run again.
    m_pMap = std::make_unique<CAudioRegisterMap>(m_pDevice);
    m_bInitialised = true;
    return 1;
}

int CChipTvAudio::IsSupportAudioFormat(int format)
{
    // Mono is answered ahead of the map check, so it counts as supported even before Init.
    if (format == FORMAT_MONO)
        return 1;
    if (!m_pMap)
        return 0;
    switch (format) {
    case FORMAT_STEREO:
        // The carried fields are one bit wide, so the value read is already the 0 or 1 to return;
        // a failed read counts as not carried.
        return static_cast<int>(m_pMap->stereoCarried.Read());
    case FORMAT_CHANNEL_A:
    case FORMAT_CHANNEL_B:
        return static_cast<int>(m_pMap->dualSoundCarried.Read());
    case FORMAT_CHANNEL_C:
        return static_cast<int>(m_pMap->channelCCarried.Read());
    default:
        return 0;
    }
}

int CChipTvAudio::SetAudioFormat(int format)
{
    if (!m_pMap)
        return 0;
    switch (format) {
    case FORMAT_MONO:
        // Mono changes bits 0-4 only; the channel choice in bits 5-7 stays as it was.
        m_pMap->soundModeSelect.Write(kModeMono);
        break;
    case FORMAT_STEREO:
        if (!m_pMap->stereoCarried.Read())
            return 0;
        m_pMap->soundModeSelect.Write(kModeSelected);
        m_pMap->dualChannelSelect.Write(kChannelStereo);
        break;
    case FORMAT_CHANNEL_A:
    case FORMAT_CHANNEL_B:
        if (!m_pMap->dualSoundCarried.Read())
            return 0;
        m_pMap->soundModeSelect.Write(kModeSelected);
        // Both fields share register 0x464, and each write keeps the other's bits. Channel A
        // leaves the low byte at 0x40, B at 0x60.
        m_pMap->dualChannelSelect.Write(format == FORMAT_CHANNEL_A ? kChannelA : kChannelB);
        break;
    case FORMAT_CHANNEL_C:
        if (!m_pMap->channelCCarried.Read())
            return 0;
        m_pMap->soundModeSelect.Write(kModeChannelC);
        break;
    default:
        return 0;
    }
    // Reached only by accepted formats, so a refused one leaves the previous format reported.
    m_nFormat = format;
    return 1;
}

bool CChipTvAudio::WriteStandardBytes()
{
    if (!m_pMap || !m_pDevice)
        return false;
    DWORD field = 0;
    // Reads the register directly because the field's Read returns 0 on failure, which would look
    // like real data and clear bits 8-23.
    if (!m_pDevice->ReadRegister(m_pMap->soundStandard.Address(), &field))
        return false;  // bits 8-23 unknown: nothing is written
    field &= m_pMap->soundStandard.Mask();
    const DWORD kept = field & ~kStandardByteMask;
    m_pMap->soundStandard.Write(kept | m_byStrobedStandard);
    return m_pMap->soundStandard.Write(kept | m_byPlainStandard);
}

void CChipTvAudio::RestartAudio()
{
    if (!m_pMap)
        return;
    // The bytes go out before the restart bits are cleared, and the clearing goes ahead whatever
    // the result.
    WriteStandardBytes();
    for (const auto& bit : m_pMap->restart)
        bit.Write(0);
}

int CChipTvAudio::SetStandard(int standard)
{
    for (const auto& s : kStandardBytes)
        if (s.standard == standard) {
            // Stored before the write is tried, so a standard chosen before Init returns 0 but is
            // still sent by a later RestartAudio.
            m_byStrobedStandard = s.strobed;
            m_byPlainStandard = s.plain;
        }
    return WriteStandardBytes() ? 1 : 0;
}

int CVideoLockMonitor::Start()
{
    if (m_bStarted)
        return 0;
    m_bStarted = true;
    return 1;
}

int CVideoLockMonitor::IsLocked()
{
    DWORD status = 0;
    if (!m_pDevice || !m_pDevice->ReadRegister(kVideoStatus, &status))
        return 0;
    // The bit is inverted: set means no lock.
    return (status & kVideoNoLockBit) ? 0 : 1;
}

void CVideoLockMonitor::SetupForStandardCode(int code)
{
    const CRegisterField standardBit(kVideoStandardControl, 0, m_pDevice, 2, 1);
    if (code != kStandardCodeSpecial) {
        standardBit.Write(1);
        return;
    }
    // Each write keeps the bits set by the one before, so bits 20-22 of 0x10C end up reading 2.
    // Other codes leave that register alone.
    standardBit.Write(0);
    CRegisterField(kVideoControl, 0, m_pDevice, 20, 1).Write(0);
    CRegisterField(kVideoControl, 0, m_pDevice, 22, 1).Write(0);
    CRegisterField(kVideoControl, 0, m_pDevice, 21, 1).Write(1);
}

/*
 * Serves a TV application's tuner calls by routing them to one of two back ends that InitTuner
 * sets up. m_pTuner and m_pAudio are non-owning pointers into the chosen back end, so the tuning
 * and sound methods work the same on either. A channel request goes through the country table to a
 * frequency, then to the tuner with the current standard and mode. Methods that need the table,
 * tuner or audio return E_FAIL until InitTuner has created it.
 */
#include "tuner/KSDeviceTuner.h"

#include "tuner/KSDeviceTunerDispatch.h"

#include "platform/core/Text.h"
#include "tuner/Tda8275Tuner.h"

#include <string_view>

namespace {

constexpr unsigned kBoardIdBytes = 2;
// The two low bits of a frequency are cleared before it goes to the tuner: 55250001 is sent as
// 55250000. GetChannelFrequency leaves them in.
constexpr ULONG kFrequencyMarkBits = 3;

// Board ids whose EEPROM gives the tuner's and demodulator's addresses, and where.
struct AddressedBoard {
    WORD boardId;
    unsigned tunerSubAddress;
    unsigned demodulatorSubAddress;
};
constexpr AddressedBoard kAddressedBoards[] = {
    {0x25, 0x48, 0x49}, {0x1000, 0x48, 0x49}, {0x1001, 0x43, 0x44}, {0x1002, 0x43, 0x44}};

}  // namespace

CKSDeviceTuner::CKSDeviceTuner() = default;

CKSDeviceTuner::~CKSDeviceTuner()
{
    m_pCountries.reset();
    if (m_nPath == kTunerPathDirectChip) {
        // The driver first: it switches a powered tuner to standby through the device.
        m_pChipTuner.reset();
        // Audio and lock monitor were built with a raw pointer to the device, so the device goes
        // last.
        m_pChipAudio.reset();
        m_pLockMonitor.reset();
        m_pDevice.reset();
    } else if (m_pFilterTuner) {
        m_pFilterTuner->TearDown();
        m_pFilterTuner.reset();
    }
    m_pTuner = nullptr;
    m_pAudio = nullptr;
    m_bInitialised = false;
}

// ---- IDispatch ------------------------------------------------------------------------------

// Both interfaces' IDispatch is the tuner's: late binding reaches IKSDeviceTuner's members.
HRESULT CKSDeviceTuner::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CKSDeviceTuner::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    // GetTypeInfoCount reports 0, so no index is valid.
    return DISP_E_BADINDEX;
}

HRESULT CKSDeviceTuner::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return com::DispatchGetIDsOfNames(DispatchTableOf(static_cast<const IKSDeviceTuner*>(this)), iid, names, count, ids);
}

HRESULT CKSDeviceTuner::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argumentError)
{
    // The pointer type selects the dispatch table, whose entries are members of IKSDeviceTuner, so
    // the call target must be that same interface.
    IKSDeviceTuner* self = this;
    return com::DispatchInvoke(DispatchTableOf(self), self, id, iid, flags, params, result, exception, argumentError);
}

// ---- Initialisation ------------------------------------------------------------------------

CKSDeviceTuner::ChipChoice CKSDeviceTuner::ChooseChipDriver(CKSDeviceAccess& device)
{
    ChipChoice choice;
    BYTE id[kBoardIdBytes] = {};
    // A failed read counts as an id of no listed board.
    if (!device.I2cReadBlock(kBoardEepromAddress, kBoardIdSubAddress, id, kBoardIdBytes))
        return choice;
    // The id is stored low byte first: bytes 0x01, 0x10 give 0x1001, whose addresses are then read
    // from 0x43 and 0x44.
    const WORD boardId = static_cast<WORD>(id[0] | (id[1] << 8));
    for (const auto& board : kAddressedBoards) {
        if (board.boardId != boardId)
            continue;
        // A listed board id is enough to choose driver B, whatever the address reads below return.
        choice.driverB = true;
        BYTE tuner = 0;
        BYTE demodulator = 0;
        // A failed read counts as an address that is not programmed.
        const bool tunerRead = device.I2cReadByte(kBoardEepromAddress, board.tunerSubAddress, &tuner);
        const bool demodulatorRead = device.I2cReadByte(kBoardEepromAddress, board.demodulatorSubAddress, &demodulator);
        // The addresses are taken as a pair. If either is unread or not programmed, both keep
        // their defaults, so a programmed address is never mixed with a default one.
        if (tunerRead && demodulatorRead && IsProgrammedI2cAddress(tuner) && IsProgrammedI2cAddress(demodulator)) {
            choice.tunerAddress = tuner;
            choice.demodulatorAddress = demodulator;
        }
        break;
    }
    return choice;
}

void CKSDeviceTuner::InitDirectChip()
{
    // The device comes first because the board id is read through it and the driver, audio and
    // monitor all keep using it.
    m_pDevice = std::make_unique<CKSDeviceAccess>();
    const ChipChoice choice = ChooseChipDriver(*m_pDevice);
    if (choice.driverB)
        m_pChipTuner = std::make_unique<CTda8275aTuner>(m_pDevice.get(), choice.tunerAddress, choice.demodulatorAddress);
    else
        m_pChipTuner = std::make_unique<CTda8275Tuner>(m_pDevice.get(), choice.tunerAddress, choice.demodulatorAddress);
    m_pTuner = m_pChipTuner.get();
    m_pTuner->SetStandard(m_nStandard);
    m_pChipAudio = std::make_unique<CChipTvAudio>(m_pDevice.get());
    m_pAudio = m_pChipAudio.get();
    m_pAudio->Init();
    m_pLockMonitor = std::make_unique<CVideoLockMonitor>(m_pDevice.get());
    m_pLockMonitor->Start();
}

void CKSDeviceTuner::InitFilterGraph(LONG path)
{
    m_pFilterTuner = std::make_unique<CFilterTvTuner>(m_pCountries.get());
    m_pFilterTuner->BuildTunerGraph(path);
    // The wrapper owns the inner tuner and is itself the audio control, so both pointers are valid
    // only while m_pFilterTuner lives. The graph is built before the tuner is asked for.
    m_pTuner = m_pFilterTuner->Tuner();
    m_pAudio = m_pFilterTuner.get();
    m_pAudio->Init();
}

HRESULT CKSDeviceTuner::InitTuner(LONG lTVTuner)
{
    // The path is chosen once per object; a second call fails and leaves the first setup as it is.
    if (m_bInitialised)
        return E_FAIL;
    m_pCountries = std::make_unique<CCountryTable>();
    // The row is still kDefaultCountryRow here, since the methods that change it fail without a
    // country table.
    m_pCountries->SetRow(static_cast<unsigned>(m_nCountryRow));
    switch (lTVTuner) {
    case kTunerPathDirectChip:
        InitDirectChip();
        break;
    case kTunerPathMiniUsbBox:
    case kTunerPathUsbTvBox:
    case kTunerPath713xBda:
        InitFilterGraph(lTVTuner);
        // These two paths get the default row's standard at once. The other paths stay on TVSTD_MN
        // until the caller picks a country or a standard. The result is ignored, so a refused
        // standard does not fail InitTuner.
        if (lTVTuner != kTunerPathUsbTvBox)
            put_NXCountryCode(m_nCountryRow);
        break;
    default:
        // An unknown path still ends in S_OK with only the country table: channel lookups work,
        // while tuning and sound calls return E_FAIL.
        break;
    }
    // The destructor uses the path to decide which set of objects to take down, and IsVideoLock
    // answers only on the direct-chip path.
    m_nPath = lTVTuner;
    m_bInitialised = true;
    return S_OK;
}

// ---- Tuning -----------------------------------------------------------------------------------

HRESULT CKSDeviceTuner::SetVideoStandard(TVStandard tvStd)
{
    // Asking for the standard already in use also returns E_FAIL, so this result alone does not
    // mean that the tuner refused.
    if (!m_pTuner || tvStd == m_nStandard)
        return E_FAIL;
    if (!m_pTuner->SetStandard(tvStd))
        return E_FAIL;
    // Stored only after the tuner accepted it, so later Tune calls keep the old standard after a
    // refusal.
    m_nStandard = tvStd;
    return S_OK;
}

HRESULT CKSDeviceTuner::get_Channel(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = m_nChannel;
    return S_OK;
}

HRESULT CKSDeviceTuner::put_Channel(LONG newVal)
{
    if (!m_pCountries || !m_pTuner)
        return E_FAIL;
    int hz = 0;
    // The lookup depends on the selected row and the input type. A negative channel turns into a
    // huge unsigned number and is refused as above the last channel.
    if (!m_pCountries->ChannelToFrequency(static_cast<unsigned>(newVal), &hz, Antenna()))
        return E_FAIL;
    const unsigned frequency = static_cast<unsigned>(hz) & ~kFrequencyMarkBits;
    if (!m_pTuner->Tune(m_nStandard, frequency, m_nMode != 0))
        return E_FAIL;
    // Reached only after a successful tune, so get_Channel reports the last channel that
    // put_Channel tuned.
    m_nChannel = newVal;
    return S_OK;
}

HRESULT CKSDeviceTuner::get_InputType(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = m_nInputType;
    return S_OK;
}

HRESULT CKSDeviceTuner::put_InputType(LONG newVal)
{
    // Any non-zero value is stored as 1, which Antenna() reads as true. Nothing is retuned; the
    // next channel lookup uses it.
    m_nInputType = newVal != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CKSDeviceTuner::get_Mode(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = m_nMode;
    return S_OK;
}

HRESULT CKSDeviceTuner::put_Mode(LONG newVal)
{
    // Non-zero selects radio for the next put_Channel or SendFrequency; the current tuning is left
    // alone.
    m_nMode = newVal != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CKSDeviceTuner::get_NXCountryCode(LONG* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = m_nCountryRow;
    return S_OK;
}

HRESULT CKSDeviceTuner::put_NXCountryCode(LONG newVal)
{
    if (!m_pCountries || newVal < 0 || newVal >= m_pCountries->Count())
        return E_FAIL;
    // The row must be set first, because the standard read below is that of the selected row.
    m_pCountries->SetRow(static_cast<unsigned>(newVal));
    m_nCountryRow = newVal;
    m_nStandard = m_pCountries->StandardToModeBits();
    // A missing audio or tuner already makes the result E_FAIL, but whichever exists still gets
    // the standard.
    bool ok = m_pAudio && m_pTuner;
    // The call stands left of "&& ok" so that it runs even when ok is already false; swapped, an
    // earlier failure would skip it.
    if (m_pAudio)
        ok = m_pAudio->SetStandard(m_nStandard) && ok;
    if (m_pTuner)
        ok = m_pTuner->SetStandard(m_nStandard) && ok;
    if (m_nPath == kTunerPathDirectChip && m_pLockMonitor)
        m_pLockMonitor->SetupForStandardCode(m_pCountries->GetStandardCode());
    return ok ? S_OK : E_FAIL;
}

HRESULT CKSDeviceTuner::ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax)
{
    if (!lChannelMin || !lChannelMax)
        return E_POINTER;
    if (!m_pCountries)
        return E_FAIL;
    int first = 0;
    int last = 0;
    m_pCountries->GetMinMax(&first, &last, Antenna());
    *lChannelMin = first;
    *lChannelMax = last;
    return S_OK;
}

HRESULT CKSDeviceTuner::GetNoOfCountry(LONG* lNoOfCountry)
{
    if (!lNoOfCountry)
        return E_POINTER;
    *lNoOfCountry = static_cast<LONG>(country_data::kCountryCount);
    return S_OK;
}

HRESULT CKSDeviceTuner::GetCountryName(BSTR* bstrName, int iIndexCounter)
{
    if (!bstrName)
        return E_POINTER;
    char name[country_data::kCountryNameBytes] = {};
    // A temporary table serves the lookup, so names can be listed before InitTuner and the
    // selected row is not disturbed.
    if (!CCountryTable().GetName(iIndexCounter, name))
        return E_FAIL;
    *bstrName = SysAllocStringUtf8(platform::text::FieldToUtf8(name, sizeof name));
    // The caller owns the returned string and frees it with SysFreeString.
    return *bstrName ? S_OK : E_OUTOFMEMORY;
}

// ---- Sound ------------------------------------------------------------------------------------

HRESULT CKSDeviceTuner::SetTVAudioFormat(tagAFormatAudio tFormat)
{
    if (!m_pAudio || !m_pAudio->SetAudioFormat(tFormat))
        return E_FAIL;
    return S_OK;
}

HRESULT CKSDeviceTuner::GetTVAudioFormat(LONG* lFormat)
{
    if (!lFormat)
        return E_POINTER;
    if (!m_pAudio)
        return E_FAIL;
    *lFormat = m_pAudio->GetAudioFormat();
    return S_OK;
}

HRESULT CKSDeviceTuner::SetTVAudioFormat2(tagAFormatAudio)
{
    return S_OK;
}

HRESULT CKSDeviceTuner::GetTVStandard(LONG* lStandard)
{
    if (!lStandard)
        return E_POINTER;
    *lStandard = m_nStandard;
    return S_OK;
}

HRESULT CKSDeviceTuner::IsSupportAudioFormat(tagAFormatAudio tFormat, LONG* bSupport)
{
    if (!bSupport)
        return E_POINTER;
    if (!m_pAudio)
        return E_FAIL;
    *bSupport = m_pAudio->IsSupportAudioFormat(tFormat);
    return S_OK;
}

HRESULT CKSDeviceTuner::PutCountryCode(LONG lCountryCode, int iIndex)
{
    if (!m_pCountries)
        return E_FAIL;
    // A negative row means no match and keeps the old one. On a match no standard is sent to tuner
    // or audio, unlike in put_NXCountryCode.
    const int row = m_pCountries->FindCountryByCode(lCountryCode, iIndex);
    if (row < 0)
        return E_FAIL;
    m_nCountryRow = row;
    return S_OK;
}

HRESULT CKSDeviceTuner::SendFrequency(ULONG ulFrequency)
{
    // Bypasses the country table, so m_nChannel keeps the last channel set and get_Channel does
    // not reflect this frequency.
    if (!m_pTuner || !m_pTuner->Tune(m_nStandard, ulFrequency & ~kFrequencyMarkBits, m_nMode != 0))
        return E_FAIL;
    return S_OK;
}

HRESULT CKSDeviceTuner::RestartAudio()
{
    if (!m_pAudio)
        return E_FAIL;
    m_pAudio->RestartAudio();
    return S_OK;
}

HRESULT CKSDeviceTuner::GetTVStandard2(LONG* lStandard)
{
    if (!lStandard)
        return E_POINTER;
    // This is the country table's own code, not the TVStandard bit of GetTVStandard.
    // SetVideoStandard changes that bit and leaves the table alone.
    if (!m_pCountries)
        return E_FAIL;
    *lStandard = m_pCountries->GetStandardCode();
    return S_OK;
}

HRESULT CKSDeviceTuner::IsVideoLock(LONG* bpIsLock)
{
    if (!bpIsLock)
        return E_POINTER;
    if (m_nPath != kTunerPathDirectChip || !m_pLockMonitor)
        return E_FAIL;
    *bpIsLock = m_pLockMonitor->IsLocked();
    return S_OK;
}

HRESULT CKSDeviceTuner::SetPowerOn(LONG bOpen)
{
    if (!m_pTuner || !m_pTuner->SetPower(bOpen != 0))
        return E_FAIL;
    return S_OK;
}

HRESULT CKSDeviceTuner::GetChannelFrequency(ULONG lChannel, ULONG* ulFrequency)
{
    if (!ulFrequency)
        return E_POINTER;
    if (!m_pCountries)
        return E_FAIL;
    // Needs no tuner, only the table, and returns the frequency with its two low bits as looked
    // up.
    int hz = 0;
    if (!m_pCountries->ChannelToFrequency(lChannel, &hz, Antenna()))
        return E_FAIL;
    *ulFrequency = static_cast<ULONG>(hz);
    return S_OK;
}

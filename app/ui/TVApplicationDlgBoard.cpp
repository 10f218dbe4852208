// CTVApplicationDlg: the device manager binding and the board identification that sets the
// board kind and the capability flags during OnInitDialog.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/BoardTables.h"
#include "app/ui/MainGlobals.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <initializer_list>

namespace {

// These numbers are compared with g_nBoardKind, which IdentifyBoardKind takes from the kind of a
// board table row, so a change here must be matched in that table.
constexpr int kBoardKindAnalogSatellite = 4;
constexpr int kBoardKindSlowHybrid = 2;
constexpr int kBoardKindCardBus = 5;
constexpr int kBoardKindPipChip = 8;
constexpr int kBoardKindBusyMessages = 9;
// The same lead goes into both entries of m_nScheduleLead and replaces a lead the board table may
// already have put into the first one.
constexpr int kPipChipBoardLead = 10;

// Only S_OK counts as found. Another success code such as S_FALSE, which SUCCEEDED would accept,
// is taken as an absent device.
bool DeviceExists(const char* friendlyName, int category)
{
    return CPhilipsDVB::CheckDeviceFromCategory(friendlyName, category) == S_OK;
}

// A saved source the board cannot show starts in DVB.
void DemoteSource(std::initializer_list<int> missing)
{
    // At most one entry can match. No caller lists SOURCE_DVB, so the replaced value cannot match
    // a later entry.
    for (int source : missing)
        if (g_nSource == source)
            g_nSource = SOURCE_DVB;
}

// Whether the program has the engine of a source: every source, FM on a board that has it.
bool SourceEngineAvailable(int source)
{
    // The answer for FM depends on g_bNoFm, so it is final only after DetectInputsAndCapabilities
    // has run. A number that is none of these sources is refused as well.
    return source == SOURCE_DVB || source == SOURCE_COMPOSITE || source == SOURCE_SVIDEO || source == SOURCE_FILE ||
           source == SOURCE_ANALOG_TV || (source == SOURCE_FM && !g_bNoFm);
}

}  // namespace

int CTVApplicationDlg::LoadDeviceManager()
{
    return LoadDeviceManager(platform::paths::LibDir() / kDeviceManagerLibrary);
}

// Gives 1 only when the library is bound, and 0 with a trace text for each kind of failure. A
// failure is not fatal: IdentifyBoardKind asks IsBound() itself and then stays with the generic
// board.
int CTVApplicationDlg::LoadDeviceManager(const std::filesystem::path& library)
{
    std::string missing;
    switch (m_DeviceManager.Bind(library, &missing)) {
    case NXDevManBinding::Result::Bound:
        return 1;
    case NXDevManBinding::Result::NotLoaded:
        platform::OutputDebugString("Cannot load NXDevMan.dll");
        return 0;
    case NXDevManBinding::Result::MissingExports:
        platform::OutputDebugString("NXDM_initInterface() fail");
        return 0;
    case NXDevManBinding::Result::InitFailed:
        platform::OutputDebugString("NXDM_init() fail");
        return 0;
    }
    return 0;
}

// Has to run before DetectInputsAndCapabilities, which reads the board kind, m_bDeviceFound and
// the device flags set here, and which gives back the device info this method keeps in
// m_pDeviceInfo.
void CTVApplicationDlg::IdentifyBoardKind()
{
    // The identification only ever adds to a generic board.
    ResetBoardDescription();
    g_nBoardKind = kGenericBoardKind;
    // IsBound() is asked first because the library's functions can be called only after a
    // successful bind. Only the first device, index 0, decides the board.
    if (m_DeviceManager.IsBound() && m_DeviceManager.NXDM_getDeviceCount() != 0) {
        NXDM_Device* device = m_DeviceManager.NXDM_enumDeviceHandle(0);
        m_pDeviceInfo = m_DeviceManager.NXDM_getDeviceInfo(device);
        m_bDeviceFound = m_pDeviceInfo != nullptr;
        if (m_pDeviceInfo) {
            m_dwDeviceFlags = m_pDeviceInfo->flags;
            platform::DebugPrintf("Detected Device %s (%s)", m_pDeviceInfo->description ? m_pDeviceInfo->description : "",
                                  m_pDeviceInfo->modelName ? m_pDeviceInfo->modelName : "");
        }
        // The tag is read even when no device info came back. The board kind can then still be
        // found by its tag, while the device flags are left out because m_bDeviceFound is false.
        m_dwDeviceTag = m_DeviceManager.NXDM_getDeviceTag(device);
        // The three parts of a row work independently: a row with kNoBoardKind keeps the generic
        // kind but can still trace its text and set a lead. A lead of 0 means the row has none,
        // and the present value stays.
        if (const BoardKindRow* row = FindBoardKindRow(m_dwDeviceTag)) {
            if (row->kind != kNoBoardKind)
                g_nBoardKind = row->kind;
            if (row->debugText)
                platform::OutputDebugString(row->debugText);
            if (row->dvbLeadSeconds != 0)
                m_nScheduleLead[0] = row->dvbLeadSeconds;
        } else {
            platform::OutputDebugString(kGenericBoardText);
        }
    }
    if (g_nBoardKind == kBoardKindBusyMessages)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 1);
}

// The first row whose tuner is present wins, so the order of the table is its priority. Without a
// match the method returns false and m_nDvbSystem keeps its earlier value.
bool CTVApplicationDlg::DetectDvbTuner()
{
    const auto tuners = DvbTunerTable();
    for (const DvbTunerRow& row : tuners) {
        if (!DeviceExists(row.friendlyName, kCategoryBdaTuner))
            continue;
        m_nDvbSystem = row.system;
        if (row.usbFrontEnd)
            g_bUsbDvbFrontEnd = true;
        // A matched row alone does not make a dual board. The row must allow it, and the tuner of
        // the satellite row must be present too.
        if (row.dualWithSatelliteRow && DeviceExists(tuners[kSatelliteTunerRow].friendlyName, kCategoryBdaTuner))
            g_bDualDvbBoard = true;
        return true;
    }
    return false;
}

// The rules add up: each can raise a restriction or a capability flag, and no later rule takes one
// back. That is why the decisions that combine several flags stand at the end.
void CTVApplicationDlg::DetectInputsAndCapabilities()
{
    // Analog tuner.
    const AnalogTunerRow* analog = nullptr;
    // Only the first analog tuner found is used, and its kind selects one of the branches below.
    for (const AnalogTunerRow& row : AnalogTunerTable()) {
        if (DeviceExists(row.friendlyName, kCategoryTvTuner)) {
            analog = &row;
            break;
        }
    }
    if (!analog) {
        g_bNoAnalogTv = true;
        g_bNoFm = true;
        DemoteSource({SOURCE_ANALOG_TV, SOURCE_FM});
    } else if (analog->kind == AnalogTunerKind::Pci) {
        // Only a PCI tuner is probed for a radio. With the other kinds the branch itself settles
        // what happens to FM.
        if (!ProbeFmRadio()) {
            g_bNoFm = true;
            DemoteSource({SOURCE_FM});
        }
    } else if (analog->kind == AnalogTunerKind::UsbTvBox) {
        m_strAnalogCaptureName = analog->captureName;
        g_bUsbTvBox = g_bBdaAnalogTuner = g_bNoChipAccess = g_bHybridTuner = true;
        g_bUsbDvbFrontEnd = g_bTvFormatByChannel = true;
        if (g_bNoFm)
            DemoteSource({SOURCE_FM});
    } else {
        g_bMiniUsbBox = g_bBdaAnalogTuner = g_bHybridTuner = g_bUsbDvbFrontEnd = true;
        g_bNoFm = true;
        DemoteSource({SOURCE_FM});
    }

    // Analog capture inputs.
    bool capture = false;
    // Once one capture device is found, the short circuit skips the remaining device lookups.
    for (const char* name : AnalogCaptureTable())
        capture = capture || DeviceExists(name, kCategoryVideoInput);
    if (!capture) {
        g_bNoComposite = g_bNoSVideo = true;
        DemoteSource({SOURCE_COMPOSITE, SOURCE_SVIDEO, SOURCE_FM});
    }

    // Capture chip.
    if (IsHybridBySubsystemId(ReadCaptureChipSubsystemId()))
        g_bHybridTuner = true;

    // Device flags of the device manager.
    if (m_bDeviceFound) {
        // The flags come from the device info, so they are read only if IdentifyBoardKind got one.
        if (m_dwDeviceFlags & kDeviceFlagHybridTuner)
            g_bHybridTuner = true;
        if (m_dwDeviceFlags & kDeviceFlagBdaAnalogTuner)
            g_bBdaAnalogTuner = g_bNoChipAccess = true;
        if (m_dwDeviceFlags & kDeviceFlagRemotePower)
            g_bRemotePowerBoard = true;
        if (m_dwDeviceFlags & kDeviceFlagNoAnalogInputs) {
            g_bNoSVideo = g_bNoComposite = true;
            DemoteSource({SOURCE_COMPOSITE, SOURCE_SVIDEO});
        }
        if (m_dwDeviceFlags & kDeviceFlagNoAnalogTv) {
            g_bNoAnalogTv = true;
            DemoteSource({SOURCE_ANALOG_TV});
        }
    }

    // Quirks of the board kinds.
    switch (g_nBoardKind) {
    case kBoardKindSlowHybrid:
        g_bHybridTuner = g_bSlowTuner = true;
        break;
    case kBoardKindAnalogSatellite:
        // The source is tested after the demotions above. A saved analog TV source that was
        // already moved to DVB for want of a tuner does not switch the system to satellite here.
        if (g_nSource == SOURCE_ANALOG_TV) {
            m_nDvbSystem = DVB_Satellite;
            g_nDvbSystem = m_nDvbSystem;
        }
        break;
    case kBoardKindCardBus:
        g_bNoComposite = g_bNoSVideo = true;
        g_bHybridTuner = true;
        g_bPipAvailable = false;
        DemoteSource({SOURCE_COMPOSITE, SOURCE_SVIDEO});
        break;
    case kBoardKindPipChip:
        g_bPipChip = g_bUsbDvbFrontEnd = g_bDeferredStart = g_bHybridTuner = true;
        // Sets both leads to 10, whatever the board table gave for the first.
        m_nScheduleLead[0] = m_nScheduleLead[1] = kPipChipBoardLead;
        break;
    case kBoardKindBusyMessages:
        g_bNoFm = true;
        DemoteSource({SOURCE_FM});
        break;
    default:
        break;
    }

    if (g_bWow64)
        g_bBdaAnalogTuner = g_bNoChipAccess = g_bSlowTuner = true;

    // Decided once every rule that can make the tuner shared has had its say (the device flags
    // and the board kinds included), so a shared tuner never records on its own.
    m_bIndependentRecording = !g_bHybridTuner && !g_bMiniUsbBox && !g_bUsbTvBox;

    // The info is given back once and the pointer cleared, so a second pass cannot release it
    // again. The flags remain usable because IdentifyBoardKind copied them to m_dwDeviceFlags.
    if (m_pDeviceInfo && m_DeviceManager.NXDM_releaseDeviceInfo) {
        m_DeviceManager.NXDM_releaseDeviceInfo(m_pDeviceInfo);
        m_pDeviceInfo = nullptr;
    }

    g_bIntroClip = true;

    // Picture in picture needs a second picture beside DVB. With a hybrid tuner and neither
    // composite nor S-Video it is switched off even if analog TV exists, while one remaining input
    // keeps it available.
    if ((g_bNoAnalogTv && g_bNoComposite && g_bNoSVideo) || (g_bHybridTuner && g_bNoComposite && g_bNoSVideo))
        g_bPipAvailable = false;

}

void CTVApplicationDlg::DemoteSourceWithoutEngine()
{
    if (!SourceEngineAvailable(g_nSource))
        g_nSource = SOURCE_DVB;
}

// The access object is created on the first call and kept for later ones. The ids start at 0, so
// the result is defined even if the query writes nothing.
std::uint32_t CTVApplicationDlg::ReadCaptureChipSubsystemId()
{
    if (!m_pDeviceAccess)
        m_pDeviceAccess = std::make_unique<CKSDeviceAccess>();
    WORD vendor = 0;
    WORD device = 0;
    DWORD subsystem = 0;
    m_pDeviceAccess->GetHardwareIds(&vendor, &device, &subsystem);
    return subsystem;
}

std::string CTVApplicationDlg::WindowTitle() const
{
    return BoardWindowTitle(g_bDualDvbBoard, m_nDvbSystem);
}

// The result depends on the flags as they stand at the call, so it should be asked after the
// detection. The globals say what is missing, hence the negations.
int CTVApplicationDlg::ComputeMinimumWindowHeight() const
{
    SourceRows rows;
    rows.fm = !g_bNoFm;
    rows.composite = !g_bNoComposite;
    rows.sVideo = !g_bNoSVideo;
    rows.analogTv = !g_bNoAnalogTv;
    rows.dualDvb = g_bDualDvbBoard;
    rows.pictureRows = g_bPipAvailable && !g_bUsbTvBox && !g_bMiniUsbBox;
    return MinimumWindowHeight(rows);
}

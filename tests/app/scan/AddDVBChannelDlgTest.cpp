// The add/edit dialog of one DVB service: what it shows per system and what its OK makes of
// the starting record, and the starting record of an Add with nothing to start from, tuned on
// the simulated boards.
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/AddDVBChannelDlg.h"
#include "app/scan/ScanTuning.h"
#include "platform/com/Installer.h"
#include "platform/core/Text.h"
#include "platform/machine/Machine.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/scan/ScanTestKit.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

using namespace scantest;

// True only for a control that exists, is visible and is enabled. Visibility depends on the parent
// windows too, so it is asked from within a running dialog.
bool Shown(CWnd& dialog, int id)
{
    CWnd* control = dialog.GetDlgItem(id);
    return control && control->IsWindowVisible() && control->IsWindowEnabled();
}

constexpr int kBandwidthMHz = 8;  // the main window's bandwidth on a fresh registry

struct DefaultTuningCase {
    const char* profile;
    DVBSystemType system;
    // The satellite's index as passed to DefaultRecord. One past the list, such as 9, must give
    // the record of index 0, which is why that case expects the transponder of the first.
    int satellite;
    int frequencyKHz;  // a transponder of the board that the default record reaches
};

// The default record of an Add with nothing selected, given only a frequency, locks on a
// transponder of each board (the simulated front ends check every tuning word they get).
TEST(AddDvbChannel, DefaultRecordsLockOnTheirSystemOnceAFrequencyIsTyped)
{
    const DefaultTuningCase cases[] = {
        {"dvbs", DVB_Satellite, 0, 11953000},
        {"dvbs", DVB_Satellite, 1, 12188000},
        {"dvbs", DVB_Satellite, 9, 11953000},  // no such satellite: the first
        {"demo", DVB_Terrestrial, 0, 474000},
        {"dvbc", DVB_Cable, 0, 394000},
    };
    // COM has to be initialised on this thread before the installer step and the graphs use it.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto installed = platform::install::RunInstallerStep();
    ASSERT_TRUE(installed.ok);
    CWnd video;
    ASSERT_TRUE(video.CreateEx(0, nullptr, "DVB video", WS_OVERLAPPEDWINDOW, RECT{0, 0, 320, 240}, nullptr, 0));
    for (const DefaultTuningCase& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " satellite " + std::to_string(c.satellite));
        ::setenv(machine::kMachineEnvironmentVariable, c.profile, 1);
        // Load picks the profile named by the environment variable, so the variable is set first,
        // and both come before the facade that builds on the loaded machine.
        ASSERT_TRUE(machine::Machine::Instance().Load());
        CPhilipsDVB dvb(video.m_hWnd);
        ASSERT_EQ(dvb.Init(c.system), 0);
        // The graph is not yet sure to be built when Init returns. The wait also ends on a build
        // result other than 0, so a failed build shows at once and not after the full 60 seconds;
        // the next line then tells the two endings apart.
        ASSERT_TRUE(Pump([&] { return dvb.IsGraphBuilt() || CPhilipsDVB::m_nBuildResult != 0; }, 60000));
        ASSERT_TRUE(dvb.IsGraphBuilt());

        DVBChannelRecord record = CAddDVBChannelDlg::DefaultRecord(c.system, c.satellite, kBandwidthMHz);
        // Only the frequency is filled in, as a user would type it. Everything else the tuner gets
        // comes from the default record, so a wrong default shows as a lock that never comes.
        record.frequencyKHz = c.frequencyKHz;
        const TuningParams tuning = TuningFromRecord(record, c.system, kUniversalLnb);
        // The PIDs are 0 because only the tuning is tested here; the lock does not depend on a
        // stream being selected.
        ASSERT_EQ(dvb.SetChannel(&tuning, 0, 0), 0);
        EXPECT_TRUE(Pump([&] { return dvb.IsSignalLocked(); }, 10000)) << pravix::testing::DebugLogText();
        EXPECT_EQ(record.checked, 1);
        EXPECT_EQ(record.frequencyMultiplier, 1000);
    }
    // Comes after the loop, in which each facade was destroyed at the end of its round, so none is
    // left holding this window's handle.
    video.DestroyWindow();
}

TEST(AddDvbChannel, ASatelliteChannelGetsItsChoicesInBothTriples)
{
    // Set before the dialog opens, so that the lambda given to RunModal drives it and nobody has
    // to answer.
    platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
    CAddDVBChannelDlg dialog;
    dialog.m_nSystem = DVB_Satellite;
    // Selects the caption of the OK button: 1 shows "Add", and 0 shows "Edit" as in the audio PID
    // test.
    dialog.m_bAddMode = 1;
    dialog.Prefill(CAddDVBChannelDlg::DefaultRecord(DVB_Satellite, 0, 8));
    // The lambda runs while the dialog is open and has to end it with a button press. RunModal
    // returns that button's id, and the results are read from m_Record afterwards.
    const INT_PTR result = RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetWindowText(), "Channel :");
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), "Add");
        EXPECT_TRUE(Shown(dialog, IDC_ADD_SYMBOL_RATE_EDIT));
        EXPECT_EQ(dialog.m_SatelliteCombo.GetCount(), 4);
        EXPECT_EQ(dialog.m_PolarisationCombo.GetCurSel(), 1);
        EXPECT_EQ(dialog.m_InversionCombo.GetCurSel(), 1);
        EXPECT_EQ(dialog.m_FecCombo.GetCurSel(), 3);
        dialog.SetDlgItemText(IDC_ADD_FREQUENCY_EDIT, "12188000");
        dialog.SetDlgItemText(IDC_ADD_SERVICE_NAME_EDIT, "Beta One");
        dialog.SetDlgItemText(IDC_ADD_PROVIDER_EDIT, "Sat B");
        dialog.SetDlgItemText(IDC_ADD_SERVICE_ID_EDIT, "201");
        dialog.SetDlgItemText(IDC_ADD_VIDEO_PID_EDIT, "8448");
        dialog.SetDlgItemText(IDC_ADD_AUDIO_PID_EDIT, "8449");
        dialog.SetDlgItemText(IDC_ADD_TSID_EDIT, "8194");
        // The index in the combo box is the value that is stored: entry 2 is expected as 2 in the
        // record, and entry 2 of the satellites likewise.
        dialog.m_PolarisationCombo.SetCurSel(2);  // Vertical
        dialog.m_SatelliteCombo.SetCurSel(2);     // SAT C
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    const DVBChannelRecord& r = dialog.m_Record;
    EXPECT_EQ(r.frequencyKHz, 12188000);
    EXPECT_EQ(r.ServiceName(), "Beta One");
    EXPECT_EQ(r.ProviderName(), "Sat B");
    EXPECT_EQ(r.serviceId, 201);
    EXPECT_EQ(r.videoPid, 8448);
    EXPECT_EQ(r.audioPids[0], 8449);
    EXPECT_EQ(r.transportStreamId, 8194);
    // The record holds polarisation, position and inversion twice, in satellite fields and in
    // fields shared with the other systems. Both copies have to change together, or readers of the
    // one and the other would disagree.
    EXPECT_EQ(r.satPolarisation, 2);
    EXPECT_EQ(r.polarisationOrMode, 2);
    EXPECT_EQ(r.satPosition, 2);
    EXPECT_EQ(r.positionOrBandwidth, 2);
    EXPECT_EQ(r.satInversion, 1);
    EXPECT_EQ(r.inversionOrGuard, 1);
    // Not touched by the script, so the default record's symbol rate must come through the dialog
    // unchanged, as must the modulation below.
    EXPECT_EQ(r.symbolRate, 27500000);
    EXPECT_EQ(r.modulation, 20);
}

TEST(AddDvbChannel, TerrestrialKeepsTheRowsBandwidthAndModeAndLeavesTheRestToTheTuner)
{
    platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
    DVBChannelRecord start = Record("Row", 177500, 4, 0x400, {0x401});
    // For a terrestrial row the shared fields mean mode, guard interval and bandwidth, not
    // polarisation, inversion and position.
    start.polarisationOrMode = 2;     // 8K
    start.inversionOrGuard = 4;       // 1/4
    start.positionOrBandwidth = 7;    // 7 MHz
    start.satInversion = 4;
    CAddDVBChannelDlg dialog;
    dialog.m_nSystem = DVB_Terrestrial;
    dialog.m_bAddMode = 1;
    dialog.Prefill(start);
    RunModal(dialog, [&] {
        // Covers the satellite label too, so that no caption is left standing without its control.
        for (const int id : {IDC_ADD_SYMBOL_RATE_EDIT, IDC_ADD_FEC_COMBO, IDC_ADD_MODULATION_COMBO, IDC_ADD_INVERSION_COMBO,
                             IDC_ADD_POLARISATION_COMBO, IDC_ADD_SATELLITE_COMBO, IDC_ADD_SATELLITE_LABEL})
            EXPECT_FALSE(Shown(dialog, id)) << id;
        EXPECT_TRUE(Shown(dialog, IDC_ADD_FREQUENCY_EDIT));
        EXPECT_EQ(dialog.GetDlgItemText(IDC_ADD_FREQUENCY_EDIT), "177500");
        Press(dialog, IDOK);
    });
    const DVBChannelRecord& r = dialog.m_Record;
    // Bandwidth and mode come from the starting row, although the dialog shows no satellite or
    // polarisation control for this system that could supply them.
    EXPECT_EQ(r.positionOrBandwidth, 7);
    EXPECT_EQ(r.polarisationOrMode, 2);
    EXPECT_EQ(r.satInversion, 4);
    // The row came with guard 4 and leaves with -1: OK resets what the tuner is to find out
    // itself, and does the same to modulation and FEC.
    EXPECT_EQ(r.inversionOrGuard, -1);
    EXPECT_EQ(r.modulation, -1);
    EXPECT_EQ(r.fecRate, -1);
    EXPECT_EQ(r.satPolarisation, -1);
    EXPECT_EQ(r.satPosition, 0);
}

TEST(AddDvbChannel, EditingTheAudioPidReplacesTheFirstAndSelectsIt)
{
    platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
    DVBChannelRecord start = Record("Three audio", 474000, 1, 0x100, {0x101, 0x102, 0x103});
    // Selects the third audio PID, 0x103, so the value shown cannot be confused with the first in
    // the list.
    start.audioIndex = 2;
    start.teletextPid = 0x105;
    start.ac3Pid = 0x106;
    CAddDVBChannelDlg dialog;
    dialog.m_nSystem = DVB_Terrestrial;
    dialog.m_bAddMode = 0;
    dialog.Prefill(start);
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetDlgItemText(IDOK), "Edit");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_ADD_AUDIO_PID_EDIT), std::to_string(0x103)) << "the audio PID in use";
        dialog.SetDlgItemText(IDC_ADD_AUDIO_PID_EDIT, "4000");
        Press(dialog, IDOK);
    });
    const DVBChannelRecord& r = dialog.m_Record;
    // The new PID overwrites entry 0 although entry 2 was in use, so 0x103 stays in the list and
    // only the old first PID, 0x101, is lost. The index moves to 0 to select the new one, and
    // lastAudioIndex keeps the 2.
    EXPECT_EQ(r.audioPids[0], 4000);
    EXPECT_EQ(r.audioPids[1], 0x102);
    EXPECT_EQ(r.audioPids[2], 0x103);
    EXPECT_EQ(r.lastAudioIndex, 2);
    EXPECT_EQ(r.audioIndex, 0);
    EXPECT_EQ(r.teletextPid, 0x105) << "fields the dialog does not show keep their values";
    EXPECT_EQ(r.ac3Pid, 0x106);
}

TEST(AddDvbChannel, CancelLeavesTheRecordAndNamesAreRefusedPastTheirField)
{
    platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
    const DVBChannelRecord start = Record("Kept", 474000, 1, 0x100, {0x101});
    CAddDVBChannelDlg dialog;
    dialog.m_nSystem = DVB_Terrestrial;
    dialog.Prefill(start);
    const INT_PTR result = RunModal(dialog, [&] {
        auto* name = static_cast<CEdit*>(dialog.GetDlgItem(IDC_ADD_SERVICE_NAME_EDIT));
        // The edit control itself enforces the limit, so a name that is too long never gets as far
        // as the record.
        EXPECT_EQ(name->GetLimitText(), UINT(kMaxServiceNameChars));
        dialog.SetDlgItemText(IDC_ADD_SERVICE_NAME_EDIT, "Changed");
        dialog.SetDlgItemText(IDC_ADD_FREQUENCY_EDIT, "522000");
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // The scan dialog runs the same dialog again without a new start when nothing is selected:
    // what was typed before Cancel is gone, the starting record shows again.
    RunModal(dialog, [&] {
        // There is no Prefill between the two runs, so this text can only come from the start that
        // the dialog kept.
        EXPECT_EQ(dialog.GetDlgItemText(IDC_ADD_SERVICE_NAME_EDIT), "Kept");
        EXPECT_EQ(dialog.GetDlgItemText(IDC_ADD_FREQUENCY_EDIT), "474000");
        Press(dialog, IDCANCEL);
    });
}

// 49 characters of any Windows-1252 letter fit the name fields whole, whatever their length
// in UTF-8; the 50th is refused as it is typed.
TEST(AddDvbChannel, FortyNineWindows1252LettersFitTheNameFields)
{
    platform::ui::testing::SetMode(platform::ui::testing::Mode::Scripted);
    // Twenty letters outside ASCII, each two bytes in UTF-8 but one in Windows-1252. A limit
    // counted in UTF-8 bytes would stop the name about halfway.
    const QString letters = QString::fromUtf8("ÀÉÎÕÜÿßÆØåçñŒœŠšŽžŸƒ");
    QString typed;
    // Repeats the letters in order until the limit is reached: 49 is two full rounds of 20 and 9
    // more.
    while (typed.size() < kMaxServiceNameChars)
        typed += letters[typed.size() % letters.size()];
    CAddDVBChannelDlg dialog;
    dialog.m_nSystem = DVB_Terrestrial;
    dialog.m_bAddMode = 1;
    dialog.Prefill(Record("", 474000, 1, 0x100, {0x101}));
    const INT_PTR result = RunModal(dialog, [&] {
        for (const int id : {IDC_ADD_SERVICE_NAME_EDIT, IDC_ADD_PROVIDER_EDIT}) {
            auto* edit = qobject_cast<QLineEdit*>(dialog.GetDlgItem(id)->GetWidget());
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            edit->clear();
            // Key by key, as a keyboard with these letters types them.
            for (const QChar c : typed + QString::fromUtf8("É")) {
                // The key code is 0 and the letter travels as the event's text, which is what a
                // QLineEdit inserts. The extra É after the 49 letters is the one that must be
                // refused.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(edit, &press);
            }
        }
        Press(dialog, IDOK);
    });
    ASSERT_EQ(result, IDOK);
    const std::string utf8 = typed.toStdString();
    const DVBChannelRecord& r = dialog.m_Record;
    EXPECT_EQ(r.ServiceName(), utf8);
    EXPECT_EQ(r.ProviderName(), utf8);
    // On disk and in memory: one Windows-1252 byte per letter and the terminator.
    const std::string bytes = platform::text::Utf8ToCp1252(utf8);
    ASSERT_EQ(bytes.size(), std::size_t(kMaxServiceNameChars));
    // Bounded by the field's size, so the read ends there even if the terminator is not in place.
    EXPECT_EQ(std::string(r.serviceName, strnlen(r.serviceName, sizeof r.serviceName)), bytes);
    EXPECT_EQ(std::string(r.providerName, strnlen(r.providerName, sizeof r.providerName)), bytes);
}

}  // namespace

// CTVApplicationDlg: the painted panel: the state it shows, painting from the skin, the button
// enable flags and the tooltips built from the button table.
#include "app/ui/TVApplicationDlg.h"

#include "app/ui/ButtonStates.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelPainter.h"
#include "app/ui/PanelText.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"

#include <algorithm>
#include <set>

namespace {

// The panel font: a zeroed LOGFONT with only the height and the weight set.
constexpr LONG kPanelFontHeight = 16;
constexpr LONG kPanelFontWeight = 300;

// Problems of the button table are named once per kind of problem.
void ReportButtonTableOnce(const std::string& text)
{
    // The set lives as long as the program and is keyed by the whole text, path included. The same
    // message is written once however often the tips are rebuilt, while a different problem in the
    // same table still gets its own line.
    static std::set<std::string> reported;
    if (reported.insert(text).second)
        platform::OutputDebugString(text);
}

}  // namespace

// ---- State -----------------------------------------------------------------------------------------------

panel::State CTVApplicationDlg::PanelStateNow() const
{
    // The snapshot serves painting, click hit-testing and hover tracking alike, so a button is
    // drawn and hit by the same facts. It copies m_bButtonEnabled without recomputing it, so
    // callers run UpdateButtonStates() first; OnPaint, OnLButtonDown and OnDeferredMouseMove all
    // do.
    panel::State s;
    CRect client;
    GetClientRect(&client);
    s.width = client.Width();
    s.height = client.Height();
    s.fullScreen = g_bFullScreen;
    s.fsPanelShown = g_bFsPanelShown;
    s.shaped = g_bShapedWindow;
    s.maximized = m_bMaximized;
    s.channelListShown = g_bChannelListShown;
    s.uiBusy = m_bUiBusy;

    // The board globals say what is missing and the state says what is present, hence the
    // negations.
    s.board.analogTv = !g_bNoAnalogTv;
    s.board.composite = !g_bNoComposite;
    s.board.sVideo = !g_bNoSVideo;
    s.board.fm = !g_bNoFm;
    s.board.dualDvb = g_bDualDvbBoard;
    // AddButtonTip() repeats this condition. The two must stay equal, or tips would be laid out
    // for rows that the panel state does not have.
    s.board.pipRows = g_bPipAvailable && !g_bUsbTvBox && !g_bMiniUsbBox;
    s.boardKind = g_nBoardKind;
    s.usbTvBox = g_bUsbTvBox;
    s.miniUsbBox = g_bMiniUsbBox;
    s.independentRecording = m_bIndependentRecording;
    s.dvbSystem = m_nDvbSystem;
    s.language = m_nLanguage;

    s.source = g_nSource;
    s.dvbOn = m_bDvbOn;
    s.dvbSatellite = m_bDvbSatellite;
    s.compositeOn = m_bCompositeOn;
    s.sVideoOn = m_bSVideoOn;
    s.analogTvOn = g_bAnalogTvOn;
    s.fmMode = m_bFmMode;
    s.fileMode = m_bFileMode;
    s.scanOpen = m_bScanOpen;
    s.pipOn = g_bPipOn;
    s.popOn = g_bPopOn;
    s.teleCCOn = g_bTeleCCOn;
    s.recording = g_bRecording;
    s.timeShift = g_bTimeShift;
    s.scheduledRecording = m_bScheduledRecording;
    s.radioService = m_bRadioService;
    // PID 0 stands for a service without teletext.
    s.hasTeletext = m_nTeletextPid != 0;
    s.recordSource = m_nRecordSource;
    // The copy is bounded by the source array alone, so s.enabled must hold at least as many flags
    // as m_bButtonEnabled.
    std::copy(std::begin(m_bButtonEnabled), std::end(m_bButtonEnabled), s.enabled.begin());

    s.volume = m_nVolume;
    s.mute = m_bMute;
    s.signalLevel = m_nSignalLevel;
    s.seekPos = m_nSeekPos;
    s.seekLength = m_nSeekLength;
    s.playState = m_nPlayState;
    s.duration = m_llDuration;
    s.timeText = m_strTimeText;
    s.fmFrequency = m_nFmFrequency;
    s.hover = m_bHover;
    return s;
}

// Gathers the inputs, lets ComputeButtonStates() decide and stores the flags in m_bButtonEnabled,
// from where PanelStateNow() picks them up. A new rule that needs another fact has to have that
// fact added to the inputs here.
void CTVApplicationDlg::UpdateButtonStates()
{
    ButtonStateInputs in;
    in.source = g_nSource;
    in.recordSource = m_nRecordSource;
    in.recording = g_bRecording;
    in.timeShift = g_bTimeShift;
    in.pipOn = g_bPipOn;
    in.analogTvOn = g_bAnalogTvOn;
    in.boardKind = g_nBoardKind;
    in.dualDvb = g_bDualDvbBoard;
    in.hybridTuner = g_bHybridTuner;
    in.noAnalogTv = g_bNoAnalogTv;
    in.noComposite = g_bNoComposite;
    in.noSVideo = g_bNoSVideo;
    in.dvbSystem = m_nDvbSystem;
    // The combo box may not have a window yet, and GetCurSel() gives -1 when nothing is selected.
    // Both cases become entry 0, so the rules never see a negative index.
    in.categoryEntry = m_CategoryCombo.m_hWnd ? std::max(0, m_CategoryCombo.GetCurSel()) : 0;
    const ButtonFlags flags = ComputeButtonStates(in);
    std::copy(flags.begin(), flags.end(), std::begin(m_bButtonEnabled));
    // A DVB service with video PID 0 counts as radio. With any other source the flag keeps its
    // last value.
    if (g_nSource == SOURCE_DVB)
        m_bRadioService = m_nVideoPid == 0;
}

// ---- Painting --------------------------------------------------------------------------------------------

int CTVApplicationDlg::GetTextWidth(CDC* dc, const char* text) const
{
    if (!dc || !text)
        return 0;
    // The width is that of the font now selected into dc, so the caller selects the panel font
    // before measuring.
    return panel::TextWidth(*dc, text);
}

void CTVApplicationDlg::OnPaint()
{
    // The CPaintDC is built only for its BeginPaint/EndPaint pair, which validates the update
    // region. Without it Windows would keep sending WM_PAINT while painting is suspended. The
    // pictures are not refitted on this path either.
    if (m_bPaintSuspended) {
        CPaintDC validate(this);
        return;
    }
    // The flags are refreshed before PanelStateNow() is taken below, so the buttons are drawn by
    // the current source and recording state.
    UpdateButtonStates();
    {
        // The enclosing block ends the paint DC before the video is refitted and the base class is
        // called.
        CPaintDC dc(this);
        // A paint with nothing to repaint (one posted to refit the pictures) reads no skin.
        const bool nothingToPaint = CRect(dc.m_ps.rcPaint).IsRectEmpty();
        LOGFONT logFont{};
        logFont.lfHeight = kPanelFontHeight;
        logFont.lfWeight = kPanelFontWeight;
        CFont font;
        font.CreateFontIndirect(&logFont);
        CFont* oldFont = dc.SelectObject(&font);

        if (!m_bLabelsCached) {
            // The centred labels are read and measured once for the program's life.
            for (int i = 0; i < panel::kRowKinds; ++i) {
                const auto row = static_cast<panel::Row>(i);
                // Rows with a fixed place keep the marker and no text. The loop further down reads
                // the cache only for centred rows.
                m_nCachedLabelX[std::size_t(i)] = panel::kCentredLabel;
                if (panel::LabelX(row, m_nLanguage) != panel::kCentredLabel)
                    continue;
                const panel::RowLabel label = panel::LabelOfRow(row);
                m_strCachedLabel[std::size_t(i)] = PanelText(label.key, label.text);
                // Measuring works here because the panel font was selected into dc above. Moving
                // this before SelectObject() would centre the labels by the width of another font.
                m_nCachedLabelX[std::size_t(i)] =
                    panel::CentredLabelX(GetTextWidth(&dc, m_strCachedLabel[std::size_t(i)].c_str()));
            }
            m_bLabelsCached = true;
        }
        panel::Texts texts;
        for (int i = 0; i < panel::kRowKinds; ++i) {
            const auto row = static_cast<panel::Row>(i);
            const int x = panel::LabelX(row, m_nLanguage);
            const panel::RowLabel label = panel::LabelOfRow(row);
            if (x == panel::kCentredLabel) {
                texts.rowLabel[std::size_t(i)] = m_strCachedLabel[std::size_t(i)];
                texts.rowLabelX[std::size_t(i)] = m_nCachedLabelX[std::size_t(i)];
            } else {
                // A row without a text key shows its built-in label as it stands.
                texts.rowLabel[std::size_t(i)] = label.key ? PanelText(label.key, label.text) : label.text;
                texts.rowLabelX[std::size_t(i)] = x;
            }
        }
        texts.frequency = PanelText("IDC_FREQUENCY", "Frequency");
        texts.stop = PanelText("IDS_STOP", "Stop");
        texts.pause = PanelText("IDS_PAUSE", "Pause");
        texts.play = PanelText("IDS_PLAY", "Play");
        texts.timeShift = PanelText("IDS_TIMESHIFT", "* TimeShift");
        texts.record = PanelText("IDS_REC", "* REC");
        texts.scheduleRecord = PanelText("IDS_SCHEDULE_REC", "Schedule REC");
        // The names of the sources are read only while an independent recording runs; otherwise
        // these entries stay empty. The array is indexed by the SOURCE_ constants.
        if (m_bIndependentRecording && g_bRecording) {
            texts.sourceName[SOURCE_DVB] = PanelText("IDS_DVB", "DVB");
            texts.sourceName[SOURCE_COMPOSITE] = PanelText("IDS_AVIN", "Composite");
            texts.sourceName[SOURCE_SVIDEO] = PanelText("IDS_SVIDEO", "S-Video");
            texts.sourceName[SOURCE_ANALOG_TV] = PanelText("IDS_TV", "Analog TV");
            texts.sourceName[SOURCE_FM] = PanelText("IDS_FM", "FM");
        }

        if (!nothingToPaint) {
            // The skin object lives for this one paint and is built anew from the data folder the
            // next time.
            PanelSkin skin(m_strDataFolder / panel::kSkinFolder);
            const panel::PaintResult result = panel::PaintPanel(dc, PanelStateNow(), skin, texts);
            // The flag is only set here, never cleared, so a later paint without the full-screen
            // panel does not undo it.
            if (result.fsPanelPainted)
                m_bFsPanelPainted = true;
        }
        // The font must leave the DC before it is destroyed. It was declared after dc and so is
        // destroyed first, and GDI does not delete a font that is still selected.
        dc.SelectObject(oldFont);
    }
    // The flag is good for one paint. OnDeferredMouseMove() sets it before it invalidates a hover
    // mark, so that moving over the buttons does not refit the video each time. Every other paint
    // that gets this far refits it, even one with an empty update rectangle.
    if (m_bSkipVideoRefit)
        m_bSkipVideoRefit = false;
    else
        ResizeVideo();
    m_bFirstPaintPending = false;
    CResizingDialog::OnPaint();
}

// ---- Tooltips --------------------------------------------------------------------------------------------

BOOL CTVApplicationDlg::CreateButtonTips()
{
    // The tips are rebuilt from nothing: the old control goes first, then the list of its tools.
    // This makes the method safe to call again after any change of source, full-screen state or
    // channel list, which is when the texts and rectangles change.
    if (m_TipCtrl.m_hWnd)
        m_TipCtrl.DestroyWindow();
    m_ButtonTips.clear();
    if (!m_hWnd)
        return FALSE;
    m_TipCtrl.Create(this);
    m_TipCtrl.Activate(TRUE);
    const auto path = DataFilePath(panel::kButtonTableFile);
    const ButtonTableReadResult table = ReadButtonTable(path);
    // A table that cannot be opened ends the build with an empty tip list. A table that opens but
    // has a problem is reported and the buttons that were read from it are still used.
    if (!table.opened) {
        ReportButtonTableOnce("CTVApplicationDlg::CreateButtonTips(): " + path.string() +
                              " cannot be opened; the panel has no tooltips");
        return FALSE;
    }
    if (!table.problem.empty())
        ReportButtonTableOnce("CTVApplicationDlg::CreateButtonTips(): " + path.string() + ": " + table.problem);
    // This is the number the table declares; the loop below goes by the records actually read.
    m_nButtonCount = table.declaredCount;
    ButtonTipTextState textState;
    textState.fileSource = g_nSource == SOURCE_FILE;
    textState.fullScreen = g_bFullScreen;
    textState.fmSource = g_nSource == SOURCE_FM;
    for (std::size_t i = 0; i < table.buttons.size(); ++i) {
        const PanelButton& record = table.buttons[i];
        std::string text;
        switch (ChooseButtonTipText(record.id, textState)) {
        case ButtonTipText::PlayPause: text = PanelText("IDS_PLAY_PAUSE", "Play /Pause"); break;
        case ButtonTipText::Restore: text = PanelText("IDS_RESTORE", "Restore"); break;
        case ButtonTipText::FrequencyDown: text = PanelText("IDS_FREQUENCY_DOWN", "Frequency Down"); break;
        case ButtonTipText::FrequencyUp: text = PanelText("IDS_FREQUENCY_UP", "Frequency Up"); break;
        // Button texts are numbered from 1 and records from 0, so the record at index 0 takes text
        // 1.
        case ButtonTipText::PanelButton: text = PanelButtonText(int(i) + 1); break;
        }
        AddButtonTip(record, text);
    }
    return TRUE;
}

void CTVApplicationDlg::AddButtonTip(const PanelButton& record, const std::string& text)
{
    ButtonTipLayout layout;
    GetClientRect(&layout.client);
    layout.fullScreen = g_bFullScreen;
    layout.channelListShown = g_bChannelListShown;
    layout.analogTv = !g_bNoAnalogTv;
    layout.composite = !g_bNoComposite;
    layout.sVideo = !g_bNoSVideo;
    layout.fm = !g_bNoFm;
    layout.pipRows = g_bPipAvailable && !g_bUsbTvBox && !g_bMiniUsbBox;
    layout.dualDvb = g_bDualDvbBoard;
    // One record can yield several tips, each with its own rectangle. The loop variable is not
    // const because the tool needs a writable text pointer and the tip is moved into the list at
    // the end.
    for (ButtonTip& tip : ButtonTipsFor(record, text, layout)) {
        TOOLINFO info;
        // TTF_SUBCLASS lets the tooltip control watch the window's mouse messages itself, so no
        // handler here relays them.
        info.uFlags = TTF_SUBCLASS;
        info.hwnd = m_hWnd;
        info.uId = 0;
        info.rect = tip.rect;
        info.lpszText = tip.text.data();
        // The message is sent, not posted, so info and the text it points to outlive the call. The
        // tip may be moved away only afterwards.
        if (m_TipCtrl.m_hWnd)
            m_TipCtrl.SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info));
        m_ButtonTips.push_back(std::move(tip));
    }
}

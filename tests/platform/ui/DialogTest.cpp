// Modal and modeless dialogs from templates, data exchange, keyboard handling and property sheets.
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/UiTesting.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QTest>
#include <QTimer>

using namespace platform::ui;
namespace script = platform::ui::testing;
using uitest::RecordingWindow;

namespace {

// Exercises dialogs and property sheets by running their loops and acting from inside them.
// DoModal blocks the test body, so the work is handed in beforehand: ScanDialog posts kCheck to
// itself and runs onStart when the loop dispatches it, while the sheet tests use
// uitest::WhenVisible. The callback has to end the loop, through EndDialog, a key or a button, and
// the results are compared after DoModal returns. Property pages write to a journal owned by the
// test, which makes the order of calls across pages comparable as one list.
constexpr UINT kCheck = WM_USER + 5;

const DialogTemplate& ScanLikeTemplate()
{
    // WS_GROUP on 1174 opens the radio group, so DDX_Radio counts 1174 as 0 and 1175 as 1. Tests
    // that need another style must change a copy, because this object is shared.
    static const DialogTemplate t = {
        "Scan new Frequency...",
        420,
        260,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            dlg::LText("Frequency [kHz]", 1139, 10, 10, 120, 18),
            dlg::EditText(1138, 140, 8, 120, 22),
            dlg::EditText(1163, 140, 36, 260, 60, ES_MULTILINE | ES_READONLY | WS_BORDER),
            dlg::ComboBox(1143, 10, 104, 150, 150),
            dlg::CheckBox("PAT", 1159, 180, 104, 60, 20),
            dlg::RadioButton("Auto Scan", 1174, 10, 134, 120, 20, BS_AUTORADIOBUTTON | WS_GROUP),
            dlg::RadioButton("Transponder Scan", 1175, 140, 134, 150, 20),
            dlg::ListView(1152, 10, 160, 400, 60),
            dlg::DefPushButton("OK", IDOK, 250, 228, 75, 24),
            dlg::PushButton("Cancel", IDCANCEL, 335, 228, 75, 24),
        }};
    return t;
}

class ScanDialog : public CDialog {
public:
    explicit ScanDialog(CWnd* parent = nullptr) : CDialog(ScanLikeTemplate(), parent) {}

    // These starting values have to show up in the controls: mode 1 checks radio button 1175, and
    // modulation 2 selects "32QAM".
    UINT frequency = 11953000;
    std::string info = "Service ID:\t3\r\nfree/CA:\t\tfree";
    int pat = 1;
    int mode = 1;
    int modulation = 2;
    CComboBox modulationCombo;
    CListCtrl list;
    std::function<void(ScanDialog&)> onStart;
    bool controlsAtInit = false;
    int initCount = 0;

protected:
    // Serves both directions: the base OnInitDialog copies members into the controls, and
    // UpdateData(TRUE) reads the controls back into the members.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1143, modulationCombo);
        DDX_Control(pDX, 1152, list);
        DDX_Text(pDX, 1138, frequency);
        DDX_Text(pDX, 1163, info);
        DDX_Check(pDX, 1159, pat);
        DDX_Radio(pDX, 1174, mode);
        DDX_CBIndex(pDX, 1143, modulation);
    }
    BOOL OnInitDialog() override
    {
        ++initCount;
        // Recorded before the base call, to show that the template's controls exist by the time
        // OnInitDialog is entered.
        controlsAtInit = GetDlgItem(1138) && GetDlgItem(1152) && GetDlgItem(IDOK);
        // The entries must be in place before the base call, whose exchange selects index 2. The
        // control is fetched by id because modulationCombo is not bound until that exchange.
        for (const char* text : {"Not Defined", "16QAM", "32QAM", "64QAM"})
            if (CWnd* combo = GetDlgItem(1143))
                static_cast<CComboBox*>(combo)->AddString(text);
        CDialog::OnInitDialog();
        ShowWindow(SW_SHOW);
        MapMessage(kCheck, [this](WPARAM, LPARAM) -> LRESULT {
            if (onStart)
                onStart(*this);
            return 0;
        });
        // Posted rather than sent, so onStart runs from the modal loop after OnInitDialog has
        // returned.
        PostMessage(kCheck);
        return TRUE;
    }
};

TEST(Dialogs, TemplateControlsExistBeforeOnInitDialogAndExchangeData)
{
    script::ResetScripts();
    ScanDialog dialog;
    bool checked = false;
    dialog.onStart = [&](ScanDialog& d) {
        EXPECT_TRUE(d.controlsAtInit);
        EXPECT_EQ(d.GetDlgItemText(1138), "11953000");
        EXPECT_EQ(d.GetDlgItemText(1163), "Service ID:\t3\r\nfree/CA:\t\tfree");
        EXPECT_EQ(d.IsDlgButtonChecked(1159), UINT(BST_CHECKED));
        EXPECT_EQ(d.GetCheckedRadioButton(1174, 1175), 1175);
        EXPECT_EQ(d.modulationCombo.GetCurSel(), 2);
        EXPECT_EQ(d.modulationCombo.GetLBText(2), "32QAM");
        // The bound member is the control's object from now on.
        EXPECT_EQ(CWnd::FromHandle(d.GetDlgItem(1152)->m_hWnd), &d.list);

        d.SetDlgItemText(1138, "12000000");
        d.CheckRadioButton(1174, 1175, 1174);
        // Index 3 is "64QAM", the last of the four entries.
        d.modulationCombo.SetCurSel(3);
        EXPECT_TRUE(d.UpdateData(TRUE));
        EXPECT_EQ(d.frequency, 12000000u);
        EXPECT_EQ(d.mode, 0);
        EXPECT_EQ(d.modulation, 3);

        // The leading digits do not count as a value: the whole text is refused, frequency keeps
        // 12000000 and the focus moves to the field.
        d.SetDlgItemText(1138, "12 GHz");
        EXPECT_FALSE(d.UpdateData(TRUE));
        EXPECT_EQ(d.frequency, 12000000u) << "a value that did not validate leaves the member";
        EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(1138));
        d.SetDlgItemText(1138, "-5");
        EXPECT_FALSE(d.UpdateData(TRUE)) << "negative text for an unsigned field";
        // Proves that the callback ran to its end; without it, expectations that were never
        // reached would go unnoticed.
        checked = true;
        // 7 is no button id, so the test can see that DoModal hands back exactly what EndDialog
        // was given.
        d.EndDialog(7);
    };
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_TRUE(checked);
    EXPECT_EQ(dialog.initCount, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    const auto boxes = script::ShownMessageBoxes();
    // One box for each of the two rejected inputs, "12 GHz" and "-5".
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Please enter a positive integer.");
    EXPECT_EQ(boxes[1].text, "Please enter a positive integer.");
    EXPECT_EQ(boxes[0].icon, MB_ICONEXCLAMATION);
}

TEST(Dialogs, OwnerTimersAndPostedMessagesRunInsideTheModalLoop)
{
    std::vector<std::string> journal;
    RecordingWindow main(&journal, "main");
    ASSERT_TRUE(main.CreateTopLevel("Pravix"));
    main.ShowWindow(SW_SHOW);
    ScanDialog dialog(&main);
    int ticks = 0;
    bool popupSeen = false;
    bool dialogVisible = false;
    // The handler sits on the owner, yet its ticks arrive while the dialog's loop is running. Both
    // flags are overwritten on each tick, so after the loop they hold what the third tick saw,
    // just before EndDialog.
    main.MapMessage(WM_TIMER, [&](WPARAM id, LPARAM) -> LRESULT {
        if (id != 13)
            return 0;
        ++ticks;
        popupSeen = main.GetLastActivePopup() == &dialog;
        dialogVisible = dialog.IsWindowVisible();
        if (ticks == 3)
            dialog.EndDialog(IDOK);
        return 0;
    });
    // Started before DoModal, because nothing after that call runs until the dialog has ended.
    ASSERT_TRUE(main.SetTimer(13, 10));
    EXPECT_EQ(dialog.DoModal(), IDOK);
    main.KillTimer(13);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(popupSeen) << "the open dialog is the main window's last active popup";
    EXPECT_TRUE(dialogVisible);
    // With the dialog gone, the window is its own last active popup again.
    EXPECT_EQ(main.GetLastActivePopup(), &main);
}

TEST(Dialogs, EnterPressesTheDefaultButtonEscapeAndCloseCancel)
{
    struct Case {
        const char* what;
        std::function<void(ScanDialog&)> act;
        INT_PTR expected;
    };
    // Enter and Escape are typed into the edit field, not a button, so the dialog itself has to
    // turn them into IDOK and IDCANCEL.
    const std::vector<Case> cases = {
        {"enter", [](ScanDialog& d) { QTest::keyClick(d.GetDlgItem(1138)->GetWidget(), Qt::Key_Return); }, IDOK},
        {"escape", [](ScanDialog& d) { QTest::keyClick(d.GetDlgItem(1138)->GetWidget(), Qt::Key_Escape); }, IDCANCEL},
        {"close", [](ScanDialog& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL},
        {"cancel button", [](ScanDialog& d) { static_cast<CButton*>(d.GetDlgItem(IDCANCEL))->Click(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case, so no result or focus carries over from the one before.
        ScanDialog dialog;
        dialog.onStart = [&](ScanDialog& d) {
            d.GetDlgItem(1138)->SetFocus();
            c.act(d);
        };
        EXPECT_EQ(dialog.DoModal(), c.expected) << c.what;
    }
}

TEST(Dialogs, TheEndOfAModalLoopGoesThroughTheDialogsDestroyWindow)
{
    class Restoring : public ScanDialog {
    public:
        int destroyed = 0;
        // A count of 1 shows that the end of the loop reaches this override, and does so once. The
        // base call is still needed to destroy the window and clear m_hWnd.
        BOOL DestroyWindow() override
        {
            ++destroyed;  // the scan dialog puts the video window back here
            return ScanDialog::DestroyWindow();
        }
    } dialog;
    dialog.onStart = [](ScanDialog& d) { d.EndDialog(IDCANCEL); };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.destroyed, 1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(Dialogs, ADialogLeftHiddenByOnInitDialogIsShownWhenTheLoopIdles)
{
    class Hidden : public ScanDialog {
    protected:
        BOOL OnInitDialog() override
        {
            ScanDialog::OnInitDialog();
            // Undoes the ShowWindow(SW_SHOW) in ScanDialog::OnInitDialog, so the dialog enters its
            // loop hidden.
            ShowWindow(SW_HIDE);
            visibleAtInit = IsWindowVisible();
            // The tick is delivered by the loop, which lets OnTimer look at the visibility after
            // OnInitDialog has returned.
            SetTimer(1, 0);
            return FALSE;
        }
        void OnTimer(UINT_PTR) override
        {
            KillTimer(1);
            visibleLater = IsWindowVisible();
            EndDialog(IDOK);
        }

    public:
        // Both flags start with the opposite of the expected value, so a hook that never ran fails
        // the test.
        bool visibleAtInit = true;
        bool visibleLater = false;
    } dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(dialog.visibleAtInit);
    EXPECT_TRUE(dialog.visibleLater);
}

// ---- Property sheets ----------------------------------------------------------------------------

DialogTemplate PageTemplate(const char* title)
{
    // Returned by value, so each test keeps its templates in locals declared before the pages that
    // use them.
    return DialogTemplate{title, 300, 160, WS_CHILD | WS_CAPTION, 0, {dlg::EditText(1303, 10, 10, 100, 22)}};
}

// A page that records each hook call as text plus its index, such as "apply 2", and can be told to
// refuse. It stores a plain pointer to the journal, so the vector must outlive the page.
class JournalPage : public CPropertyPage {
public:
    JournalPage(const DialogTemplate& t, int index, std::vector<std::string>* journal) : CPropertyPage(t), index_(index), journal_(journal) {}
    int inits = 0;
    int refuseApplies = 0;
    bool refuseCancel = false;

protected:
    BOOL OnInitDialog() override
    {
        ++inits;
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnApply() override
    {
        // Counts down: with 1, the first OnApply refuses and the second goes through, so a test
        // can retry without resetting the page.
        if (refuseApplies > 0) {
            --refuseApplies;
            Note("refuse");
            return FALSE;
        }
        Note("apply");
        return CPropertyPage::OnApply();
    }
    // Only records the call; the base version is not invoked. OnCancel does the same.
    void OnOK() override { Note("ok"); }
    BOOL OnQueryCancel() override
    {
        Note("query cancel");
        // FALSE keeps the sheet open, and then no page receives OnCancel.
        return !refuseCancel;
    }
    void OnCancel() override { Note("cancel"); }

private:
    void Note(const std::string& what) { journal_->push_back(what + " " + std::to_string(index_)); }
    int index_;
    std::vector<std::string>* journal_;
};

TEST(PropertySheets, PagesInitialiseOnFirstShowAndApplyChangedPagesInOrder)
{
    std::vector<std::string> journal;
    const DialogTemplate t0 = PageTemplate("Directory");
    const DialogTemplate t1 = PageTemplate("Schedule Recording");
    const DialogTemplate t2 = PageTemplate("TV Setting");
    JournalPage p0(t0, 0, &journal), p1(t1, 1, &journal), p2(t2, 2, &journal);
    CPropertySheet sheet("Setting");
    sheet.AddPage(&p0);
    sheet.AddPage(&p1);
    sheet.AddPage(&p2);
    bool ran = false;
    uitest::WhenVisible(sheet, [&] {
        ran = true;
        EXPECT_EQ(p0.inits, 1);
        EXPECT_EQ(p1.m_hWnd, nullptr) << "pages are built when first shown";
        EXPECT_EQ(p2.m_hWnd, nullptr);
        CWnd* apply = sheet.GetDlgItem(ID_APPLY_NOW);
        ASSERT_NE(apply, nullptr);
        EXPECT_FALSE(apply->IsWindowEnabled());

        // Visits page 2, then 1, then 2 again, by index and by pointer, so a repeated
        // initialisation would raise p2.inits to 2.
        EXPECT_TRUE(sheet.SetActivePage(2));
        EXPECT_TRUE(sheet.SetActivePage(1));
        EXPECT_TRUE(sheet.SetActivePage(&p2));
        EXPECT_EQ(p2.inits, 1) << "a page initialises once";
        EXPECT_EQ(p1.inits, 1);
        EXPECT_EQ(sheet.GetActivePage(), &p2);

        // Page 2 is marked before page 0, yet the journal expects 0 first: pages are applied in
        // sheet order, not in the order they changed. Page 1 has been created but is unmodified,
        // so it is left out.
        p2.SetModified();
        p0.SetModified();
        EXPECT_TRUE(apply->IsWindowEnabled());
        sheet.PressButton(PSBTN_APPLYNOW);
        EXPECT_EQ(journal, (std::vector<std::string>{"apply 0", "ok 0", "apply 2", "ok 2"}));
        EXPECT_FALSE(p0.IsModified());
        EXPECT_FALSE(p2.IsModified());
        EXPECT_FALSE(apply->IsWindowEnabled());
        EXPECT_TRUE(sheet.IsWindowVisible()) << "Apply keeps the sheet open";

        journal.clear();
        // Page 2 is in front at this point, so finding p1 active afterwards shows that the refusal
        // switched pages.
        p1.refuseApplies = 1;
        p1.SetModified();
        sheet.PressButton(PSBTN_OK);
        EXPECT_EQ(journal, (std::vector<std::string>{"refuse 1"}));
        EXPECT_EQ(sheet.GetActivePage(), &p1) << "the refusing page comes to the front";
        EXPECT_TRUE(p1.IsModified());
        // refuseApplies is back at 0, so this press succeeds and ends the loop. The journal is not
        // cleared in between, which is why "refuse 1" also leads the final list.
        sheet.PressButton(PSBTN_OK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(ran);
    // The second OK applies page 1 and lets the unchanged pages finish.
    EXPECT_EQ(journal, (std::vector<std::string>{"refuse 1", "apply 1", "ok 1", "ok 0", "ok 2"}));
    EXPECT_EQ(p0.m_hWnd, nullptr);
}

TEST(PropertySheets, TheSheetHoldsItsTabsTheWholePageAndTheButtons)
{
    std::vector<std::string> journal;
    const DialogTemplate t0 = PageTemplate("Display");
    JournalPage p0(t0, 0, &journal);
    CPropertySheet sheet("Setting");
    sheet.AddPage(&p0);
    uitest::WhenVisible(sheet, [&] {
        CRect client, page, ok;
        sheet.GetClientRect(&client);
        p0.GetWindowRect(&page);
        // Window rectangles are in screen coordinates; both are converted to the sheet's client
        // area so that they can be compared with each other and with client.
        sheet.ScreenToClient(&page);
        sheet.GetDlgItem(IDOK)->GetWindowRect(&ok);
        sheet.ScreenToClient(&ok);
        // The page keeps the template's full height of 160, so the sheet has to grow around it
        // instead of clipping it.
        EXPECT_EQ(page.Height(), t0.height);
        EXPECT_GT(page.top, 7) << "the page lies below the tabs";
        EXPECT_GE(ok.top, page.bottom);
        EXPECT_LE(ok.bottom, client.bottom) << "the buttons are inside the sheet";
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST(PropertySheets, CancelAsksEveryCreatedPageAndACloseByTitleCancels)
{
    std::vector<std::string> journal;
    const DialogTemplate t0 = PageTemplate("Directory");
    const DialogTemplate t1 = PageTemplate("Schedule Recording");
    // p1 is never shown, so its window is never created and no entry with index 1 appears in the
    // journal.
    JournalPage p0(t0, 0, &journal), p1(t1, 1, &journal);
    CPropertySheet sheet("Setting");
    sheet.AddPage(&p0);
    sheet.AddPage(&p1);
    uitest::WhenVisible(sheet, [&] {
        // The refused attempt leaves one "query cancel 0". The later close adds a second query and
        // then "cancel 0".
        p0.refuseCancel = true;
        sheet.PressButton(PSBTN_CANCEL);
        EXPECT_TRUE(sheet.IsWindowVisible()) << "a page may refuse the cancel";
        p0.refuseCancel = false;
        // Looks the sheet up by title alone, as other code would do to close it, and WM_CLOSE then
        // has to take the same path as Cancel.
        const HWND found = FindWindow(nullptr, "Setting");
        ASSERT_EQ(found, sheet.m_hWnd);
        SendMessage(found, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(journal, (std::vector<std::string>{"query cancel 0", "query cancel 0", "cancel 0"}))
        << "only the created page is asked";
}

TEST(Dialogs, ModelessDialogShowsItselfAndDestroysCleanly)
{
    DialogTemplate t = ScanLikeTemplate();
    // Set on a copy, so the shared template stays without WS_VISIBLE for the other tests.
    t.style |= WS_VISIBLE;
    CDialog dialog;
    ASSERT_TRUE(dialog.CreateIndirect(t));
    EXPECT_TRUE(dialog.IsWindowVisible());
    CRect client;
    dialog.GetClientRect(&client);
    // The template's 420 by 260 describe the client area; a frame or title bar comes on top of
    // that.
    EXPECT_EQ(client.Width(), t.width);
    EXPECT_EQ(client.Height(), t.height);
    // Kept aside so that the handle can still be tested after DestroyWindow.
    const HWND hwnd = dialog.m_hWnd;
    dialog.EndDialog(IDOK);
    EXPECT_FALSE(dialog.IsWindowVisible()) << "a modeless dialog is only hidden";
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace

// A button's click that opens a dialog: the nested dialog takes the user's clicks while the
// button's own click is still being handled.
TEST(Dialogs, ADialogOpenedByAButtonClickTakesInputWhileTheClickIsHandled)
{
    // Static because a local class such as Outer may not use automatic variables of the enclosing
    // function.
    static const DialogTemplate outerTemplate = {"Outer", 200, 100, DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, {
        dlg::PushButton("Open", 1001, 10, 10, 80, 24)}};
    static const DialogTemplate innerTemplate = {"Inner", 200, 100, DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, {
        dlg::DefPushButton("OK", IDOK, 10, 10, 80, 24)}};
    class Outer : public CDialog {
    public:
        Outer() : CDialog(outerTemplate) { MapCommand(1001, &Outer::OnOpen); }
        INT_PTR innerResult = 0;
        void OnOpen()
        {
            // Runs inside the handler of the outer button, so the inner loop is nested in a click
            // that has not finished yet.
            CDialog inner(innerTemplate, this);
            uitest::WhenVisible(inner, [&inner] {
                // The user clicks OK; should the click never arrive, the dialog is ended so the
                // case can tell.
                QTest::mouseClick(inner.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
                QTimer::singleShot(2000, [&inner] {
                    if (inner.m_hWnd)
                        inner.EndDialog(IDABORT);
                });
            });
            innerResult = inner.DoModal();
        }
    };
    Outer outer;
    uitest::WhenVisible(outer, [&outer] {
        // Returns after OnOpen and its nested loop are done, so innerResult is set before the
        // outer dialog is ended.
        QTest::mouseClick(outer.GetDlgItem(1001)->GetWidget(), Qt::LeftButton);
        outer.EndDialog(IDOK);
    });
    outer.DoModal();
    EXPECT_EQ(outer.innerResult, IDOK) << "the click on the nested dialog's button was lost";
}

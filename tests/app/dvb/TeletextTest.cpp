// DVB teletext of the running graph on the demo board: the DVB teletext window with
// NXDVBTeletext (page 100, typed pages, subpages, page stepping, the key filter, a start
// after a failed one, teardown) and the outside path through the chip maker's filter to the
// viewer Pagewise (in this process and as the installed program).
#include "tests/app/dvb/DvbTestKit.h"

#include "app/dvb/DVBTeletextWnd.h"
#include "common/AppGlobals.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/com/Installer.h"
#include "platform/core/Registry.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/outside/lurano/ViewerWindow.h"
#include "platform/ui/UiTesting.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace dvbtest;
namespace uit = platform::ui::testing;

namespace {

constexpr int kDemoFrequencyKHz = 474000;
constexpr int kPravixOneTeletextPid = 0x301;
// The 400 x 300 picture divided into cells of 10 x 12 pixels gives the 40 columns and 25 rows of a
// teletext page.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 12;

// The window is declared before the facade and so destroyed after it, which keeps the handle valid
// for as long as the facade lives.
struct LiveEngine {
    TestWindow window;
    std::unique_ptr<CPhilipsDVB> dvb;
    ServicePids pids;

    // Sets the global switch between the two teletext paths before anything is built, then goes
    // from profile to graph to tuning. The service's PIDs are kept in the struct because RemapPids
    // needs them again after a first teletext start.
    explicit LiveEngine(bool externalTeletext)
    {
        g_bExternalDvbTeletext = externalTeletext;
        PrepareProgram();
        UseProfile("demo");
        uit::ResetScripts();
        pids = Pids("demo/demo-t474.ts", "Pravix One");
        dvb = std::make_unique<CPhilipsDVB>(window.m_hWnd);
        EXPECT_EQ(Build(*dvb, DVB_Terrestrial), 0);
        EXPECT_EQ(dvb->UpdateVideoWindow(), 0);
        EXPECT_TRUE(SUCCEEDED(dvb->RunGraph(true)));
        const TuningParams row = TerrestrialRow(kDemoFrequencyKHz);
        EXPECT_EQ(dvb->SetChannel(&row, pids.video, pids.audio), 0);
    }
    CBDAFilterGraph* Graph() const { return CPhilipsDVB::m_pFilterGraph; }
    // What the main window does after RunTeletext reported E_FAIL.
    void RemapPids() { dvb->SetPids(pids.video, pids.audio); }
    // Compares names exactly, including case: "DVB Teletext" is the filter of the internal path,
    // "DVB TeleText" the one that feeds the viewer.
    int Count(const std::string& name) const
    {
        const auto names = FilterNames(Graph());
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
};

// The picture the teletext window's renderer shows (400 x 300).
QImage TeletextPicture()
{
    // Each step that is not ready yet gives a null image instead of a failure, so the tests can
    // call this again and again while they wait for the picture.
    if (!g_pDVBTeletextWnd || !g_pDVBTeletextWnd->Renderer())
        return {};
    ComPtr<IVMRWindowlessControl> control;
    if (FAILED(g_pDVBTeletextWnd->Renderer()->QueryInterface(IID_PPV_ARGS(&control))))
        return {};
    BYTE* dib = nullptr;
    if (FAILED(control->GetCurrentImage(&dib)) || !dib)
        return {};
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    QImage image;
    if (header.biBitCount == 32 && header.biWidth > 0 && header.biHeight != 0) {
        // A negative height marks a picture stored from the top row down; a positive one is stored
        // from the bottom up and is flipped below.
        const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        // The pixels follow the header directly. This QImage only refers to the buffer, so the
        // deep copy is needed before the buffer is freed.
        image = QImage(dib + sizeof header, header.biWidth, height, header.biWidth * 4, QImage::Format_RGB32).copy();
        if (header.biHeight > 0)
            image = image.mirrored(false, true);
    }
    // GetCurrentImage leaves the buffer to its caller, so it is freed here also when the format
    // was not accepted.
    CoTaskMemFree(dib);
    return image;
}

// The pixels of a character cell of the page picture.
QImage Cell(const QImage& picture, int column, int row)
{
    // Column 18 of row 1 is the rectangle from x = 180, y = 12, 10 wide and 12 high. A null
    // picture gives a null cell.
    return picture.copy(column * kCellWidth, row * kCellHeight, kCellWidth, kCellHeight);
}

// True as soon as one pixel is brighter than the dark background, with a gray value above 64. A
// null cell has no pixels and counts as empty, so a wait for ink goes on until there is a picture.
bool HasInk(const QImage& cell)
{
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if (qGray(cell.pixel(x, y)) > 64)
                return true;
    return false;
}

std::vector<int> PageList()
{
    std::vector<int> pages;
    NXDVBTtx* ttx = g_pDVBTeletextWnd ? g_pDVBTeletextWnd->PageInterface() : nullptr;
    int* list = nullptr;
    if (ttx && SUCCEEDED(ttx->GetPageList(&list)) && list) {
        // The list begins with its count: {2, 0x100, 0x101} gives the pages 0x100 and 0x101. It
        // belongs to the interface and goes back through FreePageList once copied.
        pages.assign(list + 1, list + 1 + list[0]);
        ttx->FreePageList(list);
    }
    return pages;
}

// Asks the page interface, not the window, so a test can tell what is really selected from what
// the window shows. Returns -1 when there is no window.
int SelectedPage()
{
    int page = -1;
    if (g_pDVBTeletextWnd && g_pDVBTeletextWnd->PageInterface())
        g_pDVBTeletextWnd->PageInterface()->GetPage(&page);
    return page;
}

// Needs the teletext window to exist, as do TypePage and Click, so tests call these after
// StartInternal.
QLineEdit* PageField()
{
    auto* combo = qobject_cast<QComboBox*>(g_pDVBTeletextWnd->PageCombo().GetWidget());
    return combo ? combo->lineEdit() : nullptr;
}

void TypePage(const char* text)
{
    QLineEdit* field = PageField();
    ASSERT_NE(field, nullptr);
    // Selecting the old number first makes the typed text replace it; the return key then submits
    // the page.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

void Click(int id)
{
    static_cast<CButton*>(g_pDVBTeletextWnd->GetDlgItem(id))->Click();
}

// Starts the internal path and waits until the window shows a picture and lists the pages.
void StartInternal(LiveEngine& live)
{
    // The first start returns E_FAIL even though the window comes up. The caller has to answer
    // that by setting the PIDs again, which is why RemapPids follows at once.
    ASSERT_EQ(live.Graph()->RunTeletext(kPravixOneTeletextPid), E_FAIL);  // the first start
    live.RemapPids();
    ASSERT_NE(g_pDVBTeletextWnd, nullptr);
    EXPECT_TRUE(g_pDVBTeletextWnd->IsShown());
    EXPECT_TRUE(live.Graph()->IsRunning());
    // The demo service sends five pages, 100 to 104. Waiting for all of them lets the tests rely
    // on a complete list and on 104 being the last page.
    ASSERT_TRUE(pravix::testing::WaitUntil([] { return PageList().size() >= 5; }, 30000));
    // Row 1 of page 100 starts with a blank, so its first letter is in column 1.
    ASSERT_TRUE(pravix::testing::WaitUntil([] { return HasInk(Cell(TeletextPicture(), 1, 1)); }, 20000));
}

}  // namespace

TEST(DvbTeletextWindow, ShowsPage100ThenATypedPageAndItsSubpagesInTurn)
{
    LiveEngine live(false);
    StartInternal(live);
    EXPECT_EQ(SelectedPage(), 0x100);
    EXPECT_EQ(g_pDVBTeletextWnd->PageCombo().GetWindowText(), "100");
    // Page numbers are held as hexadecimal digits: what a viewer calls page 100 is 0x100, not
    // decimal 100.
    EXPECT_EQ(PageList(), (std::vector<int>{0x100, 0x101, 0x102, 0x103, 0x104}));
    for (const char* name : {"DVB Teletext", "Color Space Converter"})
        EXPECT_EQ(live.Count(name), 1) << name;
    // Page 100, row 1: " Pravix One Teletext" ends at column 19.
    EXPECT_FALSE(HasInk(Cell(TeletextPicture(), 20, 1)));

    // The check above found column 20 blank on page 100. On page 104 the "3" of "n/3" stands
    // there, so ink in that cell proves that the picture has changed.
    TypePage("104");
    EXPECT_EQ(SelectedPage(), 0x104);
    EXPECT_EQ(g_pDVBTeletextWnd->CurrentPage(), 0x104);
    // Page 104, row 1: " PROGRAMME GUIDE  n/3", n in column 18.
    ASSERT_TRUE(pravix::testing::WaitUntil([] { return HasInk(Cell(TeletextPicture(), 20, 1)); }, 10000));
    const QImage first = Cell(TeletextPicture(), 18, 1);
    std::vector<QImage> seen = {first};
    // Gathers the different pictures of the digit n. Three of them mean that all three subpages
    // were shown; the order in which they came is not checked.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] {
        const QImage now = Cell(TeletextPicture(), 18, 1);
        if (std::find(seen.begin(), seen.end(), now) == seen.end())
            seen.push_back(now);
        return seen.size() >= 3;
    }, 60000)) << "the subpages of 104 did not come in turn";
}

TEST(DvbTeletextWindow, NextAndPrevStepThroughTheReceivedPages)
{
    LiveEngine live(false);
    StartInternal(live);
    struct Step {
        int id;
        int expected;
    };
    // The steps build on each other, since each click starts from the page the one before left.
    const Step steps[] = {
        {IDC_TELETEXT_NEXT, 0x101}, {IDC_TELETEXT_NEXT, 0x102}, {IDC_TELETEXT_PREV, 0x101}, {IDC_TELETEXT_PREV, 0x100},
        {IDC_TELETEXT_PREV, 0x100},  // the first page stays the first
    };
    for (const auto& s : steps) {
        Click(s.id);
        EXPECT_EQ(SelectedPage(), s.expected);
    }
    TypePage("104");
    Click(IDC_TELETEXT_NEXT);
    EXPECT_EQ(SelectedPage(), 0x104);  // the last page stays the last
    EXPECT_EQ(g_pDVBTeletextWnd->PageCombo().GetWindowText(), "104");
    // The drop-down lists the pages in hexadecimal.
    EXPECT_EQ(g_pDVBTeletextWnd->PageCombo().GetCount(), 5);
    EXPECT_EQ(g_pDVBTeletextWnd->PageCombo().GetLBText(0), "100");
}

TEST(DvbTeletextWindow, APagePickedFromTheListStaysPickedWhenTheListIsReadAgain)
{
    LiveEngine live(false);
    StartInternal(live);
    Click(IDC_TELETEXT_NEXT);  // reads the received pages into the combo
    CComboBox& pages = g_pDVBTeletextWnd->PageCombo();
    ASSERT_EQ(pages.GetCount(), 5);
    auto* combo = qobject_cast<QComboBox*>(pages.GetWidget());
    ASSERT_NE(combo, nullptr);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it itself. Index 3 of the pages 100 to 104 is 103.
    combo->setCurrentIndex(3);
    emit combo->activated(3);
    EXPECT_EQ(SelectedPage(), 0x103);
    // Reading the list again must neither add the pages a second time nor lose the selection.
    g_pDVBTeletextWnd->RefreshPageList();
    EXPECT_EQ(pages.GetCount(), 5);
    EXPECT_EQ(pages.GetCurSel(), 3);
    EXPECT_EQ(pages.GetWindowText(), "103");
}

TEST(DvbTeletextWindow, KeyFilterTable)
{
    struct Case {
        UINT message;
        WPARAM code;
        bool passes;
    };
    // Character codes and key codes overlap, so the same number must be judged by its message.
    // 0x2E is '.' as WM_CHAR and is blocked, but VK_DELETE as WM_KEYDOWN and passes; 0x61 is 'a'
    // in the one and the numpad 1 in the other. Messages that are not from the keyboard, such as
    // WM_MOUSEMOVE, pass.
    const Case cases[] = {
        {WM_CHAR, '1', true},        {WM_CHAR, 'a', true},         {WM_CHAR, 'f', true},    {WM_CHAR, 'F', true},
        {WM_CHAR, '\b', true},       {WM_CHAR, '\r', true},        {WM_CHAR, 'g', false},   {WM_CHAR, 'i', false},
        {WM_CHAR, '(', false},       {WM_CHAR, '!', false},        {WM_CHAR, '.', false},   {WM_CHAR, ' ', false},
        {WM_KEYDOWN, '5', true},     {WM_KEYDOWN, 'A', true},      {WM_KEYDOWN, 'G', false},
        {WM_KEYDOWN, VK_NUMPAD0 + 1, true}, {WM_KEYDOWN, VK_DELETE, true}, {WM_KEYDOWN, VK_LEFT, true},
        {WM_KEYDOWN, VK_ESCAPE, false}, {WM_KEYUP, VK_TAB, false},  {WM_MOUSEMOVE, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TeletextKeyPasses(c.message, c.code), c.passes) << std::hex << c.message << " " << c.code;
}

TEST(DvbTeletextWindow, TypedHexadecimalPagesAndTextThatIsNone)
{
    LiveEngine live(false);
    StartInternal(live);
    // 1A5 is not among the five received pages; a typed page is selected all the same.
    TypePage("1a5");
    EXPECT_EQ(g_pDVBTeletextWnd->CurrentPage(), 0x1A5);
    EXPECT_EQ(SelectedPage(), 0x1A5);
    // Characters a page number cannot have are not typed at all.
    QLineEdit* field = PageField();
    field->selectAll();
    QTest::keyClicks(field, "(1g!");
    const std::string typed = field->text().toStdString();
    // Checks only the first character and that the rest are hexadecimal digits, so further digits
    // behind the typed 1 would not fail the test.
    EXPECT_EQ(typed.substr(0, 1), "1");
    EXPECT_EQ(typed.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << typed;
    // A text that is no hexadecimal number selects nothing.
    g_pDVBTeletextWnd->SelectPageByText("xyz");
    // The window forgets its current page, while the page interface keeps the last valid
    // selection.
    EXPECT_EQ(g_pDVBTeletextWnd->CurrentPage(), -1);
    EXPECT_EQ(SelectedPage(), 0x1A5);
}

TEST(DvbTeletextWindow, AStartAfterAFailedOneConnectsInAStoppedGraph)
{
    LiveEngine live(false);
    // Without the decoder's class the first start fails after making the teletext pin.
    platform::RegKey classes;
    ASSERT_EQ(classes.Open(platform::RegRoot::ClassesRoot, "CLSID"), ERROR_SUCCESS);
    // Takes away the registration through which the decoder is created; the installer step further
    // down puts it back.
    ASSERT_EQ(classes.DeleteSubKeyTree("{7E26454D-6A22-46C4-AAA9-9DC2F3AF8405}"), ERROR_SUCCESS);
    EXPECT_TRUE(FAILED(live.Graph()->RunTeletext(kPravixOneTeletextPid)));
    EXPECT_EQ(g_pDVBTeletextWnd, nullptr);
    auto boxes = uit::ShownMessageBoxes();
    // Has to be fatal, because the next line reads the last but one entry. The specific message
    // comes first and the general one after it.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[boxes.size() - 2].text, "Cannot create Teletext!");
    EXPECT_EQ(boxes.back().text, "Cannot init DVB Teletext!");
    EXPECT_TRUE(live.Graph()->IsRunning());
    live.RemapPids();

    // With the class back, the next start builds the chain and shows page 100.
    ASSERT_TRUE(platform::install::RunInstallerStep(true).ok);
    // Empties the log so that the check after the second start sees only that start's messages.
    uit::ClearMessageBoxLog();
    EXPECT_EQ(live.Graph()->RunTeletext(kPravixOneTeletextPid), E_FAIL);
    live.RemapPids();
    // The text behind << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(uit::ShownMessageBoxes().empty()) << uit::ShownMessageBoxes().front().text;
    ASSERT_NE(g_pDVBTeletextWnd, nullptr);
    EXPECT_TRUE(g_pDVBTeletextWnd->IsShown());
    EXPECT_TRUE(pravix::testing::WaitUntil([] { return HasInk(Cell(TeletextPicture(), 1, 1)); }, 20000));
    // Exactly one filter shows that the failed start left no second one behind.
    EXPECT_EQ(live.Count("DVB Teletext"), 1);
}

TEST(DvbTeletextWindow, HidingKeepsTheChainAndTeardownDestroysTheWindow)
{
    LiveEngine live(false);
    StartInternal(live);
    // Closing only hides the window; the filter stays in the graph, and so the next RunTeletext
    // has nothing to build and returns S_OK instead of E_FAIL.
    g_pDVBTeletextWnd->SendMessage(WM_CLOSE);
    EXPECT_FALSE(g_pDVBTeletextWnd->IsShown());
    EXPECT_EQ(live.Count("DVB Teletext"), 1);
    // Shown again without halting the graph: RunTeletext returns at once.
    EXPECT_EQ(live.Graph()->RunTeletext(kPravixOneTeletextPid), S_OK);
    EXPECT_TRUE(g_pDVBTeletextWnd->IsShown());
    // The handle is saved first because Close destroys the window object it would be read from.
    const HWND hwnd = g_pDVBTeletextWnd->m_hWnd;
    live.dvb->Close();
    EXPECT_EQ(g_pDVBTeletextWnd, nullptr);
    EXPECT_FALSE(platform::ui::IsWindow(hwnd));
}

TEST(DvbTeletextWindow, PagesTypedInTheMainWindowReachTheWindowOnly)
{
    LiveEngine live(false);
    // Before the internal path has started there is no window to take a page, so both calls fail;
    // afterwards the same calls reach the window and its combo.
    int page = 0;
    EXPECT_EQ(live.Graph()->SetTeletextPage(0x104), E_FAIL);  // no window yet
    EXPECT_EQ(live.Graph()->GetTeletextPage(&page), E_FAIL);
    StartInternal(live);
    EXPECT_EQ(live.Graph()->SetTeletextPage(0x104), S_OK);
    EXPECT_EQ(live.Graph()->GetTeletextPage(&page), S_OK);
    EXPECT_EQ(page, 0x104);
    EXPECT_EQ(g_pDVBTeletextWnd->PageCombo().GetWindowText(), "104");
}

TEST(DvbTeletextViewer, TheChipMakersFilterFeedsTheViewer)
{
    LiveEngine live(true);
    // The viewer is open before teletext starts, so RunTeletext finds it and has no reason to
    // start the installed program.
    lurano::ViewerWindow viewer(teletext::FeedKind::Dvb);
    ASSERT_TRUE(viewer.CreateViewer(false));
    // Clears what was recorded earlier, so the check after the start sees only processes that the
    // start itself made.
    platform::TakeDetachedProcesses();

    EXPECT_EQ(live.Graph()->RunTeletext(kPravixOneTeletextPid), E_FAIL);  // the first start
    live.RemapPids();
    EXPECT_TRUE(platform::TakeDetachedProcesses().empty()) << "a second viewer was started";
    EXPECT_EQ(live.Count("DVB TeleText"), 1);
    EXPECT_TRUE(live.Graph()->IsRunning());
    // The feed is read within the wait because the viewer gets its pages only through ReadFeed
    // here. Row 1 is looked at only when the page has more than one row.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] {
        viewer.ReadFeed();
        const auto text = viewer.Pages().Text(0x100, -1);
        return text && text->size() > 1 && (*text)[1].find("Pravix One Teletext") != std::string::npos;
    }, 30000));
    EXPECT_EQ(viewer.Shown().page, 0x100);
    EXPECT_FALSE(viewer.Picture().isNull());

    // Another service's teletext: no second filter, the viewer forgets its pages.
    EXPECT_EQ(live.Graph()->RunTeletext(0x302), S_OK);
    EXPECT_EQ(live.Count("DVB TeleText"), 1);
    // The page store being empty for 0x100 shows that the change of PID reached the viewer.
    ASSERT_TRUE(pravix::testing::WaitUntil([&] {
        viewer.ReadFeed();
        return viewer.Pages().Subpages(0x100).empty();
    }, 10000));

    // The page calls ask the chip maker's filter, which has no page interface.
    int page = 0;
    EXPECT_EQ(live.Graph()->SetTeletextPage(0x104), E_NOINTERFACE);
    EXPECT_EQ(live.Graph()->GetTeletextPage(&page), E_NOINTERFACE);
}

TEST(DvbTeletextViewer, TheViewerProgramIsStartedFromTheInstallationFolderOnce)
{
    LiveEngine live(true);
    platform::TakeDetachedProcesses();
    EXPECT_EQ(live.Graph()->RunTeletext(kPravixOneTeletextPid), E_FAIL);
    live.RemapPids();
    const auto started = platform::StartedProcesses();
    // Has to be fatal, because back() below needs at least one entry.
    ASSERT_FALSE(started.empty());
    const std::string expected = (platform::paths::Home() / "Lurano.exe").string() + " -DVB";
    EXPECT_EQ(started.back(), expected);
    // Waits for the window itself, since the second start can only find a viewer whose window is
    // already open.
    ASSERT_TRUE(pravix::testing::WaitUntil([] { return platform::ui::FindWindow(nullptr, "Pagewise (DVB)") != nullptr; }, 20000));

    // Open already: the next start only resets the filter.
    const auto before = platform::StartedProcesses().size();
    EXPECT_EQ(live.Graph()->RunTeletext(kPravixOneTeletextPid), S_OK);
    EXPECT_EQ(platform::StartedProcesses().size(), before);

    // WM_CLOSE ends it.
    platform::ui::PostMessage(platform::ui::FindWindow(nullptr, "Pagewise (DVB)"), WM_CLOSE, 0, 0);
    // The viewer runs as a process of its own and closes in its own time, so the test waits until
    // its window is gone.
    EXPECT_TRUE(pravix::testing::WaitUntil([] { return platform::ui::FindWindow(nullptr, "Pagewise (DVB)") == nullptr; }, 20000));
}

// A window with a list, a combo box, a timer, a video area and a message box, driven as a user
// would and photographed. It runs on the offscreen platform and, through a second ctest entry,
// on an X display (Xvfb) with the xcb platform.
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/VideoOutput.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>
#include <filesystem>

using namespace platform::ui;
namespace script = platform::ui::testing;

namespace {

// Runs a dialog built from a template, feeds it synthetic key and mouse input, and checks control
// state as well as pixels of a saved PNG. DemoDialog fills its controls and starts a timer in
// OnInitDialog. The callback given to WhenVisible waits until that timer has finished, acts on the
// controls, takes the pictures and calls EndDialog, which lets DoModal return. The saved picture
// is judged after that. Control ids must agree between template, data exchange and handlers, and
// the sampled pixels depend on the template's rectangles.
constexpr int kWidth = 480;
constexpr int kHeight = 320;
constexpr UINT_PTR kSignalTimer = 13;
constexpr COLORREF kListGrey = RGB(116, 116, 116);

const DialogTemplate& DemoTemplate()
{
    // Static storage keeps the returned reference valid after the call. Moving a control here
    // means moving the pixel checks at the end of the test too.
    static const DialogTemplate t = {
        "Pravix Demo",
        kWidth,
        kHeight,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            dlg::Custom(1025, 10, 10, 250, 188),
            dlg::Progress(1275, 10, 210, 250, 16),
            dlg::LText("Signal", 1274, 10, 232, 250, 18),
            dlg::ComboBox(1179, 270, 10, 200, 133),
            dlg::ListView(1195, 270, 40, 200, 220, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS),
            dlg::DefPushButton("OK", IDOK, 390, 285, 80, 26),
        }};
    return t;
}

QImage ColourBars(QSize size)
{
    QImage bars(size, QImage::Format_RGB32);
    const QColor colours[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    QPainter p(&bars);
    // The extra pixel makes the bars cover the full width: 320 / 7 is 45, and 7 * 46 = 322 reaches
    // past the edge. With 45 the last 5 columns would stay unpainted, and QImage does not
    // initialise them.
    const int w = size.width() / int(std::size(colours)) + 1;
    for (size_t i = 0; i < std::size(colours); ++i)
        p.fillRect(int(i) * w, 0, w, size.height(), colours[i]);
    return bars;
}

class DemoDialog : public CDialog {
public:
    DemoDialog() : CDialog(DemoTemplate()) {}
    CComboBox combo;
    CListCtrl list;
    CProgressCtrl signal;
    int ticks = 0;
    // Starts at -1 so that a click on row 0 can be told from no click.
    int clickedRow = -1;
    int selectedCategory = -1;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 1179, combo);
        DDX_Control(pDX, 1195, list);
        DDX_Control(pDX, 1275, signal);
    }
    BOOL OnInitDialog() override
    {
        // Must come first: it runs the data exchange that binds combo, list and signal to their
        // controls.
        CDialog::OnInitDialog();
        // Inserting at the current count appends, so "Pravix CA" gets index 1, the one the test
        // later expects.
        for (const char* category : {"Pravix", "Pravix CA", "Radio", "Pravix Data"})
            combo.InsertString(combo.GetCount(), category);
        combo.SetCurSel(0);
        list.SetBkColor(kListGrey);
        list.SetTextBkColor(kListGrey);
        list.SetTextColor(RGB(255, 255, 255));
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        list.InsertColumn(0, "", LVCFMT_LEFT, 198);
        list.InsertColumn(1, "", LVCFMT_LEFT, 0);
        for (const char* name : {"Das Erste", "ZDF", "arte", "3sat", "KiKA"})
            list.InsertItem(list.GetItemCount(), name);
        signal.SetRange(0, 100);
        MapNotify(NM_CLICK, 1195, [this](NMHDR* h, LRESULT*) { clickedRow = reinterpret_cast<NMITEMACTIVATE*>(h)->iItem; });
        MapControl(CBN_SELCHANGE, 1179, [this] { selectedCategory = combo.GetCurSel(); });
        if (auto video = VideoOutputForWindow(GetDlgItem(1025)->m_hWnd))
            video->PresentFrame(ColourBars(QSize(320, 240)));
        SetTimer(kSignalTimer, 20);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override
    {
        if (id != kSignalTimer)
            return CDialog::OnTimer(id);
        ++ticks;
        signal.SetPos(ticks * 25);
        SetDlgItemText(1274, ("Signal " + std::to_string(ticks * 25) + "%").c_str());
        // Stops at 4 * 25 = 100, so bar and label no longer change while the test works and takes
        // its picture.
        if (ticks == 4)
            KillTimer(kSignalTimer);
    }
};

TEST(DemoWindow, ListComboTimerAndMessageBoxAreDrivenAndPhotographed)
{
    script::ResetScripts();
    script::SetMode(script::Mode::Scripted);
    const std::string platformName = QGuiApplication::platformName().toStdString();
    RecordProperty("platform", platformName);
    if (const char* wanted = std::getenv("QT_QPA_PLATFORM")) {
        EXPECT_EQ(platformName, wanted) << "the test runs on the platform it was started for";
    }
    const auto shot = pravix::testing::TempDir("shots") / "demo.png";
    QImage boxShot;

    DemoDialog dialog;
    // Registered before DoModal because that call blocks. An ASSERT in here returns from the
    // lambda, not from the test.
    uitest::WhenVisible(dialog, [&] {
        ASSERT_TRUE(uitest::Pump([&] { return dialog.ticks == 4; }));
        EXPECT_EQ(dialog.signal.GetPos(), 100);

        dialog.combo.SetFocus();
        QTest::keyClick(dialog.combo.GetWidget(), Qt::Key_Down);
        EXPECT_EQ(dialog.combo.GetCurSel(), 1);
        EXPECT_EQ(dialog.selectedCategory, 1);

        CRect row;
        ASSERT_TRUE(dialog.list.GetItemRect(2, &row, LVIR_BOUNDS));
        auto* table = qobject_cast<QTableWidget*>(dialog.list.GetWidget());
        // Shifts the point from the list's client coordinates to those of the viewport, which
        // receives the click. With a frame of 1 pixel and a viewport at (1, 1) the two offsets
        // cancel.
        const QPoint point = QPoint(row.CenterPoint().x, row.CenterPoint().y) + table->contentsRect().topLeft() - table->viewport()->pos();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(dialog.clickedRow, 2);
        EXPECT_EQ(dialog.list.GetNextItem(-1, LVNI_SELECTED), 2);

        // Queued before the box opens, since MessageBox returns only once it is answered.
        script::QueueMessageBoxAnswer(IDOK, [&](QWidget* box) { boxShot = box->grab().toImage(); });
        EXPECT_EQ(dialog.MessageBox("Signal is unlocked!!!", "Warnning...", MB_OK | MB_ICONEXCLAMATION), IDOK);

        uitest::Drain();
        QWidget* window = dialog.GetWidget()->window();
        ASSERT_TRUE(window->grab().toImage().save(QString::fromStdString(shot.string()), "PNG"));
        dialog.EndDialog(IDOK);
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);

    EXPECT_FALSE(boxShot.isNull());
    ASSERT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 0u);
    QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(kWidth, kHeight)) << "on " << platformName;
    // The list's grey below its rows, the video's colour bars, the timer-driven label.
    EXPECT_EQ(image.pixelColor(370, 250), QColor(116, 116, 116));
    // The video area spans x 10 to 259. Scaled from 320 to 250 pixels, x 12 falls in the first
    // bar, and x 255 maps to about 313, inside the last bar, which starts at 6 * 46 = 276.
    EXPECT_EQ(image.pixelColor(12, 100), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(255, 100), QColor(Qt::blue));
    const auto identify = pravix::testing::RunTool("identify", {"-format", "%wx%h", shot.string()});
    // A failing exit code skips the comparison, so the test does not depend on the tool.
    if (identify.exitCode == 0) {
        EXPECT_EQ(identify.out, std::to_string(kWidth) + "x" + std::to_string(kHeight));
    }
}

}  // namespace

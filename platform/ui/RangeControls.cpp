// Progress bars, sliders (track bars) and spin (up-down) controls.
#include "platform/ui/Controls.h"

#include "platform/ui/Controls_p.h"

#include <QBoxLayout>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>

#include <cstdlib>

using namespace platform::ui::detail;
using namespace platform::ui::controls;

namespace {

// Backs progress bars, sliders and spin buttons with Qt widgets while callers keep using window
// messages. For each kind a create function builds the widget and a proc function turns messages
// into calls on it; a KindOps table pairs the two. Wrapper methods such as CSliderCtrl::SetPos
// send those same messages. What the widget can't hold, such as the progress step or the spin
// position, sits in a ControlState hung on the window record. User actions travel the other way,
// as scroll messages to the parent.
constexpr int kDefaultProgressMax = 100;
constexpr int kDefaultProgressStep = 10;
constexpr int kDefaultSliderMax = 100;
constexpr int kDefaultSpinLower = 100;  // the system's default range runs from 100 down to 0
constexpr int kDefaultSpinUpper = 0;

// ---- Progress bar -------------------------------------------------------------------------------

struct ProgressState : ControlState {
    int step = kDefaultProgressStep;
};

// Makes the state on first use. The cast relies on the control slot of a progress record holding
// nothing but a ProgressState, so never call this with a record of another kind.
ProgressState& ProgressOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<ProgressState>();
    return static_cast<ProgressState&>(*r.control);
}

QWidget* CreateProgress(WindowRecord& r, QWidget* parent, const char*)
{
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setRange(0, kDefaultProgressMax);
    bar->setValue(0);
    bar->setOrientation((r.style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    Filter(bar);
    return bar;
}

bool ProgressProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* bar = qobject_cast<QProgressBar*>(r.widget.data());
    if (!bar)
        return false;
    // QProgressBar ignores a value outside its range, so without the clamp a PBM_SETPOS of 150 on
    // a 0..100 bar would leave it unmoved instead of full.
    auto setPos = [bar](int pos) {
        const int old = bar->value();
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
        return old;
    };
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        *result = MAKELRESULT(WORD(bar->minimum()), WORD(bar->maximum()));
        // The 16-bit form has the lower bound in the low word and the upper bound in the high
        // word, both signed: SHORT turns 0xFFCE into -50 rather than 65486.
        const int low = message == PBM_SETRANGE ? int(SHORT(LOWORD(lParam))) : int(wParam);
        const int high = message == PBM_SETRANGE ? int(SHORT(HIWORD(lParam))) : int(lParam);
        // Saved before setRange, because Qt resets the bar when its value falls outside the new
        // range. A bar at 80 given 0..50 ends at 50. An upper bound below the lower one is raised
        // to it, so 10..5 becomes 10..10.
        const int pos = bar->value();
        bar->setRange(low, std::max(low, high));
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
        return true;
    }
    case PBM_GETPOS:
        *result = bar->value();
        return true;
    case PBM_SETPOS:
        *result = setPos(int(wParam));
        return true;
    case PBM_DELTAPOS:
        *result = setPos(bar->value() + int(wParam));
        return true;
    case PBM_SETSTEP:
        *result = ProgressOf(r).step;
        ProgressOf(r).step = int(wParam);
        return true;
    case PBM_STEPIT: {
        // An overshoot carries on from the minimum: on 0..100 at 95 with step 10, next is 105 and
        // the bar lands on 5. Only the upper end wraps; a negative step stops at the minimum
        // through the clamp in setPos.
        int next = bar->value() + ProgressOf(r).step;
        if (next > bar->maximum())
            next = bar->minimum() + (next - bar->maximum());
        *result = setPos(next);
        return true;
    }
    default:
        return false;
    }
}

// ---- Slider -------------------------------------------------------------------------------------

struct SliderState : ControlState {
    // Scroll code left by the actionTriggered handler for the valueChanged handler, which sets it
    // back to -1. A value change that finds -1 is not reported to the parent.
    int pendingCode = -1;
};

SliderState& SliderOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<SliderState>();
    return static_cast<SliderState&>(*r.control);
}

// Packs the code into the low word and the position into the high word of wParam. Only 16 bits of
// the position fit: 70000 arrives as 4464, so a parent with larger ranges has to ask with
// TBM_GETPOS.
void NotifySliderScroll(HWND hwnd, UINT code, int pos)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record || !record->parent)
        return;
    const UINT message = (record->style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    platform::ui::SendMessage(record->parent, message, MAKEWPARAM(WORD(code), WORD(pos)), reinterpret_cast<LPARAM>(hwnd));
}

QWidget* CreateSlider(WindowRecord& r, QWidget* parent, const char*)
{
    const HWND hwnd = Hwnd(r);
    auto* slider = new QSlider((r.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    slider->setRange(0, kDefaultSliderMax);
    slider->setTickPosition((r.style & TBS_NOTICKS) ? QSlider::NoTicks : (r.style & TBS_BOTH) ? QSlider::TicksBothSides : QSlider::TicksBelow);
    Filter(slider);
    // Qt emits actionTriggered before the new value is set, so a parent told from here would still
    // read the old position with TBM_GETPOS. The handler only notes the code, and valueChanged
    // sends it.
    QObject::connect(slider, &QSlider::actionTriggered, slider, [hwnd](int action) {
        RecordPtr record = RecordOf(hwnd);
        if (!record)
            return;
        UINT code = TB_THUMBTRACK;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
        default: return;  // drags report through sliderMoved
        }
        SliderOf(*record).pendingCode = int(code);
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [hwnd](int value) {
        RecordPtr record = RecordOf(hwnd);
        if (!record)
            return;
        // Taken and cleared before the parent is told, because its handler may change the range,
        // and with it the value, which enters this handler again.
        const int code = SliderOf(*record).pendingCode;
        SliderOf(*record).pendingCode = -1;
        if (code < 0)
            return;
        NotifySliderScroll(hwnd, UINT(code), value);
        NotifySliderScroll(hwnd, TB_ENDTRACK, value);
    });
    // A drag reports its moves as TB_THUMBTRACK and ends with TB_THUMBPOSITION and TB_ENDTRACK. It
    // sets no pendingCode, which keeps valueChanged from reporting the same move again.
    QObject::connect(slider, &QSlider::sliderMoved, slider, [hwnd](int value) { NotifySliderScroll(hwnd, TB_THUMBTRACK, value); });
    QObject::connect(slider, &QSlider::sliderReleased, slider, [hwnd, slider] {
        NotifySliderScroll(hwnd, TB_THUMBPOSITION, slider->value());
        NotifySliderScroll(hwnd, TB_ENDTRACK, slider->value());
    });
    return slider;
}

bool SliderProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* slider = qobject_cast<QSlider*>(r.widget.data());
    if (!slider)
        return false;
    switch (message) {
    case TBM_GETPOS:
        *result = slider->value();
        return true;
    case TBM_SETPOS: {
        // A position set by message must not come back to the parent as a scroll message.
        const QSignalBlocker quiet(slider);
        slider->setValue(int(lParam));
        slider->update();
        return true;
    }
    case TBM_SETRANGE:
        slider->setRange(int(SHORT(LOWORD(lParam))), int(SHORT(HIWORD(lParam))));
        return true;
    case TBM_SETRANGEMIN:
        slider->setMinimum(int(lParam));
        return true;
    case TBM_SETRANGEMAX:
        slider->setMaximum(int(lParam));
        return true;
    case TBM_GETRANGEMIN:
        *result = slider->minimum();
        return true;
    case TBM_GETRANGEMAX:
        *result = slider->maximum();
        return true;
    case TBM_SETTICFREQ:
        slider->setTickInterval(int(wParam));
        return true;
    case TBM_SETPAGESIZE:
        *result = slider->pageStep();
        slider->setPageStep(int(lParam));
        return true;
    case TBM_SETLINESIZE:
        *result = slider->singleStep();
        slider->setSingleStep(int(lParam));
        return true;
    default:
        return false;
    }
}

// ---- Spin (up-down) -----------------------------------------------------------------------------

struct SpinState : ControlState {
    // The ends are kept as given, and lower may be the larger number, as in the default. Code that
    // needs numeric bounds sorts the two first.
    int lower = kDefaultSpinLower;
    int upper = kDefaultSpinUpper;
    int pos = 0;
    HWND buddy = nullptr;
};

SpinState& SpinOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<SpinState>();
    return static_cast<SpinState&>(*r.control);
}

// Stores the position and, with UDS_SETBUDDYINT, mirrors it in the buddy's text. std::clamp needs
// the smaller bound first, hence the sorting; in the default range of 100 to 0, a position of 120
// becomes 100.
void SetSpinPos(WindowRecord& r, int pos)
{
    SpinState& s = SpinOf(r);
    s.pos = std::clamp(pos, std::min(s.lower, s.upper), std::max(s.lower, s.upper));
    if ((r.style & UDS_SETBUDDYINT) && RecordOf(s.buddy))
        platform::ui::SetWindowText(s.buddy, std::to_string(s.pos).c_str());
}

// The user may have typed into the buddy since the last step, so its number replaces the stored
// position. Text that doesn't start with a number keeps the old position; "12 pt" reads as 12, and
// 250 in the default range as 100.
int ReadSpinPos(WindowRecord& r)
{
    SpinState& s = SpinOf(r);
    if ((r.style & UDS_SETBUDDYINT) && RecordOf(s.buddy)) {
        char buffer[32] = {};
        platform::ui::GetWindowText(s.buddy, buffer, int(sizeof(buffer)));
        char* end = nullptr;
        const long v = std::strtol(buffer, &end, 10);
        if (end != buffer)
            s.pos = std::clamp(int(v), std::min(s.lower, s.upper), std::max(s.lower, s.upper));
    }
    return s.pos;
}

// Asks before it moves: UDN_DELTAPOS carries the old position and the planned step, and a non-zero
// answer cancels. The new position is stored before the scroll messages go out, so a parent that
// queries it then gets the new value.
void SpinStep(HWND hwnd, bool up)
{
    RecordPtr record = RecordOf(hwnd);
    if (!record)
        return;
    SpinState& s = SpinOf(*record);
    const int current = ReadSpinPos(*record);
    // Up means toward the upper end, not toward larger numbers: a range of 0 to 50 gives +1, the
    // default 100 to 0 gives -1.
    const int delta = (s.upper >= s.lower) == up ? 1 : -1;
    NMUPDOWN block;
    block.iPos = current;
    block.iDelta = delta;
    // The parent's handler may destroy the control, hence the second lookup. It may also change
    // iDelta, so the sum below uses block.iDelta and not delta.
    if (NotifyParent(hwnd, &block.hdr, UDN_DELTAPOS) != 0 || !RecordOf(hwnd))
        return;
    const int low = std::min(s.lower, s.upper);
    const int high = std::max(s.lower, s.upper);
    int next = current + block.iDelta;
    // Past an end, the position goes to the opposite end with UDS_WRAP and stops at the near one
    // without it; the excess is dropped. In 0 to 10, a step of 5 from 8 gives 13, which becomes 0
    // or 10.
    if (next > high)
        next = (record->style & UDS_WRAP) ? low : high;
    if (next < low)
        next = (record->style & UDS_WRAP) ? high : low;
    SetSpinPos(*record, next);
    if (record->parent) {
        const UINT message = (record->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
        platform::ui::SendMessage(record->parent, message, MAKEWPARAM(SB_THUMBPOSITION, WORD(next)), reinterpret_cast<LPARAM>(hwnd));
        if (RecordOf(hwnd))
            platform::ui::SendMessage(record->parent, message, MAKEWPARAM(SB_ENDSCROLL, WORD(next)), reinterpret_cast<LPARAM>(hwnd));
    }
}

void AlignToBuddy(WindowRecord& r)
{
    SpinState& s = SpinOf(r);
    RecordPtr buddy = RecordOf(s.buddy);
    if (!buddy || !buddy->widget || !r.widget || !(r.style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)))
        return;
    QRect b = buddy->widget->geometry();
    const int w = r.widget->width();
    if (r.style & UDS_ALIGNRIGHT) {
        // The buddy gives up the width the arrows need. With the buddy at 10, 100 wide, and w at
        // 20, it shrinks to 80; QRect::right() is then 89, the last pixel inside, so the arrows
        // start at 90.
        b.setWidth(std::max(0, b.width() - w));
        r.widget->setGeometry(b.right() + 1, b.top(), w, b.height());
    } else {
        r.widget->setGeometry(b.left(), b.top(), w, b.height());
        b.setLeft(b.left() + w);
    }
    buddy->widget->setGeometry(b);
}

QWidget* CreateSpin(WindowRecord& r, QWidget* parent, const char*)
{
    const HWND hwnd = Hwnd(r);
    auto* box = new QWidget(parent);
    const bool horizontal = r.style & UDS_HORZ;
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* first = new QToolButton(box);
    auto* second = new QToolButton(box);
    first->setArrowType(horizontal ? Qt::LeftArrow : Qt::UpArrow);
    second->setArrowType(horizontal ? Qt::RightArrow : Qt::DownArrow);
    for (QToolButton* b : {first, second}) {
        // Auto-repeat makes a held arrow emit clicked again and again, so it keeps stepping.
        // NoFocus leaves the keyboard focus where it was.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    // The up (or right) arrow moves toward the upper end.
    QObject::connect(first, &QToolButton::clicked, box, [hwnd, horizontal] { SpinStep(hwnd, !horizontal); });
    QObject::connect(second, &QToolButton::clicked, box, [hwnd, horizontal] { SpinStep(hwnd, horizontal); });
    Filter(box);
    if (r.style & UDS_AUTOBUDDY) {
        RecordPtr previous;
        // Picks the sibling with the highest id below this one's: among 11, 14 and 17, a spin
        // button with id 15 gets 14. Without such a sibling the buddy stays null.
        for (auto& s : Registry::Get().All())
            if (s->parent == r.parent && s->id < r.id && !s->topLevel && (!previous || s->id > previous->id))
                previous = s;
        if (previous)
            SpinOf(r).buddy = ToHwnd(*previous);
    }
    return box;
}

bool SpinProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    SpinState& s = SpinOf(r);
    switch (message) {
    case UDM_SETRANGE:
        // The upper end is in the low word here, the reverse of PBM_SETRANGE;
        // CSpinButtonCtrl::SetRange packs it to match.
        s.lower = SHORT(HIWORD(lParam));
        s.upper = SHORT(LOWORD(lParam));
        return true;
    case UDM_SETRANGE32:
        s.lower = int(wParam);
        s.upper = int(lParam);
        return true;
    case UDM_GETRANGE:
        *result = MAKELRESULT(WORD(s.upper), WORD(s.lower));
        return true;
    case UDM_GETRANGE32:
        if (wParam)
            *reinterpret_cast<int*>(wParam) = s.lower;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = s.upper;
        return true;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        // Read first, since SetSpinPos overwrites the buddy's text and with it a number the user
        // has just typed.
        const int old = ReadSpinPos(r);
        SetSpinPos(r, message == UDM_SETPOS ? int(SHORT(LOWORD(lParam))) : int(lParam));
        *result = old;
        return true;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32:
        *result = ReadSpinPos(r);
        return true;
    case UDM_SETBUDDY:
        *result = reinterpret_cast<LRESULT>(s.buddy);
        s.buddy = reinterpret_cast<HWND>(wParam);
        AlignToBuddy(r);
        return true;
    case UDM_GETBUDDY:
        *result = reinterpret_cast<LRESULT>(s.buddy);
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace platform::ui::detail {

const KindOps& ProgressOps()
{
    static const KindOps ops{CreateProgress, ProgressProc, Make<CProgressCtrl>};
    return ops;
}
const KindOps& SliderOps()
{
    static const KindOps ops{CreateSlider, SliderProc, Make<CSliderCtrl>};
    return ops;
}
const KindOps& SpinOps()
{
    static const KindOps ops{CreateSpin, SpinProc, Make<CSpinButtonCtrl>};
    return ops;
}
}  // namespace platform::ui::detail

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Progress, "msctls_progress32", "", style, rect, parent, id);
}

// Negative bounds survive WORD because ProgressProc reads the words back as SHORT.
void CProgressCtrl::SetRange(short lower, short upper)
{
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(WORD(lower), WORD(upper)));
}

void CProgressCtrl::SetRange32(int lower, int upper)
{
    SendMessage(PBM_SETRANGE32, WPARAM(lower), LPARAM(upper));
}

// Asks the widget itself, as ProgressProc has no message that only reads the range. Without a bar
// both bounds are 0.
void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    RecordPtr record = RecordOf(m_hWnd);
    auto* bar = record ? qobject_cast<QProgressBar*>(record->widget.data()) : nullptr;
    lower = bar ? bar->minimum() : 0;
    upper = bar ? bar->maximum() : 0;
}

int CProgressCtrl::SetPos(int position)
{
    return int(SendMessage(PBM_SETPOS, WPARAM(position), 0));
}

int CProgressCtrl::GetPos() const
{
    return int(platform::ui::SendMessage(m_hWnd, PBM_GETPOS, 0, 0));
}

int CProgressCtrl::OffsetPos(int delta)
{
    return int(SendMessage(PBM_DELTAPOS, WPARAM(delta), 0));
}

int CProgressCtrl::SetStep(int step)
{
    return int(SendMessage(PBM_SETSTEP, WPARAM(step), 0));
}

int CProgressCtrl::StepIt()
{
    return int(SendMessage(PBM_STEPIT, 0, 0));
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Slider, "msctls_trackbar32", "", style, rect, parent, id);
}

// Two messages keep full ints, which the packed TBM_SETRANGE can't carry. Qt keeps the range
// ordered in between: going from 0..100 to 200..300, the first message gives 200..200 and the
// second 200..300.
void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
    SendMessage(TBM_SETRANGEMAX, WPARAM(redraw), maximum);
}

void CSliderCtrl::GetRange(int& minimum, int& maximum) const
{
    minimum = GetRangeMin();
    maximum = GetRangeMax();
}

void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMIN, WPARAM(redraw), minimum);
}

void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMAX, WPARAM(redraw), maximum);
}

int CSliderCtrl::GetRangeMin() const
{
    return int(platform::ui::SendMessage(m_hWnd, TBM_GETRANGEMIN, 0, 0));
}

int CSliderCtrl::GetRangeMax() const
{
    return int(platform::ui::SendMessage(m_hWnd, TBM_GETRANGEMAX, 0, 0));
}

int CSliderCtrl::GetPos() const
{
    return int(platform::ui::SendMessage(m_hWnd, TBM_GETPOS, 0, 0));
}

void CSliderCtrl::SetPos(int position)
{
    SendMessage(TBM_SETPOS, TRUE, position);
}

void CSliderCtrl::SetTicFreq(int frequency)
{
    SendMessage(TBM_SETTICFREQ, WPARAM(frequency), 0);
}

int CSliderCtrl::SetPageSize(int size)
{
    return int(SendMessage(TBM_SETPAGESIZE, 0, size));
}

int CSliderCtrl::SetLineSize(int size)
{
    return int(SendMessage(TBM_SETLINESIZE, 0, size));
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::Spin, "msctls_updown32", "", style, rect, parent, id);
}

void CSpinButtonCtrl::SetRange(short lower, short upper)
{
    SendMessage(UDM_SETRANGE, 0, MAKELPARAM(WORD(upper), WORD(lower)));
}

void CSpinButtonCtrl::SetRange32(int lower, int upper)
{
    SendMessage(UDM_SETRANGE32, WPARAM(lower), LPARAM(upper));
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const
{
    platform::ui::SendMessage(m_hWnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}

int CSpinButtonCtrl::SetPos(int position)
{
    return int(SendMessage(UDM_SETPOS32, 0, LPARAM(position)));
}

int CSpinButtonCtrl::GetPos() const
{
    return int(platform::ui::SendMessage(m_hWnd, UDM_GETPOS32, 0, 0));
}

// Returns the buddy set before. Null stores a null handle; the former buddy is not widened again
// by what AlignToBuddy took from it.
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy)
{
    return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr), 0)));
}

CWnd* CSpinButtonCtrl::GetBuddy() const
{
    return FromHandle(reinterpret_cast<HWND>(platform::ui::SendMessage(m_hWnd, UDM_GETBUDDY, 0, 0)));
}

// Device contexts: painting through QPainter into window surfaces and memory bitmaps.
#include "platform/ui/Gdi.h"

#include "platform/core/Debug.h"
#include "platform/ui/Gdi_p.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>

using namespace platform::ui::detail;
using namespace platform::ui::gdi;

namespace {

constexpr int kScreenBits = 32;
constexpr int kScreenDpi = 96;
constexpr DWORD kRopMask = 0x00FF0000;

std::map<HDC, std::unique_ptr<CDC>>& DcWrappers()
{
    static auto* wrappers = new std::map<HDC, std::unique_ptr<CDC>>;
    return *wrappers;
}

HDC NewDC(DeviceContextTag::Kind kind)
{
    auto* dc = new DeviceContextTag;
    dc->kind = kind;
    dc->state.font = StockObject(SYSTEM_FONT);
    dc->state.pen = StockObject(BLACK_PEN);
    dc->state.brush = StockObject(WHITE_BRUSH);
    if (kind == DeviceContextTag::Kind::Memory)
        dc->state.bitmap = DefaultBitmap();
    return dc;
}

void Unselect(HGDIOBJ o)
{
    if (o && o->selected > 0)
        --o->selected;
}

void DestroyDC(HDC dc)
{
    if (!dc)
        return;
    {
        std::scoped_lock lock(GdiLock());
        Unselect(dc->state.bitmap);
        Unselect(dc->state.font);
        Unselect(dc->state.pen);
        Unselect(dc->state.brush);
        auto& wrappers = DcWrappers();
        if (auto it = wrappers.find(dc); it != wrappers.end()) {
            it->second->m_hDC = nullptr;
            wrappers.erase(it);
        }
    }
    if (dc->kind == DeviceContextTag::Kind::Surface && dc->flushOnClose && !dc->drawn.isEmpty()) {
        const std::uintptr_t id = dc->window;
        const QRect drawn = dc->drawn;
        auto flush = [id, drawn] {
            RecordPtr record = RecordOf(HwndFromId(id));
            if (!record || !record->widget)
                return;
            record->widget->update(drawn.translated(ClientOrigin(*record)));
        };
        if (OnUiThread())
            flush();
        else
            UiQueue::Get().Call(flush);
    }
    delete dc;
}

// A painter on the DC's target with its clips applied; inactive when there is nothing to draw on.
class DcPainter {
public:
    explicit DcPainter(HDC dc) : dc_(dc)
    {
        QImage* target = dc ? dc->Target() : nullptr;
        if (!target || target->isNull())
            return;
        painter_.begin(target);
        QRegion clip;
        bool clipped = false;
        if (dc->hasClip) {
            clip = dc->clip;
            clipped = true;
        }
        if (dc->state.hasUserClip) {
            clip = clipped ? clip.intersected(dc->state.userClip) : dc->state.userClip;
            clipped = true;
        }
        if (clipped)
            painter_.setClipRegion(clip);
    }
    bool Active() const { return painter_.isActive(); }
    QPainter& operator*() { return painter_; }
    QPainter* operator->() { return &painter_; }
    void Drew(const QRect& r)
    {
        if (dc_ && dc_->kind == DeviceContextTag::Kind::Surface)
            dc_->drawn |= r.normalized();
    }

private:
    HDC dc_;
    QPainter painter_;
};

QPen PenOf(HPEN pen)
{
    if (!pen || pen->penStyle == PS_NULL)
        return QPen(Qt::NoPen);
    QPen p(Qc(pen->color));
    p.setWidth(std::max(1, pen->penWidth));
    switch (pen->penStyle) {
    case PS_DASH: p.setStyle(Qt::DashLine); break;
    case PS_DOT: p.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: p.setStyle(Qt::DashDotLine); break;
    default: p.setStyle(Qt::SolidLine); break;
    }
    return p;
}

bool NullPen(HPEN pen)
{
    return !pen || pen->penStyle == PS_NULL;
}

bool NullBrush(HBRUSH brush)
{
    return !brush || brush->nullBrush;
}

QFont FontOf(HDC dc)
{
    HFONT f = dc ? dc->state.font : nullptr;
    return f ? f->font : StockObject(SYSTEM_FONT)->font;
}

QString StripPrefix(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&')
                out += '&';
            ++i;
            if (i < text.size() && text[i] != '&')
                out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

QPainter::CompositionMode ModeOfRop(DWORD rop, bool* ok)
{
    *ok = true;
    switch (rop) {
    case SRCCOPY: return QPainter::CompositionMode_Source;
    case SRCPAINT: return QPainter::RasterOp_SourceOrDestination;
    case SRCAND: return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT: return QPainter::RasterOp_SourceXorDestination;
    case NOTSRCCOPY: return QPainter::RasterOp_NotSource;
    default: *ok = false; return QPainter::CompositionMode_Source;
    }
}

}  // namespace

namespace platform::ui::detail {

HDC OpenSurfaceDC(WindowRecord& record, const QRegion& clip)
{
    HDC dc = NewDC(DeviceContextTag::Kind::Surface);
    dc->surface = record.surface;
    dc->lock = std::unique_lock<std::recursive_mutex>(record.surface->lock);
    dc->window = record.id;
    dc->hasClip = true;
    dc->clip = clip;
    QSize size;
    if (OnUiThread() && record.widget) {
        size = record.widget->size();
    } else {
        std::scoped_lock lock(Registry::Get().Lock());
        size = record.clientSize;
    }
    record.surface->Ensure(size);
    return dc;
}

void CloseSurfaceDC(HDC dc)
{
    DestroyDC(dc);
}

HDC OpenScratchDC()
{
    return NewDC(DeviceContextTag::Kind::Scratch);
}

void ScratchDCColors(HDC dc, ControlColors* colors)
{
    if (!dc || !colors)
        return;
    colors->haveText = dc->textColorSet;
    colors->text = dc->state.textColor;
    if (dc->bkColorSet && dc->state.bkMode == OPAQUE) {
        colors->haveBackground = true;
        colors->background = dc->state.bkColor;
    }
}

namespace {
thread_local HWND t_painting = nullptr;
}

PaintScope::PaintScope(HWND hwnd) : previous_(t_painting)
{
    t_painting = hwnd;
}

PaintScope::~PaintScope()
{
    t_painting = previous_;
}

HWND PaintScope::Current()
{
    return t_painting;
}

}  // namespace platform::ui::detail

// ---- CDC ---------------------------------------------------------------------------------------------

CDC::~CDC()
{
    if (owned_ && m_hDC)
        DestroyDC(m_hDC);
}

CDC* CDC::FromHandle(HDC dc)
{
    if (!dc)
        return nullptr;
    std::scoped_lock lock(GdiLock());
    auto& wrappers = DcWrappers();
    auto it = wrappers.find(dc);
    if (it == wrappers.end()) {
        auto wrapper = std::make_unique<CDC>();
        wrapper->m_hDC = dc;
        it = wrappers.emplace(dc, std::move(wrapper)).first;
    }
    return it->second.get();
}

BOOL CDC::Attach(HDC dc)
{
    if (m_hDC || !dc)
        return FALSE;
    m_hDC = dc;
    owned_ = true;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC dc = m_hDC;
    m_hDC = nullptr;
    owned_ = false;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC*)
{
    if (m_hDC)
        return FALSE;
    AttachOwned(NewDC(DeviceContextTag::Kind::Memory));
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    DestroyDC(m_hDC);
    m_hDC = nullptr;
    owned_ = false;
    return TRUE;
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object)
{
    return platform::ui::SelectObject(m_hDC, object);
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return CBitmap::FromHandle(SelectObject(bitmap ? bitmap->m_hObject : nullptr));
}

CFont* CDC::SelectObject(CFont* font)
{
    return CFont::FromHandle(SelectObject(font ? font->m_hObject : nullptr));
}

CPen* CDC::SelectObject(CPen* pen)
{
    return CPen::FromHandle(SelectObject(pen ? pen->m_hObject : nullptr));
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    return CBrush::FromHandle(SelectObject(brush ? brush->m_hObject : nullptr));
}

CGdiObject* CDC::SelectStockObject(int index)
{
    return CGdiObject::FromHandle(SelectObject(platform::ui::GetStockObject(index)));
}

CBitmap* CDC::GetCurrentBitmap() const
{
    return m_hDC ? CBitmap::FromHandle(m_hDC->state.bitmap) : nullptr;
}

CFont* CDC::GetCurrentFont() const
{
    return m_hDC ? CFont::FromHandle(m_hDC->state.font) : nullptr;
}

int CDC::SaveDC()
{
    if (!m_hDC)
        return 0;
    m_hDC->saved.push_back(m_hDC->state);
    return int(m_hDC->saved.size());
}

BOOL CDC::RestoreDC(int saved)
{
    if (!m_hDC || m_hDC->saved.empty())
        return FALSE;
    const size_t index = saved < 0 ? m_hDC->saved.size() - size_t(-saved) : size_t(saved) - 1;
    if (index >= m_hDC->saved.size())
        return FALSE;
    const auto state = m_hDC->saved[index];
    for (HGDIOBJ o : {state.bitmap, state.font, state.pen, state.brush})
        if (o)
            platform::ui::SelectObject(m_hDC, o);
    m_hDC->state = state;
    m_hDC->saved.resize(index);
    return TRUE;
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    if (!m_hDC)
        return CLR_INVALID;
    const COLORREF old = m_hDC->state.textColor;
    m_hDC->state.textColor = color;
    m_hDC->textColorSet = true;
    return old;
}

COLORREF CDC::GetTextColor() const
{
    return m_hDC ? m_hDC->state.textColor : CLR_INVALID;
}

COLORREF CDC::SetBkColor(COLORREF color)
{
    if (!m_hDC)
        return CLR_INVALID;
    const COLORREF old = m_hDC->state.bkColor;
    m_hDC->state.bkColor = color;
    m_hDC->bkColorSet = true;
    return old;
}

COLORREF CDC::GetBkColor() const
{
    return m_hDC ? m_hDC->state.bkColor : CLR_INVALID;
}

int CDC::SetBkMode(int mode)
{
    if (!m_hDC)
        return 0;
    const int old = m_hDC->state.bkMode;
    m_hDC->state.bkMode = mode;
    return old;
}

int CDC::GetBkMode() const
{
    return m_hDC ? m_hDC->state.bkMode : 0;
}

int CDC::SetStretchBltMode(int mode)
{
    if (!m_hDC)
        return 0;
    const int old = m_hDC->state.stretchMode;
    m_hDC->state.stretchMode = mode;
    return old;
}

BOOL CDC::TextOut(int x, int y, std::string_view text)
{
    DcPainter p(m_hDC);
    if (!p.Active())
        return m_hDC != nullptr;
    const QFont font = FontOf(m_hDC);
    const QFontMetrics metrics(font);
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QRect cell(x, y, metrics.horizontalAdvance(s), metrics.height());
    if (m_hDC->state.bkMode == OPAQUE)
        p->fillRect(cell, Qc(m_hDC->state.bkColor));
    p->setFont(font);
    p->setPen(Qc(m_hDC->state.textColor));
    p->drawText(QPoint(x, y + metrics.ascent()), s);
    p.Drew(cell);
    return TRUE;
}

int CDC::DrawText(std::string_view text, RECT* rect, UINT format)
{
    if (!m_hDC || !rect)
        return 0;
    const QFont font = FontOf(m_hDC);
    const QFontMetrics metrics(font);
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (!(format & DT_NOPREFIX))
        s = StripPrefix(s);
    if (format & DT_SINGLELINE)
        s.replace('\n', ' ').remove('\r');
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    if (format & DT_SINGLELINE)
        flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    else
        flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    QRect box(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    if (format & DT_END_ELLIPSIS)
        s = metrics.elidedText(s, Qt::ElideRight, box.width());
    const QRect needed = metrics.boundingRect(box, flags, s);
    if (format & DT_CALCRECT) {
        rect->right = rect->left + needed.width();
        rect->bottom = rect->top + needed.height();
        return needed.height();
    }
    DcPainter p(m_hDC);
    if (!p.Active())
        return needed.height();
    if (m_hDC->state.bkMode == OPAQUE)
        p->fillRect(needed.intersected(box), Qc(m_hDC->state.bkColor));
    if (!(format & DT_NOCLIP))
        p->setClipRect(box, Qt::IntersectClip);
    p->setFont(font);
    p->setPen(Qc(m_hDC->state.textColor));
    p->drawText(box, flags, s);
    p.Drew(box);
    return needed.height();
}

CSize CDC::GetTextExtent(std::string_view text) const
{
    const QFontMetrics metrics(FontOf(m_hDC));
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return CSize(metrics.horizontalAdvance(s), metrics.height());
}

BOOL CDC::GetCharWidth(UINT first, UINT last, int* widths) const
{
    if (!widths || last < first)
        return FALSE;
    const QFontMetrics metrics(FontOf(m_hDC));
    for (UINT c = first; c <= last; ++c)
        widths[c - first] = metrics.horizontalAdvance(QString(QChar(char16_t(c))));
    return TRUE;
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const
{
    if (!tm)
        return FALSE;
    const QFont font = FontOf(m_hDC);
    const QFontMetrics metrics(font);
    tm->tmHeight = metrics.height();
    tm->tmAscent = metrics.ascent();
    tm->tmDescent = metrics.descent();
    tm->tmInternalLeading = std::max(0, metrics.height() - font.pixelSize());
    tm->tmExternalLeading = metrics.leading();
    tm->tmAveCharWidth = metrics.averageCharWidth();
    tm->tmMaxCharWidth = metrics.maxWidth();
    tm->tmWeight = font.weight();
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop)
{
    if (!m_hDC)
        return FALSE;
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY || rop == DSTINVERT) {
        DcPainter p(m_hDC);
        if (!p.Active())
            return TRUE;
        const QRect r(x, y, width, height);
        if (rop == DSTINVERT) {
            p->setCompositionMode(QPainter::RasterOp_NotDestination);
            p->fillRect(r, Qt::black);
        } else {
            const COLORREF c = rop == BLACKNESS ? RGB(0, 0, 0) : rop == WHITENESS ? RGB(255, 255, 255) : BrushColor(m_hDC->state.brush);
            p->fillRect(r, Qc(c));
        }
        p.Drew(r);
        return TRUE;
    }
    return StretchBlt(x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, DWORD rop)
{
    if (!m_hDC || !source || !source->m_hDC)
        return FALSE;
    bool known = false;
    const QPainter::CompositionMode mode = ModeOfRop(rop & (kRopMask | 0xFFFF), &known);
    if (!known)
        return FALSE;
    QImage* src = source->m_hDC->Target();
    if (!src || src->isNull())
        return TRUE;
    // Reading from the image the painter may draw into needs a copy of the source part.
    const QImage part = src->copy(QRect(sx, sy, sw, sh));
    DcPainter p(m_hDC);
    if (!p.Active())
        return TRUE;
    p->setCompositionMode(mode);
    p->setRenderHint(QPainter::SmoothPixmapTransform, m_hDC->state.stretchMode == HALFTONE);
    const QRect target(x, y, width, height);
    p->drawImage(target, part);
    p.Drew(target);
    return TRUE;
}

BOOL CDC::TransparentBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, COLORREF transparent)
{
    if (!m_hDC || !source || !source->m_hDC)
        return FALSE;
    QImage* src = source->m_hDC->Target();
    if (!src || src->isNull())
        return TRUE;
    QImage part = src->copy(QRect(sx, sy, sw, sh)).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = Qc(transparent).rgb() & RGB_MASK;
    for (int row = 0; row < part.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(row));
        for (int col = 0; col < part.width(); ++col)
            if ((line[col] & RGB_MASK) == key)
                line[col] = 0;
    }
    DcPainter p(m_hDC);
    if (!p.Active())
        return TRUE;
    const QRect target(x, y, width, height);
    p->drawImage(target, part);
    p.Drew(target);
    return TRUE;
}

void CDC::FillRect(const RECT* rect, CBrush* brush)
{
    if (!rect || !brush || NullBrush(brush->m_hObject))
        return;
    DcPainter p(m_hDC);
    if (!p.Active())
        return;
    const QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    p->fillRect(r, Qc(brush->m_hObject->color));
    p.Drew(r);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color)
{
    if (rect)
        FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color)
{
    SetBkColor(color);  // the class library fills through the background colour and leaves it set
    DcPainter p(m_hDC);
    if (!p.Active())
        return;
    const QRect r(x, y, width, height);
    p->fillRect(r, Qc(color));
    p.Drew(r);
}

void CDC::FrameRect(const RECT* rect, CBrush* brush)
{
    if (!rect || !brush || NullBrush(brush->m_hObject))
        return;
    DcPainter p(m_hDC);
    if (!p.Active())
        return;
    const QRect r(rect->left, rect->top, rect->right - rect->left - 1, rect->bottom - rect->top - 1);
    p->setPen(Qc(brush->m_hObject->color));
    p->drawRect(r);
    p.Drew(r.adjusted(0, 0, 1, 1));
}

void CDC::Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight)
{
    if (!rect)
        return;
    const int w = rect->right - rect->left;
    const int h = rect->bottom - rect->top;
    FillSolidRect(rect->left, rect->top, w - 1, 1, topLeft);
    FillSolidRect(rect->left, rect->top, 1, h - 1, topLeft);
    FillSolidRect(rect->right - 1, rect->top, 1, h, bottomRight);
    FillSolidRect(rect->left, rect->bottom - 1, w, 1, bottomRight);
}

BOOL CDC::Rectangle(int l, int t, int r, int b)
{
    DcPainter p(m_hDC);
    if (!p.Active())
        return m_hDC != nullptr;
    const HPEN pen = m_hDC->state.pen;
    const HBRUSH brush = m_hDC->state.brush;
    if (NullPen(pen)) {
        // Without an outline the filled area ends one pixel before right and bottom.
        if (!NullBrush(brush))
            p->fillRect(QRect(l, t, r - l - 1, b - t - 1), Qc(brush->color));
    } else {
        if (!NullBrush(brush))
            p->fillRect(QRect(l + 1, t + 1, r - l - 2, b - t - 2), Qc(brush->color));
        p->setPen(PenOf(pen));
        p->setBrush(Qt::NoBrush);
        p->drawRect(QRect(l, t, r - l - 1, b - t - 1));
    }
    p.Drew(QRect(l, t, r - l, b - t));
    return TRUE;
}

BOOL CDC::Ellipse(int l, int t, int r, int b)
{
    DcPainter p(m_hDC);
    if (!p.Active())
        return m_hDC != nullptr;
    p->setPen(PenOf(m_hDC->state.pen));
    p->setBrush(NullBrush(m_hDC->state.brush) ? QBrush(Qt::NoBrush) : QBrush(Qc(m_hDC->state.brush->color)));
    p->drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
    p.Drew(QRect(l, t, r - l, b - t));
    return TRUE;
}

BOOL CDC::Polygon(const POINT* points, int count)
{
    if (!points || count < 2)
        return FALSE;
    DcPainter p(m_hDC);
    if (!p.Active())
        return TRUE;
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPoint(points[i].x, points[i].y);
    p->setPen(PenOf(m_hDC->state.pen));
    p->setBrush(NullBrush(m_hDC->state.brush) ? QBrush(Qt::NoBrush) : QBrush(Qc(m_hDC->state.brush->color)));
    p->drawPolygon(polygon);
    p.Drew(polygon.boundingRect());
    return TRUE;
}

CPoint CDC::MoveTo(int x, int y)
{
    if (!m_hDC)
        return {};
    const QPoint old = m_hDC->state.position;
    m_hDC->state.position = QPoint(x, y);
    return CPoint(old.x(), old.y());
}

BOOL CDC::LineTo(int x, int y)
{
    if (!m_hDC)
        return FALSE;
    const QPoint from = m_hDC->state.position;
    m_hDC->state.position = QPoint(x, y);
    DcPainter p(m_hDC);
    if (!p.Active() || NullPen(m_hDC->state.pen))
        return TRUE;
    // The end point itself is not drawn.
    const int dx = x - from.x();
    const int dy = y - from.y();
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return TRUE;
    const QPoint last(from.x() + dx * (steps - 1) / steps, from.y() + dy * (steps - 1) / steps);
    p->setPen(PenOf(m_hDC->state.pen));
    p->drawLine(from, last);
    p.Drew(QRect(from, last).normalized().adjusted(-1, -1, 1, 1));
    return TRUE;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    if (!m_hDC)
        return CLR_INVALID;
    QImage* img = m_hDC->Target();
    if (!img || !img->valid(x, y))
        return CLR_INVALID;
    if (m_hDC->hasClip && !m_hDC->clip.contains(QPoint(x, y)))
        return CLR_INVALID;
    return RefFromColor(QColor(img->pixel(x, y)));
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color)
{
    DcPainter p(m_hDC);
    if (!p.Active())
        return CLR_INVALID;
    p->setPen(Qc(color));
    p->drawPoint(x, y);
    p.Drew(QRect(x, y, 1, 1));
    return color;
}

int CDC::GetDeviceCaps(int index) const
{
    const int w = platform::ui::GetSystemMetrics(SM_CXSCREEN);
    const int h = platform::ui::GetSystemMetrics(SM_CYSCREEN);
    switch (index) {
    case HORZRES: return w;
    case VERTRES: return h;
    case BITSPIXEL: return kScreenBits;
    case LOGPIXELSX:
    case LOGPIXELSY: return kScreenDpi;
    default: return 0;
    }
}

int CDC::IntersectClipRect(int l, int t, int r, int b)
{
    if (!m_hDC)
        return RGN_ERROR;
    const QRegion rect(QRect(l, t, r - l, b - t));
    m_hDC->state.userClip = m_hDC->state.hasUserClip ? m_hDC->state.userClip.intersected(rect) : rect;
    m_hDC->state.hasUserClip = true;
    return m_hDC->state.userClip.isEmpty() ? NULLREGION : SIMPLEREGION;
}

int CDC::SelectClipRgn(CRgn* region)
{
    if (!m_hDC)
        return RGN_ERROR;
    if (!region || !region->m_hObject) {
        m_hDC->state.hasUserClip = false;
        m_hDC->state.userClip = QRegion();
        return SIMPLEREGION;
    }
    m_hDC->state.hasUserClip = true;
    m_hDC->state.userClip = region->m_hObject->region;
    return m_hDC->state.userClip.isEmpty() ? NULLREGION : COMPLEXREGION;
}

int CDC::GetClipBox(RECT* rect) const
{
    if (!m_hDC || !rect)
        return RGN_ERROR;
    QImage* img = m_hDC->Target();
    QRegion area = img ? QRegion(img->rect()) : QRegion();
    if (m_hDC->hasClip)
        area &= m_hDC->clip;
    if (m_hDC->state.hasUserClip)
        area &= m_hDC->state.userClip;
    const QRect box = area.boundingRect();
    *rect = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    return area.isEmpty() ? NULLREGION : SIMPLEREGION;
}

// ---- Paint and client DCs ------------------------------------------------------------------------

CPaintDC::CPaintDC(CWnd* window) : hwnd_(window ? window->m_hWnd : nullptr)
{
    RecordPtr record = RecordOf(hwnd_);
    if (!record) {
        AttachOwned(OpenScratchDC());
        m_ps.hdc = m_hDC;
        return;
    }
    if (!record->pendingErase.isEmpty()) {
        // A WM_PAINT sent by hand: erase first, as BeginPaint does.
        const QRegion erase = record->pendingErase;
        record->pendingErase = QRegion();
        HDC dc = OpenSurfaceDC(*record, erase);
        Deliver(hwnd_, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        CloseSurfaceDC(dc);
    }
    const QRegion region = record->pendingInvalid;
    record->pendingInvalid = QRegion();
    HDC dc = OpenSurfaceDC(*record, region);
    dc->flushOnClose = PaintScope::Current() != hwnd_;
    AttachOwned(dc);
    const QRect box = region.boundingRect();
    m_ps.hdc = dc;
    m_ps.fErase = FALSE;
    m_ps.rcPaint = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* window) : CClientDC(window ? window->m_hWnd : nullptr) {}

CClientDC::CClientDC(HWND window) : hwnd_(window)
{
    HDC dc = platform::ui::GetDC(window);
    AttachOwned(dc ? dc : OpenScratchDC());
}

CClientDC::~CClientDC() = default;

namespace platform::ui {

HDC GetDC(HWND window)
{
    RecordPtr record = Registry::Get().Find(window);
    if (!record || record->kind == WindowKind::Remote)
        return nullptr;
    HDC dc = OpenSurfaceDC(*record, QRegion());
    dc->hasClip = false;
    dc->flushOnClose = true;
    return dc;
}

int ReleaseDC(HWND, HDC dc)
{
    if (!dc)
        return 0;
    DestroyDC(dc);
    return 1;
}

HDC CreateCompatibleDC(HDC)
{
    return NewDC(DeviceContextTag::Kind::Memory);
}

BOOL DeleteDC(HDC dc)
{
    if (!dc)
        return FALSE;
    DestroyDC(dc);
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !object)
        return nullptr;
    std::scoped_lock lock(GdiLock());
    HGDIOBJ* slot = nullptr;
    switch (object->kind) {
    case GdiObjectTag::Kind::Bitmap:
        if (dc->kind != DeviceContextTag::Kind::Memory)
            return nullptr;
        slot = &dc->state.bitmap;
        break;
    case GdiObjectTag::Kind::Font: slot = &dc->state.font; break;
    case GdiObjectTag::Kind::Pen: slot = &dc->state.pen; break;
    case GdiObjectTag::Kind::Brush: slot = &dc->state.brush; break;
    case GdiObjectTag::Kind::Region:
        dc->state.hasUserClip = true;
        dc->state.userClip = object->region;
        return reinterpret_cast<HGDIOBJ>(std::uintptr_t(SIMPLEREGION));
    }
    HGDIOBJ old = *slot;
    Unselect(old);
    *slot = object;
    ++object->selected;
    return old;
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size)
{
    if (!text || !size || length < 0)
        return FALSE;
    CDC* wrapper = CDC::FromHandle(dc);
    const CSize extent = wrapper ? wrapper->GetTextExtent(std::string_view(text, size_t(length)))
                                 : CSize(QFontMetrics(StockObject(SYSTEM_FONT)->font).horizontalAdvance(QString::fromUtf8(text, length)),
                                         QFontMetrics(StockObject(SYSTEM_FONT)->font).height());
    *size = extent;
    return TRUE;
}

QImage ImageFromDC(HDC dc, const RECT& rect)
{
    if (!dc)
        return {};
    QImage* img = dc->Target();
    if (!img)
        return {};
    const QRect r(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return r.isEmpty() ? img->copy() : img->copy(r);
}

}  // namespace platform::ui

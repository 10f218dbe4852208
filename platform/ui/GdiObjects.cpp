// Bitmaps, fonts, pens, brushes and regions behind GDI handles.
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/ui/Gdi_p.h"

#include <QFontMetrics>
#include <QPolygon>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

using namespace platform::ui::detail;
using namespace platform::ui::gdi;

namespace {

// Implements GDI-style drawing objects on top of Qt: a handle is a pointer to a heap GdiObjectTag,
// whose kind tells which of its image, font, region or colour fields count. The free functions in
// platform::ui create, query and delete these objects, while the CGdiObject classes attach one
// handle each and delete it in their destructor. FromHandle instead hands out shared wrappers kept
// in a map keyed by handle, and DeleteObject drops the wrapper together with its object. That map
// and the map of system colour brushes are used under GdiLock. Stock objects and system colour
// brushes are built on first use and survive DeleteObject.
constexpr int kDefaultFontPixels = 13;
constexpr int kScreenDpi = 96;

// The stock flag makes DeleteObject report success without freeing, so one shared instance can be
// handed out again and again.
HGDIOBJ MakeStock(GdiObjectTag::Kind kind)
{
    HGDIOBJ o = NewObject(kind);
    o->stock = true;
    return o;
}

// Turns a LOGFONT into a QFont sized in pixels. A negative height is the em size itself (-16 gives
// 16 pixels), zero takes the default, and a positive height has to be converted.
QFont FontFromLog(const LOGFONT& lf)
{
    QFont font;
    // The face name may fill the whole array without a terminator, so its length is bounded by
    // LF_FACESIZE.
    const std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    // These names stand for the system's own font rather than an installed family, so Qt's default
    // family is kept for them.
    if (!face.empty() && face != "System" && face != "MS Sans Serif" && face != "MS Shell Dlg")
        font.setFamily(QString::fromStdString(face));
    int pixels = kDefaultFontPixels;
    if (lf.lfHeight < 0) {
        pixels = -lf.lfHeight;
    } else if (lf.lfHeight > 0) {
        // A positive height is the whole cell: scale the em size to fit it.
        QFont probe = font;
        probe.setPixelSize(lf.lfHeight);
        const int cell = QFontMetrics(probe).height();
        // Shrinks the size by the ratio of wanted to measured height. For lfHeight 20 and a
        // measured cell of 24 this is 20 * 20 / 24 = 16.7, rounded to 17. The inner max avoids a
        // division by zero and the outer one keeps the size valid for setPixelSize.
        pixels = std::max(1, int(std::lround(double(lf.lfHeight) * lf.lfHeight / std::max(1, cell))));
    }
    font.setPixelSize(pixels);
    // Weight 0 means "don't care" and leaves the QFont default; other positive weights are held
    // within 100 to 900.
    if (lf.lfWeight > 0)
        font.setWeight(QFont::Weight(std::clamp<int>(lf.lfWeight, 100, 900)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

struct SysColor {
    int index;
    COLORREF color;
};

// Fixed colours that do not follow the desktop theme. GetSysColor answers black for an index that
// has no entry here.
constexpr SysColor kSysColors[] = {
    {COLOR_WINDOW, RGB(255, 255, 255)},      {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
    {COLOR_BTNFACE, RGB(240, 240, 240)},     {COLOR_BTNTEXT, RGB(0, 0, 0)},
    {COLOR_HIGHLIGHT, RGB(0, 120, 215)},     {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)},
};

// Brushes made by GetSysColorBrush, one for each index asked for. Callers must hold GdiLock while
// they use the map.
std::map<int, HBRUSH>& SysBrushes()
{
    static auto* brushes = new std::map<int, HBRUSH>;
    return *brushes;
}

}  // namespace

namespace platform::ui::gdi {

// The mutex is not recursive: code that holds it must not call DeleteObject, FromHandle,
// GetSysColorBrush or IsDefaultSysBrush, which lock it themselves.
std::mutex& GdiLock()
{
    static std::mutex lock;
    return lock;
}

// Temporary wrappers handed out by FromHandle; they live until their handle is deleted.
std::map<HGDIOBJ, std::unique_ptr<CGdiObject>>& ObjectWrappers()
{
    // The map is allocated and never freed, so no wrapper destructor runs at program exit and
    // calls DeleteObject while the map is being torn down.
    static auto* wrappers = new std::map<HGDIOBJ, std::unique_ptr<CGdiObject>>;
    return *wrappers;
}

// The caller owns the result until it is attached or handed on. DeleteObject frees it with delete,
// so handles have to come from new, as here.
HGDIOBJ NewObject(GdiObjectTag::Kind kind)
{
    auto* o = new GdiObjectTag;
    o->kind = kind;
    return o;
}

HGDIOBJ StockObject(int index)
{
    // Slots that the code below does not fill stay null, so an index in range but without an
    // object gives null, just like one out of range.
    static HGDIOBJ objects[DEFAULT_GUI_FONT + 1] = {};
    static std::once_flag once;
    // Threads that ask at the same time wait here until the whole table is filled, so none sees a
    // half-built one.
    std::call_once(once, [] {
        auto brush = [](COLORREF c, bool null) {
            HGDIOBJ b = MakeStock(GdiObjectTag::Kind::Brush);
            b->color = c;
            b->nullBrush = null;
            return b;
        };
        auto pen = [](COLORREF c, int style) {
            HGDIOBJ p = MakeStock(GdiObjectTag::Kind::Pen);
            p->color = c;
            p->penStyle = style;
            return p;
        };
        objects[WHITE_BRUSH] = brush(RGB(255, 255, 255), false);
        objects[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), false);
        objects[GRAY_BRUSH] = brush(RGB(128, 128, 128), false);
        objects[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), false);
        objects[BLACK_BRUSH] = brush(RGB(0, 0, 0), false);
        objects[NULL_BRUSH] = brush(0, true);
        objects[WHITE_PEN] = pen(RGB(255, 255, 255), PS_SOLID);
        objects[BLACK_PEN] = pen(RGB(0, 0, 0), PS_SOLID);
        objects[NULL_PEN] = pen(0, PS_NULL);
        for (int f : {SYSTEM_FONT, DEFAULT_GUI_FONT}) {
            HGDIOBJ font = MakeStock(GdiObjectTag::Kind::Font);
            // The font is built from the object's own default logFont, so GetObject reports the
            // description that the QFont really came from.
            font->font = FontFromLog(font->logFont);
            objects[f] = font;
        }
    });
    if (index < 0 || index > DEFAULT_GUI_FONT)
        return nullptr;
    return objects[index];
}

// A 1x1 bitmap every memory DC starts with, as the system gives one.
HBITMAP DefaultBitmap()
{
    // All callers share this one bitmap; its stock flag keeps a DeleteObject by one of them from
    // freeing what the others still use.
    static HBITMAP bitmap = [] {
        HBITMAP b = MakeStock(GdiObjectTag::Kind::Bitmap);
        b->image = QImage(1, 1, QImage::Format_RGB32);
        b->image.fill(Qt::black);
        return b;
    }();
    return bitmap;
}

QColor Qc(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace platform::ui::gdi

namespace platform::ui::detail {

// Compares handles, not colours: a brush from CreateSolidBrush with the same colour as a system
// brush gives false.
bool IsDefaultSysBrush(HBRUSH brush)
{
    std::scoped_lock lock(GdiLock());
    for (auto& [index, b] : SysBrushes())
        if (b == brush)
            return true;
    return false;
}

// A null handle gives 0, which is also black, so a caller that must tell them apart has to test
// the handle first.
COLORREF BrushColor(HBRUSH brush)
{
    return brush ? brush->color : 0;
}

QColor ColorFromRef(COLORREF color)
{
    return Qc(color);
}

// Alpha is dropped, since a COLORREF carries only red, green and blue.
COLORREF RefFromColor(const QColor& color)
{
    return RGB(BYTE(color.red()), BYTE(color.green()), BYTE(color.blue()));
}

// Null or a handle of another kind gives an empty region instead of an error.
QRegion RegionOfHandle(HRGN region)
{
    return region && region->kind == GdiObjectTag::Kind::Region ? region->region : QRegion();
}

}  // namespace platform::ui::detail

// ---- GDI objects -----------------------------------------------------------------------------------

CGdiObject::~CGdiObject()
{
    DeleteObject();
}

// Takes ownership only on TRUE. A wrapper that already holds a handle refuses the new one, which
// then still belongs to the caller.
BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (m_hObject || !object)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

// Hands ownership to the caller; the destructor then finds nothing to delete.
HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // An object whose selected count is above zero is refused, and the handle stays attached so
    // that the call can be repeated later.
    if (!platform::ui::DeleteObject(m_hObject))
        return FALSE;
    m_hObject = nullptr;
    return TRUE;
}

// A stock handle may be attached like an owned one, because deleting it later succeeds without
// freeing the shared object.
BOOL CGdiObject::CreateStockObject(int index)
{
    HGDIOBJ stock = platform::ui::GetStockObject(index);
    return stock ? Attach(stock) : FALSE;
}

// Finds or makes the one wrapper for a handle, so repeated calls return the same pointer until the
// handle is deleted. T must match the object's kind, because the cast at the end trusts the type
// stored by the first call; the FromHandle methods check the kind before they come here.
template <class T>
static T* WrapperFor(HGDIOBJ object)
{
    if (!object)
        return nullptr;
    std::scoped_lock lock(GdiLock());
    auto& wrappers = ObjectWrappers();
    auto it = wrappers.find(object);
    if (it == wrappers.end()) {
        auto wrapper = std::make_unique<T>();
        // The wrapper only borrows the handle, although its destructor would delete it.
        // DeleteObject therefore clears this field before the wrapper goes.
        wrapper->m_hObject = object;
        it = wrappers.emplace(object, std::move(wrapper)).first;
    }
    return static_cast<T*>(it->second.get());
}

// Reads the kind through the handle to choose the wrapper class, so the handle must still be
// alive.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ object)
{
    if (!object)
        return nullptr;
    switch (object->kind) {
    case GdiObjectTag::Kind::Bitmap: return WrapperFor<CBitmap>(object);
    case GdiObjectTag::Kind::Font: return WrapperFor<CFont>(object);
    case GdiObjectTag::Kind::Pen: return WrapperFor<CPen>(object);
    case GdiObjectTag::Kind::Brush: return WrapperFor<CBrush>(object);
    case GdiObjectTag::Kind::Region: return WrapperFor<CRgn>(object);
    }
    return nullptr;
}

BOOL CBitmap::LoadFromFile(std::string_view programPath)
{
    // Zero for both sizes keeps the dimensions stored in the file.
    HANDLE h = platform::ui::LoadImage(nullptr, std::string(programPath).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    return h ? Attach(static_cast<HBITMAP>(h)) : FALSE;
}

// Resources are plain files named by number: id 101 is read from bitmaps/101.bmp under the data
// directory.
BOOL CBitmap::LoadBitmap(UINT resourceId)
{
    if (m_hObject)
        return FALSE;
    const auto file = platform::paths::DataDir() / "bitmaps" / (std::to_string(resourceId) + ".bmp");
    // The error_code form does not throw on a file system error, and a missing file returns FALSE
    // before LoadImage can log a message.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return FALSE;
    return LoadFromFile(file.string());
}

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height)
{
    // Tested before NewObject, because Attach would refuse the new object and leave it without an
    // owner.
    if (m_hObject || width < 0 || height < 0)
        return FALSE;
    HBITMAP b = NewObject(GdiObjectTag::Kind::Bitmap);
    // A QImage with a zero side is null and holds no pixels, so 0 x 5 is stored as 1 x 5.
    b->image = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    // QImage leaves new pixels uninitialised, so they are set to black here.
    b->image.fill(Qt::black);
    return Attach(b);
}

// Pixels are copied only for 32 bits per pixel; at other depths the bitmap is created but stays
// black.
BOOL CBitmap::CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits)
{
    constexpr UINT kTrueColourBits = 32;
    if (!CreateCompatibleBitmap(nullptr, width, height))
        return FALSE;
    if (bits && bitsPerPixel == kTrueColourBits) {
        const auto* src = static_cast<const QRgb*>(bits);
        // Source rows follow each other without padding, so with width 10 row 3 starts at pixel
        // 30. The loop uses the requested size, not the stored one, so a zero side copies nothing.
        for (int y = 0; y < height; ++y)
            std::copy_n(src + size_t(y) * size_t(width), width, reinterpret_cast<QRgb*>(m_hObject->image.scanLine(y)));
    }
    return TRUE;
}

int CBitmap::GetBitmap(BITMAP* out) const
{
    return platform::ui::GetObject(m_hObject, sizeof(BITMAP), out);
}

CSize CBitmap::GetSize() const
{
    if (!m_hObject)
        return {};
    return CSize(m_hObject->image.width(), m_hObject->image.height());
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap)
{
    return bitmap && bitmap->kind == GdiObjectTag::Kind::Bitmap ? WrapperFor<CBitmap>(bitmap) : nullptr;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font)
{
    HFONT f = font ? platform::ui::CreateFontIndirect(font) : nullptr;
    return f ? Attach(f) : FALSE;
}

BOOL CFont::CreatePointFont(int pointSizeTenths, const char* faceName, CDC*)
{
    constexpr int kTenths = 10;
    constexpr int kPointsPerInch = 72;
    LOGFONT lf;
    // Converts tenths of a point to pixels: 90 gives 90 * 96 / 720 = 12. The minus sign asks
    // FontFromLog for an em size rather than a cell height, and the max keeps tiny sizes from
    // becoming 0, which would mean the default size.
    lf.lfHeight = -std::max(1, pointSizeTenths * kScreenDpi / (kTenths * kPointsPerInch));
    if (faceName)
        std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONT* out) const
{
    return platform::ui::GetObject(m_hObject, sizeof(LOGFONT), out);
}

CFont* CFont::FromHandle(HFONT font)
{
    return font && font->kind == GdiObjectTag::Kind::Font ? WrapperFor<CFont>(font) : nullptr;
}

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    if (m_hObject)
        return FALSE;
    HPEN p = NewObject(GdiObjectTag::Kind::Pen);
    p->penStyle = style;
    p->penWidth = width;
    p->color = color;
    return Attach(p);
}

CPen* CPen::FromHandle(HPEN pen)
{
    return pen && pen->kind == GdiObjectTag::Kind::Pen ? WrapperFor<CPen>(pen) : nullptr;
}

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    if (m_hObject)
        return FALSE;
    return Attach(platform::ui::CreateSolidBrush(color));
}

CBrush* CBrush::FromHandle(HBRUSH brush)
{
    return brush && brush->kind == GdiObjectTag::Kind::Brush ? WrapperFor<CBrush>(brush) : nullptr;
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b)
{
    // The left side is tested first, so no region is created when this object already holds one.
    return !m_hObject && Attach(platform::ui::CreateRectRgn(l, t, r, b));
}

BOOL CRgn::CreateRectRgnIndirect(const RECT* r)
{
    return r && CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

BOOL CRgn::CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    // Null points or fewer than three of them give a null handle, which Attach turns into FALSE.
    return !m_hObject && Attach(platform::ui::CreatePolygonRgn(points, count, fillMode));
}

BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b)
{
    if (m_hObject)
        return FALSE;
    HRGN region = NewObject(GdiObjectTag::Kind::Region);
    // Right and bottom are exclusive, so 0, 0, 10, 10 makes an ellipse in a box 10 pixels wide
    // that covers columns 0 to 9.
    region->region = QRegion(QRect(l, t, r - l, b - t), QRegion::Ellipse);
    return Attach(region);
}

// Stores the combination of a and b in this object, which must already hold a region. The result
// is built apart and assigned last, so this may be the same object as a or b, and an unknown mode
// leaves the region unchanged.
int CRgn::CombineRgn(CRgn* a, CRgn* b, int mode)
{
    if (!m_hObject || !a || !a->m_hObject)
        return RGN_ERROR;
    const QRegion ra = a->m_hObject->region;
    // A missing b counts as empty: RGN_AND then gives an empty region, while RGN_OR and RGN_DIFF
    // give a. RGN_COPY never looks at b.
    const QRegion rb = b && b->m_hObject ? b->m_hObject->region : QRegion();
    QRegion result;
    switch (mode) {
    case RGN_AND: result = ra & rb; break;
    case RGN_OR: result = ra | rb; break;
    case RGN_XOR: result = ra ^ rb; break;
    case RGN_DIFF: result = ra - rb; break;
    case RGN_COPY: result = ra; break;
    default: return RGN_ERROR;
    }
    m_hObject->region = result;
    if (result.isEmpty())
        return NULLREGION;
    // One rectangle is a simple region; anything made of more is complex.
    return result.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL CRgn::PtInRegion(int x, int y) const
{
    return m_hObject && m_hObject->region.contains(QPoint(x, y));
}

int CRgn::GetRgnBox(RECT* box) const
{
    if (!m_hObject || !box)
        return RGN_ERROR;
    // The far edges are computed from the width and height because QRect::right() is inclusive:
    // left 2 and width 5 give 7 here, where right() would say 6. An empty region still fills the
    // box, with zeros.
    const QRect r = m_hObject->region.boundingRect();
    *box = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    if (m_hObject->region.isEmpty())
        return NULLREGION;
    return m_hObject->region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Replaces the shape inside the existing object, so the handle stays the same; without a region
// nothing happens.
void CRgn::SetRectRgn(int l, int t, int r, int b)
{
    if (m_hObject)
        m_hObject->region = QRegion(QRect(l, t, r - l, b - t));
}

CRgn* CRgn::FromHandle(HRGN region)
{
    return region && region->kind == GdiObjectTag::Kind::Region ? WrapperFor<CRgn>(region) : nullptr;
}

namespace {

// Whether a BMP file holds the pixel rows its headers promise (Qt reads a file cut short as if
// it were whole). Files that are not uncompressed BMPs are left to the image reader.
bool BitmapFileComplete(const std::filesystem::path& path)
{
    // Enough bytes to reach the end of the compression field, which occupies bytes 30 to 33.
    constexpr std::size_t kHeaders = 34;
    constexpr std::uint32_t kCoreHeader = 12;
    constexpr std::uint32_t kUncompressed = 0;
    constexpr std::uint32_t kBitFields = 3;
    std::ifstream in(path, std::ios::binary);
    unsigned char h[kHeaders] = {};
    in.read(reinterpret_cast<char*>(h), kHeaders);
    const auto got = std::size_t(in.gcount());
    // Not a BMP, so there is nothing to check here and the image reader decides.
    if (got < 2 || h[0] != 'B' || h[1] != 'M')
        return true;
    // 14 bytes of file header and 12 of the smallest info header are needed before the fields
    // below can be read.
    if (got < 26)
        return false;
    // Values are put together byte by byte, low byte first, so the result depends on neither the
    // host's byte order nor alignment.
    auto u16 = [&](std::size_t at) { return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8; };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::uint64_t offBits = u32(10);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    if (u32(14) == kCoreHeader) {
        width = u16(18);
        height = u16(20);
        bits = u16(24);
    } else {
        if (got < kHeaders)
            return false;
        width = std::int32_t(u32(18));
        // The height is signed: a negative one marks rows stored top-down, and its absolute value
        // is the row count.
        height = std::int32_t(u32(22));
        bits = u16(28);
        const std::uint32_t compression = u32(30);
        // The size of compressed rows cannot be worked out from the headers, so such files pass.
        if (compression != kUncompressed && compression != kBitFields)
            return true;
    }
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, and (240 + 31) / 32 * 4 = 32
    // bytes. With pixels starting at byte 54 and 5 rows, the file needs 54 + 32 * 5 = 214 bytes.
    const std::uint64_t stride = ((std::uint64_t(std::llabs(width)) * bits + 31) / 32) * 4;
    const std::uint64_t needed = offBits + stride * std::uint64_t(std::llabs(height));
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A size that cannot be read counts as incomplete; extra bytes after the pixels are accepted.
    return !ec && size >= needed;
}

}  // namespace

namespace platform::ui {

// Loads bitmaps from files only; other image types, or a call without LR_LOADFROMFILE, give null.
// The caller owns the returned handle.
HANDLE LoadImage(HINSTANCE, const char* name, UINT type, int cx, int cy, UINT flags)
{
    if (!name || type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE))
        return nullptr;
    const auto path = platform::paths::Resolve(name);
    QImage image;
    // A file cut short is never loaded, so the image stays null and takes the same failure path as
    // an unreadable one.
    if (BitmapFileComplete(path))
        image.load(QString::fromStdString(path.string()));
    if (image.isNull()) {
        platform::OutputDebugString(std::string("LoadImage(): cannot read ") + path.string());
        return nullptr;
    }
    // Either format has 32 bits per pixel, so GetObject reports that depth whatever the file used.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Each side is set by itself without keeping proportions: a 100 x 50 image with cx 40 and cy 0
    // becomes 40 x 50.
    if (cx > 0 || cy > 0)
        image = image.scaled(cx > 0 ? cx : image.width(), cy > 0 ? cy : image.height());
    HBITMAP bitmap = NewObject(GdiObjectTag::Kind::Bitmap);
    bitmap->image = std::move(image);
    return bitmap;
}

// Returns the number of bytes written, or 0 when the kind has no description here or size is too
// small. A larger size is accepted, but only the structure itself is filled.
int GetObject(HGDIOBJ object, int size, void* out)
{
    if (!object || !out)
        return 0;
    if (object->kind == GdiObjectTag::Kind::Bitmap && size >= int(sizeof(BITMAP))) {
        auto* bm = static_cast<BITMAP*>(out);
        *bm = BITMAP{};
        bm->bmWidth = object->image.width();
        bm->bmHeight = object->image.height();
        bm->bmWidthBytes = LONG(object->image.bytesPerLine());
        bm->bmBitsPixel = WORD(object->image.depth());
        return int(sizeof(BITMAP));
    }
    if (object->kind == GdiObjectTag::Kind::Font && size >= int(sizeof(LOGFONT))) {
        *static_cast<LOGFONT*>(out) = object->logFont;
        return int(sizeof(LOGFONT));
    }
    return 0;
}

// Frees an object and its FromHandle wrapper, if there is one. TRUE does not always mean freed:
// stock objects and system colour brushes report success and stay alive.
BOOL DeleteObject(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    std::unique_ptr<CGdiObject> wrapper;
    {
        std::scoped_lock lock(GdiLock());
        if (object->stock)
            return TRUE;
        for (auto& [index, brush] : SysBrushes())
            if (brush == object)
                return TRUE;
        // A device context may still point to the object, so it is kept and the caller gets FALSE.
        if (object->selected > 0)
            return FALSE;
        auto& wrappers = ObjectWrappers();
        if (auto it = wrappers.find(object); it != wrappers.end()) {
            // The wrapper is moved out of the map so that its destructor runs after the lock is
            // released; it calls DeleteObject, which would otherwise wait for a mutex this thread
            // already holds.
            wrapper = std::move(it->second);
            wrappers.erase(it);
        }
    }
    // With no handle left, the wrapper's destructor does nothing and the object is not deleted
    // twice.
    if (wrapper)
        wrapper->m_hObject = nullptr;
    delete object;
    return TRUE;
}

HGDIOBJ GetStockObject(int index)
{
    return StockObject(index);
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    HBRUSH brush = NewObject(GdiObjectTag::Kind::Brush);
    brush->color = color;
    return brush;
}

// Keeps both forms: the LOGFONT for GetObject to give back unchanged, and the QFont for
// QFontFromHandle.
HFONT CreateFontIndirect(const LOGFONT* font)
{
    if (!font)
        return nullptr;
    HFONT f = NewObject(GdiObjectTag::Kind::Font);
    f->logFont = *font;
    f->font = FontFromLog(*font);
    return f;
}

HRGN CreateRectRgn(int l, int t, int r, int b)
{
    HRGN region = NewObject(GdiObjectTag::Kind::Region);
    region->region = QRegion(QRect(l, t, r - l, b - t));
    return region;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    // Fewer than three points enclose no area.
    if (!points || count < 3)
        return nullptr;
    QPolygon polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPoint(points[i].x, points[i].y);
    HRGN region = NewObject(GdiObjectTag::Kind::Region);
    // Where edges cross, WINDING also fills the overlaps; any other mode leaves areas enclosed an
    // even number of times empty.
    region->region = QRegion(polygon, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return region;
}

COLORREF GetSysColor(int index)
{
    for (const SysColor& c : kSysColors)
        if (c.index == index)
            return c.color;
    return RGB(0, 0, 0);
}

// Returns a shared brush that callers need not delete. Indexes have separate brushes even when
// their colours match, and an index without a table entry gets a black one.
HBRUSH GetSysColorBrush(int index)
{
    std::scoped_lock lock(GdiLock());
    auto& brushes = SysBrushes();
    auto it = brushes.find(index);
    if (it == brushes.end()) {
        HBRUSH b = NewObject(GdiObjectTag::Kind::Brush);
        b->color = GetSysColor(index);
        it = brushes.emplace(index, b).first;
    }
    return it->second;
}

// Makes a bitmap whose pixels the caller can also write directly through *bits. That memory
// belongs to the bitmap's image, so the pointer must not be freed by the caller or used once the
// image is gone.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD)
{
    if (bits)
        *bits = nullptr;
    if (!info || !bits)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    QImage::Format format = QImage::Format_Invalid;
    // Uncompressed 16-bit pixels hold 5 bits for each colour, and 24-bit pixels store blue first,
    // hence these formats.
    switch (h.biBitCount) {
    case 16: format = QImage::Format_RGB555; break;
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    default: break;
    }
    // Only top-down rows can be shared with an image; bottom-up DIBs are not offered.
    constexpr LONG kMaxSide = 1 << 14;
    // A negative height means top-down rows. The limit of 16384 a side keeps the largest 32-bit
    // image at 1 GiB and lets the height be negated without overflow.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || format == QImage::Format_Invalid ||
        h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight >= 0 || h.biHeight < -kMaxSide)
        return nullptr;
    const int width = int(h.biWidth);
    const int height = int(-h.biHeight);
    // Rounds each row up to a multiple of 4 bytes: width 5 at 24 bits is 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    const qsizetype stride = (qsizetype(width) * h.biBitCount / 8 + 3) & ~qsizetype(3);
    // The trailing parentheses zero the memory, so the bitmap starts black; nothrow turns a failed
    // allocation into a null result.
    auto* memory = new (std::nothrow) uchar[std::size_t(stride) * std::size_t(height)]();
    if (!memory)
        return nullptr;
    // The image shares the memory and frees it when the last image that uses it goes.
    QImage image(memory, width, height, stride, format, [](void* p) { delete[] static_cast<uchar*>(p); }, memory);
    HBITMAP bitmap = NewObject(GdiObjectTag::Kind::Bitmap);
    // Moving leaves a single user of the pixels. If a second QImage shared them, the next write
    // would make Qt copy them, and drawing would no longer show up in *bits.
    bitmap->image = std::move(image);
    *bits = memory;
    return bitmap;
}

// Makes a deep copy, so later drawing into the bitmap does not change the result and the bitmap
// remains the only user of memory shared through CreateDIBSection.
QImage ImageFromBitmap(HBITMAP bitmap)
{
    return bitmap && bitmap->kind == GdiObjectTag::Kind::Bitmap ? bitmap->image.copy() : QImage();
}

// A null image gives a null handle; otherwise the caller owns a new bitmap in one of the two
// 32-bit formats that LoadImage also uses.
HBITMAP BitmapFromImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    HBITMAP bitmap = NewObject(GdiObjectTag::Kind::Bitmap);
    bitmap->image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return bitmap;
}

// Null or a handle of another kind gives Qt's default font.
QFont QFontFromHandle(HFONT font)
{
    if (font && font->kind == GdiObjectTag::Kind::Font)
        return font->font;
    return QFont();
}

}  // namespace platform::ui

// Painting: device contexts over QPainter, and the bitmaps, fonts, pens, brushes and
// regions the program draws with.
//
// Every window keeps its client area as an image of its own (its surface), the way the
// screen holds a window's pixels: a paint DC (CPaintDC, inside WM_PAINT) draws into it
// clipped to the region that needs painting, a client DC (CClientDC) draws into it at any
// time and from any thread, GetPixel reads it back, and the window shows it. Drawing through
// a client DC lasts until the window paints that part again.
//
// Memory DCs draw into the bitmap selected into them. Coordinates are pixels; rectangles are
// half-open (right and bottom excluded), and Rectangle/Ellipse follow the classic rules for
// pens (with a null pen the filled area is one pixel smaller on the right and bottom).
#pragma once

#include "platform/core/Bitmap.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <string>
#include <string_view>

class QImage;
class QFont;
class CWnd;

// Handles. A GDI object handle names a bitmap, font, pen, brush or region.
struct GdiObjectTag;
using HGDIOBJ = GdiObjectTag*;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HRGN = HGDIOBJ;
struct DeviceContextTag;
using HDC = DeviceContextTag*;
using HANDLE = void*;
using HINSTANCE = void*;

// ---- Constants ----------------------------------------------------------------------------

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;

constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr int LF_FACESIZE = 32;

constexpr UINT DT_TOP = 0x0000;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;

// ---- Structures ---------------------------------------------------------------------------

struct LOGFONT {
    LONG lfHeight = 0;  // < 0: character height in pixels; > 0: cell height; 0: default
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 32;
    void* bmBits = nullptr;
};

struct TEXTMETRIC {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// ---- GDI objects --------------------------------------------------------------------------

// Owns its handle unless detached; the handle is deleted with the object.
class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    // Fails (FALSE) while the object is selected into a DC.
    BOOL DeleteObject();
    BOOL CreateStockObject(int index);
    // A temporary object for a handle that someone else owns.
    static CGdiObject* FromHandle(HGDIOBJ object);
};

class CBitmap : public CGdiObject {
public:
    // Loads a BMP (or any image Qt reads) from a program path, resolved by the path map.
    BOOL LoadFromFile(std::string_view programPath);
    // A bitmap resource of the program: share/pravix/bitmaps/<resourceId>.bmp of the installed
    // data. FALSE when the program has no such bitmap.
    BOOL LoadBitmap(UINT resourceId);
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    // `bits` are top-down rows of 32-bit pixels when given; otherwise the bitmap is black.
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    int GetBitmap(BITMAP* out) const;
    CSize GetSize() const;
    static CBitmap* FromHandle(HBITMAP bitmap);
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* font);
    // Point size in tenths, as the class library takes it.
    BOOL CreatePointFont(int pointSizeTenths, const char* faceName, class CDC* dc = nullptr);
    int GetLogFont(LOGFONT* out) const;
    static CFont* FromHandle(HFONT font);
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color);
    static CPen* FromHandle(HPEN pen);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color);
    static CBrush* FromHandle(HBRUSH brush);
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int l, int t, int r, int b);
    BOOL CreateRectRgnIndirect(const RECT* r);
    BOOL CreatePolygonRgn(const POINT* points, int count, int fillMode);
    BOOL CreateEllipticRgn(int l, int t, int r, int b);
    // Sets this region to a op b (both may be this region); returns a region kind or RGN_ERROR.
    int CombineRgn(CRgn* a, CRgn* b, int mode);
    BOOL PtInRegion(int x, int y) const;
    int GetRgnBox(RECT* box) const;
    void SetRectRgn(int l, int t, int r, int b);
    static CRgn* FromHandle(HRGN region);
};

// ---- Device contexts ----------------------------------------------------------------------

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // A temporary object for a DC someone else owns (for example the DC of OnCtlColor).
    static CDC* FromHandle(HDC dc);
    BOOL Attach(HDC dc);
    HDC Detach();

    // A memory DC: draws into the bitmap selected into it.
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    CBitmap* SelectObject(CBitmap* bitmap);
    CFont* SelectObject(CFont* font);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    HGDIOBJ SelectObject(HGDIOBJ object);
    CGdiObject* SelectStockObject(int index);
    CBitmap* GetCurrentBitmap() const;
    CFont* GetCurrentFont() const;

    int SaveDC();
    BOOL RestoreDC(int saved);

    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    int SetStretchBltMode(int mode);

    // Text is UTF-8; (x, y) is the top-left corner of the text cell.
    BOOL TextOut(int x, int y, std::string_view text);
    int DrawText(std::string_view text, RECT* rect, UINT format);
    CSize GetTextExtent(std::string_view text) const;
    // Advance widths of the character codes first..last.
    BOOL GetCharWidth(UINT first, UINT last, int* widths) const;
    BOOL GetTextMetrics(TEXTMETRIC* metrics) const;

    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, DWORD rop);
    // Copies `source` except the pixels of colour `transparent`.
    BOOL TransparentBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, COLORREF transparent);

    void FillRect(const RECT* rect, CBrush* brush);
    void FillSolidRect(const RECT* rect, COLORREF color);
    void FillSolidRect(int x, int y, int width, int height, COLORREF color);
    void FrameRect(const RECT* rect, CBrush* brush);
    void Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight);
    BOOL Rectangle(int l, int t, int r, int b);
    BOOL Rectangle(const RECT* rect) { return Rectangle(rect->left, rect->top, rect->right, rect->bottom); }
    BOOL Ellipse(int l, int t, int r, int b);
    BOOL Polygon(const POINT* points, int count);
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    COLORREF GetPixel(int x, int y) const;
    COLORREF SetPixel(int x, int y, COLORREF color);

    int GetDeviceCaps(int index) const;
    int IntersectClipRect(int l, int t, int r, int b);
    int SelectClipRgn(CRgn* region);
    int GetClipBox(RECT* rect) const;

protected:
    void AttachOwned(HDC dc) { m_hDC = dc; owned_ = true; }

private:
    bool owned_ = false;
};

// The DC of WM_PAINT: draws into the window's surface, clipped to the region that needs
// painting, and marks that region as painted. Outside a paint of the window's own it draws
// only into what is still invalid, like a paint DC for a WM_PAINT that was sent by hand.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

private:
    HWND hwnd_;
};

// A DC on a window's client area; usable from any thread; shows what it drew when released.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* window);
    explicit CClientDC(HWND window);
    ~CClientDC() override;

private:
    HWND hwnd_;
};
using CWindowDC = CClientDC;

// ---- Functions ----------------------------------------------------------------------------

namespace platform::ui {

// Loads a bitmap file by program path (LR_LOADFROMFILE); null when it cannot be read.
HANDLE LoadImage(HINSTANCE instance, const char* name, UINT type, int cx, int cy, UINT flags);
int GetObject(HGDIOBJ object, int size, void* out);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* font);
HRGN CreateRectRgn(int l, int t, int r, int b);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// A bitmap whose pixels live in memory the caller reads and writes (`*bits`, zeroed), laid
// out as `info` describes: BI_RGB, 16 (RGB555), 24 or 32 bits per pixel, top-down (negative
// height), rows padded to 4 bytes. Drawing through a DC it is selected into changes those
// bytes. Null (and `*bits` null) for any other layout; `dc`, `usage` (DIB_RGB_COLORS), the
// section and the offset are not used. The memory goes with DeleteObject.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size);

// Bridges to Qt for the layers that hand pictures around (renderers, snapshots).
// The pixels of the bitmap selected into `dc` inside `rect` (the whole bitmap for an empty rect).
QImage ImageFromDC(HDC dc, const RECT& rect);
QImage ImageFromBitmap(HBITMAP bitmap);
HBITMAP BitmapFromImage(const QImage& image);
QFont QFontFromHandle(HFONT font);

}  // namespace platform::ui

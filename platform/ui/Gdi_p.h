// Inside the GDI part of the window layer: the objects behind GDI handles and device contexts,
// shared by Gdi.cpp (device contexts) and GdiObjects.cpp (bitmaps, fonts, pens, brushes, regions).
#pragma once

#include "platform/ui/Gdi.h"
#include "platform/ui/WindowSystem_p.h"

#include <QFont>
#include <QImage>
#include <QRegion>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct GdiObjectTag {
    enum class Kind { Bitmap, Font, Pen, Brush, Region };
    Kind kind = Kind::Bitmap;
    bool stock = false;
    int selected = 0;
    QImage image;
    QFont font;
    LOGFONT logFont;
    int penStyle = PS_SOLID;
    int penWidth = 1;
    COLORREF color = 0;
    bool nullBrush = false;
    QRegion region;
};

struct DeviceContextTag {
    enum class Kind { Memory, Surface, Scratch };
    struct State {
        HBITMAP bitmap = nullptr;
        HFONT font = nullptr;
        HPEN pen = nullptr;
        HBRUSH brush = nullptr;
        COLORREF textColor = RGB(0, 0, 0);
        COLORREF bkColor = RGB(255, 255, 255);
        int bkMode = OPAQUE;
        int stretchMode = BLACKONWHITE;
        QPoint position;
        bool hasUserClip = false;
        QRegion userClip;
    };
    Kind kind = Kind::Scratch;
    State state;
    std::vector<State> saved;
    bool textColorSet = false;
    bool bkColorSet = false;
    // Surface DCs.
    std::shared_ptr<platform::ui::detail::Surface> surface;
    std::unique_lock<std::recursive_mutex> lock;
    std::uintptr_t window = 0;
    bool hasClip = false;
    QRegion clip;
    bool flushOnClose = false;
    QRect drawn;

    QImage* Target()
    {
        if (kind == Kind::Surface)
            return surface ? &surface->image : nullptr;
        if (kind == Kind::Memory && state.bitmap)
            return &state.bitmap->image;
        return nullptr;
    }
};

namespace platform::ui::gdi {

std::mutex& GdiLock();
// Temporary wrappers handed out by FromHandle; they live until their handle is deleted.
std::map<HGDIOBJ, std::unique_ptr<CGdiObject>>& ObjectWrappers();
HGDIOBJ NewObject(GdiObjectTag::Kind kind);
HGDIOBJ StockObject(int index);
// The 1x1 bitmap every memory DC starts with, as the system gives one.
HBITMAP DefaultBitmap();
QColor Qc(COLORREF c);

}  // namespace platform::ui::gdi

// mkicon: paints Pravix's window icon, a television set with an antenna whose screen shows a
// play sign on a blue ground, and writes it as a PNG.
//
//   mkicon OUTPUT.png [SIZE]      SIZE in pixels, 256 by default
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDefaultSize = 256;
constexpr int kMinSize = 16;
constexpr int kMaxSize = 1024;

QImage PaintIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    // Antenna: two rods meeting on the cabinet.
    p.setPen(QPen(QColor(60, 64, 76), 9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(128, 62), QPointF(86, 16));
    p.drawLine(QPointF(128, 62), QPointF(176, 22));
    p.setBrush(QColor(60, 64, 76));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(128, 62), 12, 9);

    // Cabinet.
    QLinearGradient cabinet(0, 60, 0, 236);
    cabinet.setColorAt(0, QColor(86, 92, 108));
    cabinet.setColorAt(1, QColor(40, 44, 56));
    p.setBrush(cabinet);
    p.drawRoundedRect(QRectF(14, 62, 228, 168), 28, 28);

    // Screen.
    QLinearGradient screen(0, 80, 0, 212);
    screen.setColorAt(0, QColor(58, 140, 255));
    screen.setColorAt(1, QColor(18, 52, 140));
    p.setBrush(screen);
    p.drawRoundedRect(QRectF(32, 80, 192, 132), 16, 16);

    // A play sign on the screen.
    QPainterPath play;
    play.moveTo(108, 112);
    play.lineTo(108, 180);
    play.lineTo(166, 146);
    play.closeSubpath();
    p.setBrush(QColor(255, 214, 40));
    p.drawPath(play);

    // Feet.
    p.setBrush(QColor(40, 44, 56));
    p.drawRoundedRect(QRectF(52, 226, 34, 16), 6, 6);
    p.drawRoundedRect(QRectF(170, 226, 34, 16), 6, 6);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkicon OUTPUT.png [SIZE]\n");
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : kDefaultSize;
    if (size < kMinSize || size > kMaxSize) {
        std::fprintf(stderr, "mkicon: the size must lie between %d and %d\n", kMinSize, kMaxSize);
        return 2;
    }
    QGuiApplication app(argc, argv);
    if (!PaintIcon(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "mkicon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

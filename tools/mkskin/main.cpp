// mkskin: draws the main window's skin and writes it with the panel-button table.
//
//   mkskin SEED_FOLDER BITMAP_FOLDER
//
// Writes SEED_FOLDER/panelbmp/*.bmp (the panel's pictures), SEED_FOLDER/BTN.dat (where each
// painted button lies and whether its tooltip shows in full screen; the tooltip texts are the
// PANEL_BTN entries of ini/PanelData.ini, by record number) and BITMAP_FOLDER/222.bmp (the busy
// animation's frames).
#include "app/ui/ButtonTable.h"
#include "app/ui/PanelGeometry.h"
#include "tools/mkskin/SkinPictures.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kBusyAnimationBitmap = 222;

// Left-column records lie where a single-DVB board with every other row has them; bottom-left
// ones are given as in full screen (x from L, y up from B), the window adds its shift;
// bottom-right ones as x left of R and y up from B, with the list hidden.
PanelButton Row(std::int32_t id, int slot)
{
    const int top = panel::kColumnFirstTop + slot * panel::kColumnSlot;
    return PanelButton{id, ANCHOR_LEFT_COLUMN, panel::kColumnButtonX, top,
                       panel::kColumnButtonX + panel::kColumnButtonWidth, top + panel::kColumnButtonHeight, false};
}

PanelButton BottomLeft(std::int32_t id, int left, int top, int right, int bottom)
{
    return PanelButton{id, ANCHOR_BOTTOM_LEFT, left, top, right, bottom, true};
}

PanelButton Circle(std::int32_t id, int left)
{
    return BottomLeft(id, left, panel::kCircleUp, left + panel::kCircleSize, panel::kCircleUp - panel::kCircleSize);
}

PanelButton BottomRight(std::int32_t id, int left, int top, int right, int bottom)
{
    return PanelButton{id, ANCHOR_BOTTOM_RIGHT, left, top, right, bottom, true};
}

// Ids of the records without a role of their own in the main window.
enum : std::int32_t {
    kIdScan = 8,
    kIdRecord = 10,
    kIdStop = 11,
    kIdMute = 12,
    kIdVolume = 15,
    kIdSnapshot = 16,
    kIdSignal = 19,
    kIdListToggle = 20,
};

std::vector<PanelButton> Buttons()
{
    return {
        Row(BTN_TV, 0),
        Row(BTN_AV_IN, 1),
        Row(BTN_SVIDEO, 2),
        Row(BTN_FM, 3),
        Row(BTN_DVB, 4),
        Row(BTN_PIP, 5),
        Row(BTN_TWIN, 6),
        Row(kIdScan, 7),
        Row(BTN_PLAY, 8),
        Row(BTN_SWAP, 9),
        Row(BTN_TELETEXT, 10),
        Row(BTN_EPG, 11),
        Circle(BTN_PLAY_PAUSE, panel::kCircleTimeShift),
        Circle(kIdRecord, panel::kCircleRecord),
        Circle(kIdStop, panel::kCircleStop),
        Circle(BTN_FREQUENCY_DOWN, panel::kCircleLeft),
        Circle(BTN_FREQUENCY_UP, panel::kCircleRight),
        Circle(kIdMute, panel::kCircleMute),
        BottomLeft(kIdVolume, panel::kVolumeClickLeft, panel::kVolumeClickTopUp, panel::kVolumeClickRight,
                   panel::kVolumeClickBottomUp),
        BottomLeft(kIdSnapshot, 379, 44, 403, 20),
        BottomLeft(kIdSignal, panel::kSignalXFullScreen, panel::kSignalUp,
                   panel::kSignalXFullScreen + panel::kSignalBarWidth * (panel::kSignalLevelMax - 1),
                   panel::kSignalUp - panel::kSpriteSignalHeight),
        BottomLeft(BTN_FS_SHIFT_LEFT, 25, 59, 44, 47),  // rewind
        BottomRight(BTN_KEEPS_PLACE, 22, 59, 3, 47),    // forward
        BottomRight(kIdListToggle, 51, 95, 33, 81),
        BottomRight(BTN_FULL_SCREEN, 28, 95, 10, 81),
    };
}

// The record's own text field (never shown; the tooltips come from PanelData.ini).
std::vector<std::string> StoredNames()
{
    return {"Analog TV", "AV in", "S-Video", "FM", "DVB", "PIP", "Twin", "Scan", "Play", "Swap", "Tx", "EPG",
            "Time Shift", "Record", "Stop", "To Start", "To End", "Mute", "Volume", "Snapshot", "Signal",
            "Rewind", "Forward", "Channel List", "Full Screen"};
}

bool WriteBytes(const fs::path& path, const std::vector<std::byte>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkskin SEED_FOLDER BITMAP_FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const fs::path seed = argv[1];
    const fs::path bitmaps = argv[2];
    std::error_code ec;
    fs::create_directories(seed / panel::kSkinFolder, ec);
    fs::create_directories(bitmaps, ec);
    for (int i = 0; i < panel::kSkinFileCount; ++i) {
        const fs::path out = seed / panel::kSkinFolder / panel::kSkinFileNames[i];
        if (!skinpictures::Picture(static_cast<panel::SkinFile>(i)).save(QString::fromStdString(out.string()), "BMP")) {
            std::fprintf(stderr, "mkskin: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    const fs::path table = seed / panel::kButtonTableFile;
    if (!WriteBytes(table, WriteButtonTable(Buttons(), StoredNames()))) {
        std::fprintf(stderr, "mkskin: cannot write %s\n", table.c_str());
        return 1;
    }
    const fs::path busy = bitmaps / (std::to_string(kBusyAnimationBitmap) + ".bmp");
    if (!skinpictures::BusyAnimationFrames().save(QString::fromStdString(busy.string()), "BMP")) {
        std::fprintf(stderr, "mkskin: cannot write %s\n", busy.c_str());
        return 1;
    }
    return 0;
}

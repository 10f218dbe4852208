// CTVApplicationDlg::Snapshot: the picture on show stored as the next numbered BMP or JPEG file
// of the working folder. The DVB engine or, for the other sources, the capture server writes a
// bitmap; a JPEG is made from it with Qt's encoder through a temporary bitmap of a name no other
// file has, removed afterwards.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/ButtonStates.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/SnapshotFiles.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryFile>

namespace {

// Lets the cleared on-screen text leave the picture before it is taken.
constexpr DWORD kOsdClearSettleMs = 100;

// Writes `picture` to `file` with the encoder `format`, replacing nothing on failure.
bool SaveEncoded(const QImage& picture, const std::filesystem::path& file, const QByteArray& format)
{
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&out, format);
    if (!writer.write(picture)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace

bool CTVApplicationDlg::CaptureToBitmap(const std::string& programPath)
{
    // The DVB engine's decoder gives the DVB picture, the capture server's renderer any other.
    if (g_nSource == SOURCE_DVB)
        return m_pPhilipsDVB && SUCCEEDED(m_pPhilipsDVB->CaptureImage(programPath.c_str()));
    ICapture* capture = m_pAnalogCapture ? m_pAnalogCapture->m_pCapture : nullptr;
    if (!capture)
        return false;
    return SUCCEEDED(capture->SnapShot(ComBstr(programPath).Get()));
}

void CTVApplicationDlg::Snapshot()
{
    UpdateButtonStates();
    if (!m_bButtonEnabled[BUTTON_SNAPSHOT])
        return;
    StopTimer(TIMER_OSD_CLEAR);
    ClearOsd();
    platform::Sleep(kOsdClearSettleMs);

    const bool jpeg = m_nPictureFormat == snapshot::kPictureFormatJpg;
    const std::string prefix = std::string(g_szWorkDir) + "\\";
    const std::filesystem::path folder = platform::paths::Resolve(g_szWorkDir);
    const auto name = snapshot::FirstFreeName(folder, jpeg ? "jpg" : "bmp");
    if (!name) {
        platform::OutputDebugString("CTVApplicationDlg::Snapshot(): every snapshot name of the working folder is taken");
        return;
    }

    bool stored = false;
    if (!jpeg) {
        stored = CaptureToBitmap(prefix + *name);
    } else {
        QByteArray format;
        // The temporary bitmap exists from here on under a name no other file has; it is removed
        // when `temporary` goes, whatever happened.
        QTemporaryFile temporary(QString::fromStdString((folder / "snapshot-XXXXXX.bmp").string()));
        if (!GetEncoderClsid("image/jpeg", &format)) {
            platform::OutputDebugString("CTVApplicationDlg::Snapshot(): no JPEG encoder");
        } else if (!temporary.open()) {
            platform::DebugPrintf("CTVApplicationDlg::Snapshot(): no temporary file in %s", folder.string().c_str());
        } else {
            temporary.close();
            const std::string temporaryName = std::filesystem::path(temporary.fileName().toStdString()).filename().string();
            if (CaptureToBitmap(prefix + temporaryName)) {
                const QImage picture(temporary.fileName(), "BMP");
                stored = !picture.isNull() && SaveEncoded(picture, folder / *name, format);
            }
        }
    }
    if (!stored) {
        // Nothing was stored: no file, and no "Snapshot" on screen; a working folder that takes
        // no files is said.
        platform::DebugPrintf("CTVApplicationDlg::Snapshot(): no picture was stored as %s", name->c_str());
        SayWorkFolderProblem();
        return;
    }
    ShowOsdText(PanelText("IDS_SNAPSHOT", "Snapshot").c_str(), false, false);
}

/*
 * Lets the user edit a compressor's bit rate and key-frame interval in a modal dialog.
 * ShowCompressorDialog reads the state block, copies the two numbers out of it into a
 * CompressorDialog, and after OK patches them back into the same block and hands it to the
 * compressor. The dialog works in kilobits, the block in bits, and the conversion happens only in
 * ShowCompressorDialog.
 */
#include "platform/outside/filters/CompressorDialog.h"

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::outside {

namespace {

constexpr int kMinKilobits = 100;
constexpr int kMaxKilobits = 50'000;
constexpr int kMaxKeyInterval = 3000;
constexpr int kBitsPerKilobit = 1000;
// The state block as the compressors write it: a tag, the bit rate, the key interval.
constexpr std::size_t kBitRateOffset = 4;
constexpr std::size_t kKeyIntervalOffset = 8;
constexpr std::size_t kStateBytes = 12;

DialogTemplate MakeTemplate(const char* title)
{
    return DialogTemplate{title,
                          300,
                          120,
                          DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                          0,
                          {
                              dlg::LText("Bit rate (kbit/s):", -1, 12, 16, 150, 20),
                              dlg::EditText(kCompressorBitRateEdit, 170, 12, 110, 24),
                              dlg::LText("Key frame every (frames, 0 = default):", -1, 12, 50, 150, 20),
                              dlg::EditText(kCompressorKeyIntervalEdit, 170, 46, 110, 24),
                              dlg::DefPushButton("OK", IDOK, 110, 84, 80, 26),
                              dlg::PushButton("Cancel", IDCANCEL, 200, 84, 80, 26),
                          }};
}

class CompressorDialog final : public CDialog {
public:
    CompressorDialog(const DialogTemplate& dialogTemplate, CWnd* parent, int kilobits, int keyInterval)
        : CDialog(dialogTemplate, parent), kilobits_(kilobits), keyInterval_(keyInterval)
    {
    }
    int Kilobits() const { return kilobits_; }
    int KeyInterval() const { return keyInterval_; }

protected:
    // Runs in both directions: it fills the edits when the dialog opens and reads them back on OK.
    // Each range check directly follows the exchange of its own edit, because a failed check puts
    // the focus on the control exchanged last and keeps the dialog open.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, kCompressorBitRateEdit, kilobits_);
        DDV_MinMaxInt(pDX, kilobits_, kMinKilobits, kMaxKilobits);
        DDX_Text(pDX, kCompressorKeyIntervalEdit, keyInterval_);
        DDV_MinMaxInt(pDX, keyInterval_, 0, kMaxKeyInterval);
    }

private:
    int kilobits_;
    int keyInterval_;
};

}  // namespace

HRESULT ShowCompressorDialog(IAMVfwCompressDialogs& compressor, const char* title, HWND parent)
{
    std::vector<std::uint8_t> state(kStateBytes);
    int bytes = static_cast<int>(state.size());
    HRESULT hr = compressor.GetState(state.data(), &bytes);
    if (FAILED(hr))
        return hr;
    std::int32_t bitRate = 0, keyInterval = 0;
    // Copied bytewise, since a byte buffer is not an int32 object and should not be read through a
    // cast pointer.
    std::memcpy(&bitRate, state.data() + kBitRateOffset, sizeof bitRate);
    std::memcpy(&keyInterval, state.data() + kKeyIntervalOffset, sizeof keyInterval);

    const DialogTemplate dialogTemplate = MakeTemplate(title);
    // The division drops the part below one kilobit: 1234567 bit/s is shown as 1234 and, if
    // confirmed, written back as 1234000.
    CompressorDialog dialog(dialogTemplate, parent ? CWnd::FromHandle(parent) : nullptr, bitRate / kBitsPerKilobit, keyInterval);
    if (dialog.DoModal() != IDOK)
        return S_FALSE;
    // The dialog's upper limit of 50000 kbit/s gives 50000000, well within a 32-bit integer.
    bitRate = dialog.Kilobits() * kBitsPerKilobit;
    keyInterval = dialog.KeyInterval();
    // Only these two fields are overwritten; the tag in front goes back as GetState delivered it.
    std::memcpy(state.data() + kBitRateOffset, &bitRate, sizeof bitRate);
    std::memcpy(state.data() + kKeyIntervalOffset, &keyInterval, sizeof keyInterval);
    hr = compressor.SetState(state.data(), bytes);
    // Other success codes become S_OK, so that S_FALSE keeps its one meaning, cancelled.
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace platform::outside

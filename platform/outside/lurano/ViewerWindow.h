// The teletext viewer's window, titled "Pagewise (DVB)" or "Pagewise (Analog)": the page on
// show, a field to type a page number into (three digits, Enter), buttons for the previous
// and next page and subpage, and a status line ("104  2/3", "104  waiting").
//
// Pages come from the program that receives them through the teletext feed of the mode
// (teletext/TeletextFeed.h); the window connects when the feed is there and again after it
// went away. While a page has subpages the window follows the newest one, until the user
// steps to one; choosing a page follows the newest again.
//
// Keys: digits type a page, Up and Down step pages, Left and Right step subpages.
// WM_CLOSE closes the window and ends the viewer. UI thread only.
#pragma once

#include "platform/outside/teletext/ZvbiPages.h"
#include "platform/core/LocalFeed.h"
#include "platform/outside/TeletextViewerApi.h"
#include "platform/outside/teletext/TeletextFeed.h"
#include "platform/ui/Controls.h"

#include <memory>

class QSocketNotifier;

namespace lurano {

using teletext::PageRef;
using teletext::ZvbiPages;

// The title of the viewer's window of `kind`, by which the program finds it.
inline const char* ViewerTitle(teletext::FeedKind kind)
{
    return kind == teletext::FeedKind::Dvb ? platform::outside::kDvbTeletextViewerTitle
                                           : platform::outside::kAnalogTeletextViewerTitle;
}

class ViewerWindow final : public CWnd {
public:
    explicit ViewerWindow(teletext::FeedKind kind, bool quitWithWindow = false);
    ~ViewerWindow() override;

    bool CreateViewer(bool visible = true);

    // What the window shows (tests read it).
    PageRef Shown() const { return {page_, shownSubpage_}; }
    std::string Status() const;
    ZvbiPages& Pages() { return pages_; }
    // The picture of the page area as drawn last (null before the first page).
    const QImage& Picture() const { return picture_; }

    // The user's actions, as the controls and keys do them.
    void GoToPage(int page);
    void StepPage(int delta);
    void StepSubpage(int delta);
    // Reads what the feed has now (the socket notifier does this by itself).
    void ReadFeed();

protected:
    int OnCreate(CREATESTRUCT* create) override;
    void OnPaint() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void PostNcDestroy() override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    void OnEnterPage();
    void TryConnect();
    void Refresh();
    void Layout(int width, int height);

    teletext::FeedKind kind_;
    bool quitWithWindow_;
    platform::FeedClient feed_;
    std::unique_ptr<QSocketNotifier> notifier_;
    ZvbiPages pages_;
    int page_ = 0x100;
    int shownSubpage_ = -1;     // the subpage on show (-1: none yet)
    bool followNewest_ = true;  // show each new subpage as it arrives
    QImage picture_;
    std::unique_ptr<CEdit> pageEdit_;
    std::vector<std::unique_ptr<CButton>> buttons_;
    std::unique_ptr<CStatic> status_;
};

}  // namespace lurano

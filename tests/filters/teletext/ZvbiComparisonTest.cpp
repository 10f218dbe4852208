// Pages as NXDVBTeletext keeps them against what libzvbi makes of the same packets: the demo
// stream's pages through FFmpeg's libzvbi teletext decoder, row by row at every page FFmpeg
// hands out, and the national character sets through libzvbi's own decoder.
#include "filters/teletext/TeletextDecoder.h"
#include "platform/outside/teletext/TeletextCharset.h"
#include "platform/outside/teletext/TeletextRenderer.h"
#include "tests/filters/teletext/TeletextFixture.h"
#include "tests/harness/Testing.h"

#include <libzvbi.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <map>
#include <set>

#include <gtest/gtest.h>

using namespace ttxtest;

namespace {

// Removes trailing spaces only, since the two sides may pad a row differently; leading spaces
// count as content.
std::string Trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The first `n` characters (code points) of a UTF-8 text, and the rest after them.
std::string Columns(const std::string& s, std::size_t from, std::size_t n)
{
    // Counts code points, not bytes, so that accented letters take one column each. From "aéb",
    // column 1 with n = 1 yields the two bytes of "é". A range past the end gives a shorter
    // result.
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The lead byte tells the length of the character: 0xC3 is below 0xE0 and means two bytes.
        // This relies on valid UTF-8, as continuation bytes aren't checked.
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (column >= from && column < from + n)
            out += s.substr(i, len);
        i += len;
        ++column;
    }
    return out;
}

// One page as FFmpeg's text format gives it: "PPP.SS" in the first row, rows split at "\N".
struct ZvbiPage {
    int page = 0;     // 0xMPP
    int subpage = 0;  // as a number
    std::vector<std::string> rows;
};

// Returns nothing for a null text, for fewer than eight commas, or when the first row doesn't
// start with a page and subpage number.
std::optional<ZvbiPage> ParseAss(const char* ass)
{
    std::string text = ass ? ass : "";
    // "readorder,layer,style,name,marginL,marginR,marginV,effect,text"
    for (int commas = 0; commas < 8; ++commas) {
        const auto at = text.find(',');
        if (at == std::string::npos)
            return std::nullopt;
        // Stops after the eighth comma, because the text itself may contain commas that must
        // survive.
        text.erase(0, at + 1);
    }
    ZvbiPage page;
    for (std::size_t start = 0;;) {
        const auto end = text.find("\\N", start);
        // The separator is a backslash and an N, two characters, not a line break. Empty rows are
        // kept, so an index in rows stays the row number on the page.
        page.rows.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    unsigned p = 0, s = 0;
    // The page is read as hexadecimal and the subpage as decimal: "104.02" gives 0x104 and 2.
    if (page.rows.empty() || std::sscanf(page.rows[0].c_str(), " %x.%u", &p, &s) != 2)
        return std::nullopt;
    page.page = static_cast<int>(p);
    page.subpage = static_cast<int>(s);
    return page;
}

}  // namespace

TEST(TeletextAgainstZvbi, DemoPagesMatchFfmpegsDecoderRowByRow)
{
    CoInitialize(nullptr);
    const RendererInUse renderer = UseRealRenderer();
    nxttx::CTeletextDecoder decoder;
    // This has to come before LastRealRenderer, which is null until the decoder has had its
    // renderer created. The store belongs to that renderer, so the decoder must outlive the
    // reference.
    ASSERT_EQ(decoder.InitRenderer(), S_OK);
    const teletext::TeletextPageStore& store = LastRealRenderer()->Store();
    const std::string ts = (pravix::testing::DataDir() / "machine" / "demo" / "demo-t474.ts").string();

    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, ts.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    int stream = -1;
    // Takes the first teletext stream; the test on stream < 0 keeps later ones from replacing it.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_id == AV_CODEC_ID_DVB_TELETEXT && stream < 0)
            stream = static_cast<int>(i);
    ASSERT_GE(stream, 0);
    // Null when FFmpeg was built without libzvbi, in which case the test fails here.
    const AVCodec* codec = avcodec_find_decoder_by_name("libzvbi_teletextdec");
    ASSERT_NE(codec, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    AVDictionary* options = nullptr;
    // Asks for plain text of all pages with the top row and the spaces left in. Otherwise rows and
    // columns would shift against the store's.
    av_dict_set(&options, "txt_format", "text", 0);
    av_dict_set(&options, "txt_page", "*", 0);
    av_dict_set(&options, "txt_chop_top", "0", 0);
    av_dict_set(&options, "txt_chop_spaces", "0", 0);
    ASSERT_EQ(avcodec_open2(context, codec, &options), 0);
    av_dict_free(&options);

    AVPacket* packet = av_packet_alloc();
    std::set<std::pair<int, int>> compared;
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            // Our decoder gets the packet first, so the store already holds the page when FFmpeg
            // hands it out. Comparing at once matters, since later packets may change the page.
            decoder.ParsePESData(packet->data, packet->size);
            AVSubtitle subtitle;
            int got = 0;
            ASSERT_GE(avcodec_decode_subtitle2(context, &subtitle, &got, packet), 0);
            // The subtitle is filled only when got is set, so it is read and freed just in that
            // case.
            if (got) {
                for (unsigned r = 0; r < subtitle.num_rects; ++r) {
                    const auto page = ParseAss(subtitle.rects[r]->ass);
                    ASSERT_TRUE(page);
                    // The store wants the subpage with one decimal digit per nibble: 12 becomes 1
                    // << 4 | 2, that is 0x12.
                    const int subcode = page->subpage / 10 << 4 | page->subpage % 10;
                    const auto ours = store.Subpage(page->page, subcode);
                    ASSERT_TRUE(ours) << std::hex << page->page << "." << page->subpage;
                    const auto text = teletext::PageText(*ours);
                    // Rows 0 to 24 are indexed below, so a shorter page has to stop the test here.
                    ASSERT_GE(page->rows.size(), 25u);
                    // Row 0: the decoder's own first eight columns differ; the broadcast part must not.
                    EXPECT_EQ(Columns(text[0], 8, 32), Columns(page->rows[0], 8, 32)) << "header of " << std::hex << page->page;
                    for (std::size_t row = 1; row < 25; ++row) {
                        EXPECT_EQ(Trimmed(text[row]), Trimmed(Columns(page->rows[row], 0, 40)))
                            << "page " << std::hex << page->page << " row " << std::dec << row;
                    }
                    // A set, because pages are repeated in the stream and may be compared many
                    // times.
                    compared.insert({page->page, page->subpage});
                }
                avsubtitle_free(&subtitle);
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    // Without this check the test would pass even if FFmpeg handed out no page at all. Page 104
    // must appear with each of its three subpages.
    const std::set<std::pair<int, int>> expected = {{0x100, 0}, {0x101, 0}, {0x102, 0}, {0x103, 0},
                                                    {0x104, 1}, {0x104, 2}, {0x104, 3}};
    EXPECT_EQ(compared, expected);
}

TEST(TeletextAgainstZvbi, NationalOptionsMatchLibzvbi)
{
    CoInitialize(nullptr);
    const RendererInUse renderer = UseRealRenderer();
    // The thirteen positions whose characters depend on the national option. The letters added
    // after them are the same in each set and serve as a control.
    const std::string positions = "#$@[\\]^_`{|}~";
    for (int option = 0; option < 7; ++option) {
        SCOPED_TRACE(option);
        HeaderFields header;
        header.pageByte = 0x00;
        // Bit 0 keeps serial mode on and the option sits above it, so option 3 gives 1 | 6 = 7.
        header.c11to14 = 1u | static_cast<unsigned>(option) << 1;
        // The header of page 101 ends page 100; without it the page would still be open when it is
        // fetched.
        const std::vector<Line> lines = {Header(header), Row(1, 1, positions + " ABCabc"), Header(1, 0x01)};

        // Ours.
        nxttx::CTeletextDecoder decoder;
        // A new decoder for each option, so nothing of the previous character set carries over and
        // LastRealRenderer means this round's renderer.
        ASSERT_EQ(decoder.InitRenderer(), S_OK);
        const Bytes payload = Payload(lines);
        decoder.ParsePESData(payload.data(), static_cast<long>(payload.size()));
        const auto ours = LastRealRenderer()->Store().Subpage(0x100, 0);
        ASSERT_TRUE(ours);

        // libzvbi's, from the same packets as sliced lines.
        vbi_decoder* vbi = vbi_decoder_new();
        // libzvbi keeps pages in its cache only for a decoder that someone listens to.
        vbi_event_handler_register(vbi, VBI_EVENT_TTX_PAGE, [](vbi_event*, void*) {}, nullptr);
        // The Western European character set designation (0000): its option 3 is Czech and Slovak.
        vbi_teletext_set_default_region(vbi, 0);
        std::vector<vbi_sliced> sliced(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            sliced[i].id = VBI_SLICED_TELETEXT_B;
            sliced[i].line = static_cast<uint32_t>(7 + i);
            // Copied without reversing: libzvbi takes the bytes with bit 0 first, as Line holds
            // them, unlike the data units made for our decoder.
            std::copy(lines[i].begin(), lines[i].end(), sliced[i].data);
        }
        // The times advance by one 25 Hz frame per call (0.04, 0.08, 0.12), because libzvbi takes
        // larger gaps for lost frames and may start afresh.
        for (std::size_t i = 0; i < sliced.size(); ++i)
            vbi_decode(vbi, &sliced[i], 1, 0.04 * static_cast<double>(i + 1));
        vbi_page page;
        ASSERT_TRUE(vbi_fetch_vt_page(vbi, &page, 0x100, VBI_ANY_SUBNO, VBI_WST_LEVEL_1, 25, FALSE));
        char text[4096] = {};
        // Prints one row: column 0, row 1, 40 wide, 1 high. The result is a byte count, 0 on
        // failure, and the string below is built from it rather than from a terminator.
        const int n = vbi_print_page_region(&page, text, sizeof text - 1, "UTF-8", TRUE, FALSE, 0, 1, 40, 1);
        ASSERT_GT(n, 0);
        // The page holds on to data of the decoder's cache, so it is given back before the decoder
        // is deleted.
        vbi_unref_page(&page);
        vbi_decoder_delete(vbi);

        EXPECT_EQ(Trimmed(teletext::PageText(*ours)[1]), Trimmed(Columns(std::string(text, static_cast<std::size_t>(n)), 0, 40)));
    }
}

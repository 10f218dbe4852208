#include "tools/mkmux/TeletextEncoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <ctime>

namespace muxgen {

namespace {

constexpr std::uint8_t kDataUnitNonSubtitle = 0x02;
constexpr std::uint8_t kDataUnitStuffing = 0xFF;
constexpr std::uint8_t kDataUnitLength = 0x2C;
constexpr std::uint8_t kFramingCode = 0xE4;  // 0x27 as sent LSB first
constexpr std::uint8_t kLineByteReserved = 0xC0;
constexpr unsigned kFirstFieldParity = 1;
constexpr int kFirstLineOffset = 7;
constexpr int kLinesPerField = 16;
constexpr std::size_t kColumns = 40;
constexpr std::size_t kHeaderTextColumns = 32;
constexpr int kPeriodMs = 40;
constexpr int kPeriodsPerHeader = 2;
// Units per PES: PES header (45) + data_identifier (1) + 46 n must be a multiple of 184.
constexpr std::array<int, 7> kUnitsPerPesChoices = {7, 11, 15, 19, 23, 27, 31};
// Page header control bits.
constexpr unsigned kC4ErasePage = 1u << 3;  // in the S2 byte
constexpr unsigned kC11MagazineSerial = 1u << 0;  // in the C11..C14 byte
// Page number xFF: a header that ends the page before it without starting one.
constexpr unsigned kNoPageDigit = 0xF;
constexpr int kTimeFillingRow = -1;  // a carousel line that is a time-filling header

constexpr std::uint8_t Reverse8(std::uint8_t b)
{
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

constexpr std::uint8_t Hamming84Impl(unsigned nibble)
{
    const unsigned d1 = nibble & 1, d2 = (nibble >> 1) & 1, d3 = (nibble >> 2) & 1, d4 = (nibble >> 3) & 1;
    const unsigned p1 = 1 ^ d1 ^ d3 ^ d4;
    const unsigned p2 = 1 ^ d1 ^ d2 ^ d4;
    const unsigned p3 = 1 ^ d1 ^ d2 ^ d3;
    const unsigned p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
    return static_cast<std::uint8_t>(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 | d4 << 7);
}
// Two entries of the published Hamming 8/4 table.
static_assert(Hamming84Impl(0x0) == 0x15 && Hamming84Impl(0x1) == 0x02 && Hamming84Impl(0xF) == 0xEA);

int Magazine(int page)
{
    return (page / 100) & 0x07;  // magazine 8 is sent as 0
}

void AddressBytes(std::array<std::uint8_t, kTeletextLineBytes>& line, int page, int packet)
{
    line[0] = Hamming84(static_cast<unsigned>(Magazine(page) | ((packet & 1) << 3)));
    line[1] = Hamming84(static_cast<unsigned>(packet >> 1));
}

void TextBytes(std::array<std::uint8_t, kTeletextLineBytes>& line, std::size_t at, const std::string& text, std::size_t columns)
{
    for (std::size_t i = 0; i < columns; ++i)
        line[at + i] = OddParity(i < text.size() ? text[i] : ' ');
}

std::string Fit(const std::string& s, std::size_t width)
{
    return s.size() > width ? s.substr(0, width) : s;
}

std::string HeaderText(const std::string& service, int page, std::int64_t utc)
{
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-12.12s %3d %02d %s %02d:%02d:%02d", service.c_str(), page, tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_hour, tm.tm_min, tm.tm_sec);
    return Fit(buf, kHeaderTextColumns);
}

// One line of the carousel: a page header (with its page and subcode) or a row.
struct CarouselLine {
    int page = 0;
    int subcode = 0;
    int row = 0;  // 0: header, kTimeFillingRow: time-filling header of the page's magazine
    std::string text;
};

void AppendUnit(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, kTeletextLineBytes>& line, int index)
{
    const unsigned parity = index < kLinesPerField ? kFirstFieldParity : 0;
    out.push_back(kDataUnitNonSubtitle);
    out.push_back(kDataUnitLength);
    out.push_back(static_cast<std::uint8_t>(kLineByteReserved | parity << 5 | (kFirstLineOffset + index % kLinesPerField)));
    out.push_back(kFramingCode);
    for (std::uint8_t b : line)
        out.push_back(Reverse8(b));
}

void AppendStuffing(std::vector<std::uint8_t>& out)
{
    out.push_back(kDataUnitStuffing);
    out.push_back(kDataUnitLength);
    out.insert(out.end(), kTeletextDataUnitBytes - 2, 0xFF);
}

}  // namespace

std::uint8_t Hamming84(unsigned nibble)
{
    return Hamming84Impl(nibble & 0x0F);
}

std::uint8_t OddParity(char c)
{
    const auto b = static_cast<std::uint8_t>(c & 0x7F);
    return std::popcount(b) % 2 == 0 ? static_cast<std::uint8_t>(b | 0x80) : b;
}

std::array<std::uint8_t, kTeletextLineBytes> PageHeaderLine(int page, int subcode, const std::string& text32)
{
    std::array<std::uint8_t, kTeletextLineBytes> line{};
    AddressBytes(line, page, 0);
    const int tens = page / 10 % 10;
    const int units = page % 10;
    // Subcode as BCD-like digits: S1 units, S2 tens (3 bits), S3 and S4 zero.
    const unsigned s1 = static_cast<unsigned>(subcode % 10);
    const unsigned s2 = static_cast<unsigned>(subcode / 10) & 0x07;
    line[2] = Hamming84(static_cast<unsigned>(units));
    line[3] = Hamming84(static_cast<unsigned>(tens));
    line[4] = Hamming84(s1);
    line[5] = Hamming84(s2 | kC4ErasePage);
    line[6] = Hamming84(0);  // S3
    line[7] = Hamming84(0);  // S4, C5 newsflash, C6 subtitle
    line[8] = Hamming84(0);  // C7..C10
    line[9] = Hamming84(kC11MagazineSerial);  // C11 serial, C12..C14 English
    TextBytes(line, 10, text32, kHeaderTextColumns);
    return line;
}

std::array<std::uint8_t, kTeletextLineBytes> TimeFillingHeaderLine(int magazine, const std::string& text32)
{
    std::array<std::uint8_t, kTeletextLineBytes> line = PageHeaderLine(magazine * 100, 0, text32);
    line[2] = Hamming84(kNoPageDigit);
    line[3] = Hamming84(kNoPageDigit);
    line[5] = Hamming84(0);  // nothing to erase
    return line;
}

std::array<std::uint8_t, kTeletextLineBytes> RowLine(int page, int row, const std::string& text)
{
    std::array<std::uint8_t, kTeletextLineBytes> line{};
    AddressBytes(line, page, row);
    TextBytes(line, 2, text, kColumns);
    return line;
}

std::vector<TeletextPage> DefaultTeletextPages(const Service& s)
{
    const std::string name = Fit(s.name, 28);
    std::vector<TeletextPage> pages;
    pages.push_back({100,
                     TeletextPageType::Initial,
                     {{" " + name + " Teletext", "", " Index", "", " News ...................... 101",
                       " Weather ................... 102", " Sport ..................... 103",
                       " Programme guide ........... 104", "", " Pravix Demo Network"}}});
    pages.push_back({101,
                     TeletextPageType::AdditionalInfo,
                     {{" NEWS", "", " Demo network starts broadcasting", "", " Three transmitters carry eight",
                       " services on channels 21, 27 and 39.", "", " Back to the index: 100"}}});
    pages.push_back({102,
                     TeletextPageType::AdditionalInfo,
                     {{" WEATHER", "", " North  sunny spells       18C", " South  light showers      16C",
                       " Coast  windy, dry         15C", "", " Tomorrow: warmer everywhere"}}});
    pages.push_back({103,
                     TeletextPageType::AdditionalInfo,
                     {{" SPORT", "", " Football  Rovers 2  United 1", " Tennis    final on Sunday",
                       " Cycling   stage 4 tomorrow"}}});
    pages.push_back({104,
                     TeletextPageType::Schedule,
                     {{" PROGRAMME GUIDE  1/3", "", " Morning programmes", " 06:00 Breakfast", " 09:00 Magazine"},
                      {" PROGRAMME GUIDE  2/3", "", " Afternoon programmes", " 13:00 Matinee", " 16:00 Quiz"},
                      {" PROGRAMME GUIDE  3/3", "", " Evening programmes", " 19:00 News", " 20:15 Film"}}});
    return pages;
}

TeletextPayloads BuildTeletextPayloads(const Service& s, int periods, std::int64_t baseUtc, std::string& error)
{
    // Pages with subpages send the next subpage each round, as broadcasters rotate them; a
    // decoder completes a page when a header of another page follows, so a time-filling
    // header separates two transmissions of the same page.
    std::size_t rounds = 1;
    for (const auto& page : s.teletext->pages)
        rounds = std::max(rounds, page.subpages.size());
    std::vector<CarouselLine> cycle;
    int lastHeaderPage = -1;
    auto header = [&](int page, int subcode) {
        if (page == lastHeaderPage)
            cycle.push_back({page, 0, kTimeFillingRow, {}});
        cycle.push_back({page, subcode, 0, {}});
        lastHeaderPage = page;
    };
    for (std::size_t r = 0; r < rounds; ++r) {
        for (const auto& page : s.teletext->pages) {
            const std::size_t k = r % page.subpages.size();
            header(page.page, page.subpages.size() > 1 ? static_cast<int>(k + 1) : 0);
            const auto& rows = page.subpages[k];
            for (std::size_t row = 0; row < rows.size(); ++row)
                if (!rows[row].empty())
                    cycle.push_back({page.page, 0, static_cast<int>(row + 1), rows[row]});
        }
    }
    if (cycle.front().page == lastHeaderPage)
        cycle.push_back({lastHeaderPage, 0, kTimeFillingRow, {}});
    // The cycle repeats as often as the loop allows, but with no more than one page header
    // every other period on average: decoders (ffmpeg's among them) hand out one page per
    // PES packet and drop pages that pile up. Each cycle starts at its own share of the loop.
    const auto headers = static_cast<int>(std::count_if(cycle.begin(), cycle.end(), [](const CarouselLine& l) { return l.row <= 0; }));
    const auto cycleLines = static_cast<std::int64_t>(cycle.size());
    TeletextPayloads out;
    const int byRate = std::max(1, periods / (kPeriodsPerHeader * headers));
    int cycles = 0;
    for (int units : kUnitsPerPesChoices) {
        // Cycles whose share of the loop holds all their lines.
        const int fit = static_cast<int>(std::min<std::int64_t>(byRate, std::int64_t{units} * periods / cycleLines));
        if (fit >= 1 && std::int64_t{units} * (periods / fit) >= cycleLines) {
            out.unitsPerPes = units;
            cycles = fit;
            break;
        }
    }
    if (out.unitsPerPes == 0) {
        error = s.name + ": the teletext pages do not fit into the loop";
        return {};
    }
    const auto units = static_cast<std::size_t>(out.unitsPerPes);
    // Slot of every data unit in the loop: an index into the cycle, or none (stuffing).
    constexpr std::int64_t kStuffing = -1;
    std::vector<std::int64_t> slots(units * static_cast<std::size_t>(periods), kStuffing);
    for (int c = 0; c < cycles; ++c) {
        const std::size_t first = units * static_cast<std::size_t>(std::int64_t{c} * periods / cycles);
        for (std::int64_t k = 0; k < cycleLines; ++k)
            slots[first + static_cast<std::size_t>(k)] = k;
    }
    out.pes.resize(static_cast<std::size_t>(periods));
    for (int p = 0; p < periods; ++p) {
        auto& data = out.pes[static_cast<std::size_t>(p)];
        data.reserve(1 + kTeletextDataUnitBytes * units);
        data.push_back(kTeletextDataIdentifier);
        const std::int64_t clock = baseUtc + std::int64_t{p} * kPeriodMs / 1000;
        for (std::size_t u = 0; u < units; ++u) {
            const std::int64_t slot = slots[static_cast<std::size_t>(p) * units + u];
            if (slot == kStuffing) {
                AppendStuffing(data);
                continue;
            }
            const CarouselLine& l = cycle[static_cast<std::size_t>(slot)];
            std::array<std::uint8_t, kTeletextLineBytes> line{};
            if (l.row == kTimeFillingRow)
                line = TimeFillingHeaderLine(l.page / 100, HeaderText(s.name, l.page, clock));
            else if (l.row == 0)
                line = PageHeaderLine(l.page, l.subcode, HeaderText(s.name, l.page, clock));
            else
                line = RowLine(l.page, l.row, l.text);
            AppendUnit(data, line, static_cast<int>(u));
        }
    }
    return out;
}

}  // namespace muxgen

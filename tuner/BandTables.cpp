/*
 * Finds the PLL settings for an oscillator frequency in one of two constant tables. Both lookups
 * share one linear search and return a reference into static storage, so callers may keep it. The
 * divider select of the row found is what DividerStepHz turns into a step in Hz.
 */
#include "tuner/BandTables.h"

namespace {

constexpr std::uint32_t MHz(double mhz)
{
    // The conversion truncates, so the added half rounds to the nearest hertz; a product landing
    // just under a whole number would otherwise lose 1 Hz.
    return static_cast<std::uint32_t>(mhz * 1'000'000.0 + 0.5);
}

// Rows must stay in ascending order of bound, because the search takes the first that fits: 63 MHz
// passes the 62 MHz row and gets the 66 MHz one.
constexpr BandRowA kTableA[] = {
    {MHz(62), 2, 1, 3, 0},  {MHz(66), 3, 1, 3, 0},  {MHz(76), 1, 0, 3, 0},  {MHz(84), 2, 0, 3, 0},
    {MHz(93), 2, 0, 3, 0},  {MHz(98), 3, 0, 3, 0},  {MHz(109), 3, 0, 3, 0}, {MHz(123), 2, 1, 2, 0},
    {MHz(133), 3, 1, 2, 0}, {MHz(151), 1, 0, 2, 0}, {MHz(154), 2, 0, 2, 0}, {MHz(181), 2, 0, 2, 0},
    {MHz(185), 2, 0, 2, 0}, {MHz(217), 3, 0, 2, 0}, {MHz(244), 2, 1, 1, 0}, {MHz(265), 3, 1, 1, 0},
    {MHz(302), 1, 0, 1, 0}, {MHz(324), 2, 0, 1, 0}, {MHz(370), 2, 0, 1, 0}, {MHz(454), 3, 0, 1, 0},
    {MHz(493), 2, 1, 0, 0}, {MHz(530), 3, 1, 0, 0}, {MHz(554), 1, 0, 0, 0}, {MHz(604), 1, 0, 0, 0},
    {MHz(696), 2, 0, 0, 0}, {MHz(740), 2, 0, 0, 1}, {MHz(820), 3, 0, 0, 0}, {MHz(865), 3, 0, 0, 1},
};
static_assert(std::size(kTableA) == 28);

constexpr BandRowB kTableB[] = {
    {MHz(48.75), 2, 4, 0, 0, 3},  {MHz(56.875), 3, 4, 0, 0, 3}, {MHz(67.25), 0, 3, 0, 0, 3},
    {MHz(81.25), 1, 3, 0, 0, 3},  {MHz(97.5), 2, 3, 0, 0, 3},   {MHz(113.75), 3, 3, 0, 1, 1},
    {MHz(134.5), 0, 2, 0, 1, 1},  {MHz(154), 1, 2, 0, 1, 1},    {MHz(162.5), 1, 2, 0, 1, 1},
    {MHz(181), 2, 2, 0, 1, 1},    {MHz(195), 2, 2, 0, 2, 1},    {MHz(227.5), 3, 2, 0, 2, 3},
    {MHz(269), 0, 1, 0, 2, 3},    {MHz(325), 1, 1, 0, 2, 1},    {MHz(390), 2, 1, 0, 3, 3},
    {MHz(455), 3, 1, 0, 3, 3},    {MHz(520), 0, 0, 0, 3, 1},    {MHz(538), 0, 0, 1, 3, 1},
    {MHz(554), 1, 0, 0, 3, 1},    {MHz(620), 1, 0, 0, 4, 0},    {MHz(650), 1, 0, 1, 4, 0},
    {MHz(700), 2, 0, 0, 4, 0},    {MHz(780), 2, 0, 1, 4, 0},    {MHz(820), 3, 0, 0, 4, 0},
    {MHz(870), 3, 0, 1, 4, 0},    {MHz(911), 3, 0, 2, 4, 0},
};
static_assert(std::size(kTableB) == 26);

constexpr std::uint32_t kDividerZeroStepHz = 250'000;
constexpr std::uint32_t kLastDividerSelect = 4;

template <class Row>
const Row& RowFor(std::span<const Row> table, std::uint32_t oscillatorHz)
{
    // Bounds are inclusive: 62,000,000 Hz takes table A's first row, 62,000,001 Hz the second.
    for (const Row& row : table)
        if (row.upperOscillatorHz >= oscillatorHz)
            return row;
    // The top channels of the 6 MHz cable plans lie past table A's last bound: they take
    // the last row, as table B's do past its own.
    return table.back();
}

}  // namespace

std::span<const BandRowA> BandTableA()
{
    return kTableA;
}

std::span<const BandRowB> BandTableB()
{
    return kTableB;
}

const BandRowA& BandRowAFor(std::uint32_t oscillatorHz)
{
    return RowFor(BandTableA(), oscillatorHz);
}

const BandRowB& BandRowBFor(std::uint32_t oscillatorHz)
{
    return RowFor(BandTableB(), oscillatorHz);
}

std::uint32_t DividerStepHz(std::uint32_t dividerSelect)
{
    // Select 3 gives 250,000 >> 3 = 31,250 Hz, and 4 gives 15,625 Hz, still exact.
    return dividerSelect <= kLastDividerSelect ? kDividerZeroStepHz >> dividerSelect : 0;
}

/*
 * Feeds one input to the record page's reader through an in-memory archive and compares what comes
 * out with the input and with what is stored again. The first pass settles whether the read was
 * complete or ran out of data, and the record count is judged by that. Then each profile goes
 * alone through an archive and back, and last the whole page is written and read by a second page.
 * Each failed check leaves at once through Broken, so later checks can rely on the earlier ones.
 */
#include "tests/fuzz/QualityProfileFuzzBody.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "propsheet/RecordPage.h"
#include "tests/fuzz/FuzzSupport.h"

#include <array>
#include <cstring>

namespace pravix::fuzz {

namespace {

// Puts the thirteen numbers in one fixed order so that a single array comparison covers them. The
// name and m_bUserProfile are not in it and are compared separately; a new numeric field must be
// added here or its loss goes unnoticed.
std::array<int, 13> NumbersOf(const CQualityProfile& p)
{
    return {p.m_nMpegType,    p.m_nWidth,   p.m_nHeight,   p.m_nFrameRate, p.m_nBitRate,
            p.m_nVideoFormat, p.m_nInvert,  p.m_nDeinterlace, p.m_nEncodeLevel, p.m_nOffLine,
            p.m_nSampleRate,  p.m_nChannel, p.m_nAudioBitRate};
}

constexpr std::size_t kCountBytes = 4;

}  // namespace

bool FuzzQualityProfileFile(const std::uint8_t* data, std::size_t size)
{
    // Profiles look up the program key; keep that inside the scratch folder.
    static const bool home = [] {
        // The static's initializer runs once per process, before the first page is built, so later
        // inputs reuse the same home.
        platform::paths::SetHome(ScratchDir() / "profile-home");
        return true;
    }();
    (void)home;

    CRecordPage page;
    CArchive in(std::span<const std::uint8_t>(data, size));
    bool complete = true;
    try {
        page.Serialize(in);
    } catch (const CArchiveException& e) {
        if (e.m_cause != CArchiveException::endOfFile)
            return Broken("the reader stopped for something else than missing data");
        // Running out of data is an allowed end. The records read before it stay in the list and
        // are checked like the others.
        complete = false;
    } catch (...) {
        return Broken("an exception other than the archive's left the reader");
    }

    std::uint32_t count = 0;
    if (size >= kCountBytes)
        std::memcpy(&count, data, kCountBytes);  // little-endian, as the file
    else if (complete)
        return Broken("a file without a whole count was read without complaint");
    const auto& list = page.m_ProfileList;
    if (list.size() > count)
        return Broken("more records than the count");
    // With a count of 3 and data for two records, a list of two passes only because complete is
    // false.
    if (complete && list.size() != count)
        return Broken("a complete read with fewer records than the count");

    // Every record read stores and reads back as itself (a name longer than the format holds
    // comes back cut to fit).
    for (const auto& profile : list) {
        if (!IsUtf8(profile->m_strName))
            return Broken("a name that is not UTF-8");
        CArchive one;
        profile->Serialize(one);
        CArchive oneBack(one.StoredBytes());
        CQualityProfile read;
        try {
            read.Serialize(oneBack);
        } catch (...) {
            return Broken("a record the reader read could not be read once stored");
        }
        const std::string bytes = platform::text::Utf8ToCp1252(profile->m_strName);
        // The limit counts code page 1252 bytes, one per character, so cutting there and
        // converting back cannot split a UTF-8 sequence.
        const std::string expected = platform::text::Cp1252ToUtf8(bytes.substr(0, CArchive::kMaxStringBytes));
        if (oneBack.Remaining() != 0 || read.m_strName != expected || NumbersOf(read) != NumbersOf(*profile) ||
            read.m_bUserProfile != profile->m_bUserProfile)
            return Broken("a record reads back different once stored");
    }

    // What the page writes for its user profiles reads back whole.
    CArchive written;
    page.Serialize(written);
    CRecordPage reader;
    CArchive back(written.StoredBytes());
    try {
        reader.Serialize(back);
    } catch (...) {
        return Broken("the page's own file could not be read back");
    }
    if (back.Remaining() != 0)
        return Broken("the page's own file has bytes after its records");
    // Index into the reread list, moved on only for user profiles. For the flags 1, 0, 1 the
    // reread list must hold two records, matched with the first and third.
    std::size_t next = 0;
    for (const auto& profile : list) {
        if (!profile->m_bUserProfile)
            continue;
        if (next >= reader.m_ProfileList.size())
            return Broken("a user profile was not written");
        const CQualityProfile& read = *reader.m_ProfileList[next++];
        const std::string bytes = platform::text::Utf8ToCp1252(profile->m_strName);
        const std::string expected = platform::text::Cp1252ToUtf8(bytes.substr(0, CArchive::kMaxStringBytes));
        if (read.m_strName != expected || NumbersOf(read) != NumbersOf(*profile) ||
            read.m_bUserProfile != profile->m_bUserProfile)
            return Broken("a user profile reads back different");
    }
    if (next != reader.m_ProfileList.size())
        return Broken("the page wrote a profile that is not the user's");
    return true;
}

}  // namespace pravix::fuzz

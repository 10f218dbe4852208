/*
 * Holds one recording profile as a name, a user flag and thirteen numbers, and moves it between an
 * ini file, an archive and other profiles. Numbers() presents the numbers as one ordered list, so
 * copying, reading and serializing are plain loops over it. The default constructor calls
 * Initialize to pick the ini path, and the methods that read the ini file all load it from that
 * path.
 */
#include "propsheet/QualityProfile.h"

#include "platform/core/Paths.h"
#include "platform/core/Profile.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <array>

namespace {

constexpr const char* kRelativeIniPath = "ini\\RecordProfile.ini";
constexpr const char* kCustomizedSection = "CUSTOMIZED";

// The keys of a profile section, in the order of the numbers.
constexpr std::array<const char*, kQualityProfileNumberCount> kNumberKeys = {
    "MPEG_TYPE",   "WIDTH",       "HEIGHT",   "FRAME_RATE", "BIT_RATE", "VIDEO_FORMAT",  "INVERT",
    "DEINTERLACE", "ENCODELEVEL", "OFF_LINE", "SAMPLE_RATE", "CHANNEL", "AUDIO_BIT_RATE",
};

// The thirteen numbers of a profile in member order.
std::array<int*, kQualityProfileNumberCount> Numbers(CQualityProfile& p)
{
    // This order must match kNumberKeys entry by entry. It is also the order in the archive
    // record, so moving a member here would make existing records load into the wrong fields.
    return {&p.m_nMpegType,   &p.m_nWidth,       &p.m_nHeight,  &p.m_nFrameRate,  &p.m_nBitRate,
            &p.m_nVideoFormat, &p.m_nInvert,     &p.m_nDeinterlace, &p.m_nEncodeLevel, &p.m_nOffLine,
            &p.m_nSampleRate, &p.m_nChannel,     &p.m_nAudioBitRate};
}

// At most `maxChars` characters of a UTF-8 string.
std::string FirstChars(std::string_view s, int maxChars)
{
    // Bytes of the form 10xxxxxx continue a character, and the inner loop takes them along, so the
    // cut does not split one. "aéb" with maxChars 2 gives "aé", three bytes.
    size_t end = 0;
    for (int n = 0; end < s.size() && n < maxChars; ++n) {
        ++end;
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(s.substr(0, end));
}

platform::IniFile LoadIni(const std::string& iniPath)
{
    return platform::IniFile::Load(platform::paths::Resolve(iniPath));
}

}  // namespace

CQualityProfile::CQualityProfile()
    : m_strName("Profile"),
      m_nMpegType(kDefaultMpegType),
      m_nWidth(kDefaultWidth),
      m_nHeight(kDefaultHeight),
      m_nFrameRate(kDefaultFrameRate),
      m_nBitRate(kDefaultBitRate),
      m_nVideoFormat(kDefaultVideoFormat),
      m_nInvert(kDefaultInvert),
      m_nDeinterlace(kDefaultDeinterlace),
      m_nEncodeLevel(kDefaultEncodeLevel),
      m_nOffLine(kDefaultOffLine),
      m_nSampleRate(kDefaultSampleRate),
      m_nChannel(kDefaultChannel),
      m_nAudioBitRate(kDefaultAudioBitRate)
{
    Initialize();
}

CQualityProfile::~CQualityProfile() = default;

// Only the thirteen numbers come from other; its name and ini path do not. The copy counts as a
// user profile even when other is not one.
CQualityProfile::CQualityProfile(const CQualityProfile& other) : m_bUserProfile(1)
{
    CopyNumbers(other);
}

int CQualityProfile::operator=(const CQualityProfile& other)
{
    // The target keeps its own name and ini path. The result is the number 1, not a reference.
    CopyNumbers(other);
    m_bUserProfile = 1;
    return 1;
}

void CQualityProfile::CopyNumbers(const CQualityProfile& other)
{
    const auto from = Numbers(const_cast<CQualityProfile&>(other));
    const auto to = Numbers(*this);
    for (size_t i = 0; i < to.size(); ++i)
        *to[i] = *from[i];
}

void CQualityProfile::Initialize()
{
    // Stays in force on each early return below, for example when the program key or AppDir is
    // missing.
    m_strIniPath = kRelativeIniPath;
    platform::RegKey key;
    if (key.Open(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) != ERROR_SUCCESS)
        return;
    const auto appDir = key.QueryString("AppDir");
    if (!appDir)
        return;
    // AppDir names the executable as the installer wrote it (a native path here): its folder.
    const std::string name = platform::paths::FileNamePart(*appDir);
    if (name.size() == appDir->size())
        return;
    const std::string_view folder = std::string_view(*appDir).substr(0, appDir->size() - name.size() - 1);
    if (auto path = platform::paths::ResolveIn(platform::paths::Resolve(folder), kRelativeIniPath))
        m_strIniPath = path->string();
}

int CQualityProfile::ReadQualityProfile(const char* section)
{
    const platform::IniFile ini = LoadIni(m_strIniPath);
    m_strName = FirstChars(ini.GetString(section, "NAME", ""), kMaxIniNameChars);
    const auto numbers = Numbers(*this);
    // A missing key gives 0, not the constructor's default. A missing section gives an empty name
    // and thirteen zeros, and the result is 1 even then.
    for (size_t i = 0; i < numbers.size(); ++i)
        *numbers[i] = ini.GetInt(section, kNumberKeys[i], 0);
    return 1;
}

const char* CQualityProfile::FixedQualitySection(int quality, bool lines576)
{
    constexpr const char* kSections[][2] = {{"GOOD", "GOOD_PAL"}, {"BETTER", "BETTER_PAL"}, {"BEST", "BEST_PAL"}};
    // Quality 1 with lines576 set gives "BETTER_PAL"; -1 or 3 gives null, which the caller has to
    // test for.
    if (quality < 0 || quality >= int(std::size(kSections)))
        return nullptr;
    return kSections[quality][lines576 ? 1 : 0];
}

int CQualityProfile::GetNumberOfCustomized()
{
    return LoadIni(m_strIniPath).GetInt(kCustomizedSection, "NumberOfProfile", 0);
}

int CQualityProfile::GetStartSectionName(std::string& name)
{
    const std::string value =
        FirstChars(LoadIni(m_strIniPath).GetString(kCustomizedSection, "StartSectionName", ""), kMaxIniNameChars);
    // An empty or missing value leaves name as it was, and the result 0 tells the caller so. The
    // result counts bytes, while the cut above counts characters.
    if (!value.empty())
        name = value;
    return int(value.size());
}

void CQualityProfile::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // Each character is one byte after the conversion, so the cut at kMaxStringBytes cannot
        // split one.
        const std::string bytes = platform::text::Utf8ToCp1252(m_strName);
        ar.WriteByteString(std::string_view(bytes).substr(0, CArchive::kMaxStringBytes));
        // The flag and then the numbers follow the name as fourteen 32-bit values; the reading
        // half below must keep the same order and width.
        ar << static_cast<std::int32_t>(m_bUserProfile);
        for (int* number : Numbers(*this))
            ar << static_cast<std::int32_t>(*number);
        return;
    }
    // Read the whole record before taking any of it, so a record cut short changes nothing.
    const std::string bytes = ar.ReadByteString();
    std::int32_t userFlag = 0;
    std::array<std::int32_t, kQualityProfileNumberCount> values{};
    ar >> userFlag;
    for (auto& v : values)
        ar >> v;
    m_strName = platform::text::Cp1252ToUtf8(bytes);
    m_bUserProfile = userFlag;
    const auto numbers = Numbers(*this);
    for (size_t i = 0; i < numbers.size(); ++i)
        *numbers[i] = values[i];
}

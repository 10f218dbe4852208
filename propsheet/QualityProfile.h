// CQualityProfile: one recording profile of the analog MPEG encoder, exported by Skovera.
//
// Thirteen public numbers that the main program hands to the capture server's encoder (it
// reads and writes them directly), a name, and whether the user made the profile. Fixed and
// customized profiles come from ini\RecordProfile.ini in the installation folder; profiles the
// user makes are stored in c:\QualityProfil.dat, one archived record each (Serialize).
//
// Record of c:\QualityProfil.dat (little-endian):
//   name          archived byte string (Windows-1252): length byte n < 255, else 0xFF + 16-bit n
//   user flag     int32 (m_bUserProfile)
//   numbers       13 x int32, m_nMpegType .. m_nAudioBitRate in member order
// UI thread.
#pragma once

#include "platform/core/Archive.h"

#include <string>
#include <string_view>

class CQualityProfile {
public:
    // Name "Profile", the ini path set (Initialize), user flag 0, and the recording defaults
    // below for the thirteen numbers.
    CQualityProfile();
    virtual ~CQualityProfile();
    // A copy takes the thirteen numbers and is a user profile (flag 1); its name and ini path
    // are empty.
    CQualityProfile(const CQualityProfile& other);
    // Takes the thirteen numbers and sets the user flag; this profile's name and ini path stay.
    // Returns 1.
    int operator=(const CQualityProfile& other);

    // Sets m_strIniPath: the folder of the executable that "AppDir" names, followed by
    // ini\RecordProfile.ini; the relative ini\RecordProfile.ini when the key or value is missing.
    void Initialize();
    // NAME (at most 29 characters) and the thirteen keys of `section`; missing keys read as
    // empty and 0. Returns 1.
    int ReadQualityProfile(const char* section);
    // "NumberOfProfile" of section "CUSTOMIZED" (0 when missing).
    int GetNumberOfCustomized();
    // "StartSectionName" of "CUSTOMIZED" (at most 29 characters) into `name` when present;
    // returns its length (0 leaves `name` unchanged).
    int GetStartSectionName(std::string& name);
    // The section a fixed quality of the record page reads (quality 0 Good, 1 Better, 2 Best):
    // "GOOD", "BETTER", "BEST", or their "_PAL" sections for 576-line video; null for any other
    // quality (3 is the customised profiles).
    static const char* FixedQualitySection(int quality, bool lines576);
    // Loads or stores one record of the user-profile file. Loading throws CArchiveException
    // when the record does not fit in what is left, and then leaves the profile unchanged.
    virtual void Serialize(CArchive& ar);

    // The numbers a profile starts with: an MPEG-2 recording of 640x480 at 29.97 frames per
    // second, 4 Mbit/s, deinterlaced, level 6, with 44.1 kHz stereo at 224 kbit/s.
    static constexpr int kDefaultMpegType = 2;
    static constexpr int kDefaultWidth = 640;
    static constexpr int kDefaultHeight = 480;
    static constexpr int kDefaultFrameRate = 3;
    static constexpr int kDefaultBitRate = 4000000;
    static constexpr int kDefaultVideoFormat = 0;
    static constexpr int kDefaultInvert = 0;
    static constexpr int kDefaultDeinterlace = 1;
    static constexpr int kDefaultEncodeLevel = 6;
    static constexpr int kDefaultOffLine = 0;
    static constexpr int kDefaultSampleRate = 44100;
    static constexpr int kDefaultChannel = 2;
    static constexpr int kDefaultAudioBitRate = 224000;

    // Longest NAME and StartSectionName taken from the ini file, in characters.
    static constexpr int kMaxIniNameChars = 29;

    std::string m_strIniPath;   // full path of RecordProfile.ini
    int m_bUserProfile = 0;     // 1: made by the user (and every copy); 0: read from the ini file
    std::string m_strName;      // NAME (UTF-8 in memory, Windows-1252 in the file)
    int m_nMpegType;            // MPEG_TYPE: 0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD
    int m_nWidth;               // WIDTH, pixels
    int m_nHeight;              // HEIGHT, pixels
    int m_nFrameRate;           // FRAME_RATE index: 0 23.97, 1 24.00, 2 25.00, 3 29.97, 4 30.00
    int m_nBitRate;             // BIT_RATE, video bits per second
    int m_nVideoFormat;         // VIDEO_FORMAT: 0 NTSC, 1 PAL
    int m_nInvert;              // INVERT, 0 or 1
    int m_nDeinterlace;         // DEINTERLACE, 0 or 1
    int m_nEncodeLevel;         // ENCODELEVEL, 0 (fast) to 9 (best)
    int m_nOffLine;             // OFF_LINE, 0 or 1
    int m_nSampleRate;          // SAMPLE_RATE, Hz
    int m_nChannel;             // CHANNEL, 1 or 2
    int m_nAudioBitRate;        // AUDIO_BIT_RATE, bits per second

private:
    void CopyNumbers(const CQualityProfile& other);
};

// The record's size on disk after its name: the user flag and the thirteen numbers.
inline constexpr int kQualityProfileNumberCount = 13;
inline constexpr int kQualityProfileRecordTailBytes = 4 + kQualityProfileNumberCount * 4;
static_assert(kQualityProfileRecordTailBytes == 56);

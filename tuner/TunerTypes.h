// The tuner server's enumerations, shared by its interface, its chip drivers and the main
// program: TV standards as the tuner takes them and the TV sound formats.
#pragma once

// One bit per TV standard; a set of them is carried in a 32-bit int.
enum TVStandard : int {
    TVSTD_MN = 1,
    TVSTD_B = 2,
    TVSTD_GH = 4,
    TVSTD_I = 8,
    TVSTD_DK = 16,
    TVSTD_L = 32,
    TVSTD_L1 = 64,
    TVSTD_EXP = 128,
};

enum tagAFormatAudio : int {
    FORMAT_UNDEFINED = 0,
    FORMAT_MONO = 1,
    FORMAT_STEREO = 2,
    FORMAT_CHANNEL_A = 16,
    FORMAT_CHANNEL_B = 32,
    FORMAT_CHANNEL_C = 64,
};

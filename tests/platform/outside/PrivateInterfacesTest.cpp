// The private interfaces of the outside filters, called by vtable slot with the values
// the capture server hands them: each slot takes what the server passes, keeps it, and
// refuses what it cannot take. The effects on the streams are in CaptureEncodersTest.
#include "GraphKit.h"
#include "VtableCall.h"

#include "platform/dshow/CompressorInterfaces.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/Errors.h"
#include "platform/outside/EncoderApi.h"
#include "platform/outside/FileWriterApi.h"
#include "platform/outside/MultiplexerApi.h"
#include "platform/outside/OutsideClasses.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <gtest/gtest.h>

using namespace outside_test;
using namespace platform::outside;

namespace {

// Registers the classes first, as the creation depends on it. A failed creation is recorded and
// the null pointer is returned, so a caller has to expect one.
ComPtr<IBaseFilter> Create(const CLSID& clsid)
{
    RegisterOutsideServer();
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(filter.CoCreateInstance(clsid), S_OK);
    return filter;
}

// Calls a slot whose single argument is a pointer to an int. The odd start value reaches the
// caller if the slot reports success without writing, so the comparison there fails too.
int GetInt(IUnknown* object, int slot)
{
    int value = -12345;
    EXPECT_EQ(CallSlot(object, slot, &value), S_OK) << "slot " << slot;
    return value;
}

}  // namespace

// Checks both directions: a class offers each interface listed for it, and none of the private
// ones listed for others.
TEST(PrivateInterfaces, EachClassOffersTheInterfacesOfItsSetOnly)
{
    // An interface is tested for absence only if it stands in this list. The writers' interfaces
    // do not, and the compressor dialog interface has its own check at the end of the loop.
    const std::vector<IID> privateInterfaces = {IHtAudioEncoder::kIid, IHtMultiplexer::kIid,  IClVideoEncoder::kIid,
                                                IClVideoEncoder2::kIid, IClAudioEncoder::kIid, IClMultiplexer::kIid};
    struct Case {
        OutsideClass cls;
        std::vector<IID> offered;
    } cases[] = {
        {kHtVideoEncoder, {}},
        {kHtAudioEncoder, {IHtAudioEncoder::kIid}},
        {kHtMultiplexer, {IHtMultiplexer::kIid}},
        {kHtFileWriter, {IFileAutoSwitch::kIid, IFileSizeNotify::kIid, IFileSinkFilter::kIid}},
        {kClVideoEncoder, {IClVideoEncoder::kIid, IClVideoEncoder2::kIid}},
        {kClAudioEncoder, {IClAudioEncoder::kIid}},
        {kClMultiplexer, {IClMultiplexer::kIid}},
        {kClFileWriter, {IFileAutoSwitch::kIid, IFileSizeNotify::kIid, IFileSinkFilter::kIid}},
        {kDivxCompressor, {IAMVfwCompressDialogs::kIid}},
        {kMp4sCompressor, {IAMVfwCompressDialogs::kIid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls.name);
        auto filter = Create(c.cls.clsid);
        ASSERT_TRUE(filter);
        for (const IID& iid : c.offered)
            EXPECT_TRUE(InterfaceOf(filter, iid)) << GuidToString(iid);
        for (const IID& iid : privateInterfaces) {
            if (std::find(c.offered.begin(), c.offered.end(), iid) == c.offered.end()) {
                EXPECT_FALSE(InterfaceOf(filter, iid)) << "not " << GuidToString(iid);
            }
        }
        // Both sides are yes-or-no values, so this one comparison covers the compressors, which
        // must have the dialogs, and the other classes, which must not.
        EXPECT_EQ(InterfaceOf(filter, IAMVfwCompressDialogs::kIid) != nullptr,
                  std::find(c.offered.begin(), c.offered.end(), IAMVfwCompressDialogs::kIid) != c.offered.end());
    }
}

// In the slot pairs used here the setter is followed directly by its getter, such as 10 and 11 for
// the bit rate. Each value is set, read back, and at the end shown to survive a series of refused
// calls.
TEST(PrivateInterfaces, CyberLinkVideoEncoderSlotsTakeWhatTheServerHands)
{
    auto filter = Create(kClVideoEncoder.clsid);
    auto settings = InterfaceOf(filter, IClVideoEncoder::kIid);
    // The second interface of the same filter has its own numbering. Slot 3 sets a value on the
    // first interface but is reserved on this one, so the two pointers must not be mixed up.
    auto extra = InterfaceOf(filter, IClVideoEncoder2::kIid);
    ASSERT_TRUE(settings && extra);

    // In the order BuildCapture calls them for a 30 Hz MPEG-1 profile.
    EXPECT_EQ(CallSlot(settings, 14, 29.97), S_OK);
    double fps = 0;
    EXPECT_EQ(CallSlot(settings, 15, &fps), S_OK);
    EXPECT_DOUBLE_EQ(fps, 29.97);
    EXPECT_EQ(CallSlot(settings, 8, "BBIBBPBBPBBPBBPBBP"), S_OK);
    // The pattern has 18 letters and needs 19 bytes with its terminator. It fits into 32, while a
    // stated size of 5 must be refused and not filled with a shortened pattern.
    char gop[32] = {};
    EXPECT_EQ(CallSlot(settings, 9, gop, int(sizeof gop)), S_OK);
    EXPECT_STREQ(gop, "BBIBBPBBPBBPBBPBBP");
    EXPECT_EQ(CallSlot(settings, 9, gop, 5), E_OUTOFMEMORY) << "the buffer is too small";
    EXPECT_EQ(CallSlot(settings, 10, 4000000), S_OK);
    EXPECT_EQ(GetInt(settings, 11), 4000000);
    EXPECT_EQ(CallSlot(settings, 32, 1), S_OK);
    EXPECT_EQ(GetInt(settings, 33), 1);
    EXPECT_EQ(CallSlot(settings, 3, 1), S_OK);
    EXPECT_EQ(GetInt(settings, 4), 1);
    EXPECT_EQ(CallSlot(settings, 26, 1), S_OK);
    EXPECT_EQ(GetInt(settings, 27), 1);
    // Both accepted modes are tried, 2 and then 0. The value 1 between them is among the refused
    // calls below, so the check cannot be a plain range.
    EXPECT_EQ(CallSlot(settings, 12, 2), S_OK);
    EXPECT_EQ(GetInt(settings, 13), 2);
    EXPECT_EQ(CallSlot(settings, 12, 0), S_OK);
    EXPECT_EQ(GetInt(settings, 13), 0);
    EXPECT_EQ(CallSlot(extra, 46, 1), S_OK);
    EXPECT_EQ(GetInt(extra, 47), 1);
    EXPECT_EQ(CallSlot(extra, 44, 1), S_OK);
    EXPECT_EQ(GetInt(extra, 45), 1);

    // Every row carries its call as a function, because the slots take an int, a double, a string
    // or nothing and could not share one column of values.
    struct Refused {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT expected;
    } refused[] = {
        {"MPEG type 3", [&] { return CallSlot(settings, 3, 3); }, E_INVALIDARG},
        {"mode 1", [&] { return CallSlot(settings, 12, 1); }, E_INVALIDARG},
        {"27.5 frames per second", [&] { return CallSlot(settings, 14, 27.5); }, E_INVALIDARG},
        {"a GOP without I", [&] { return CallSlot(settings, 8, "BBPBBP"); }, E_INVALIDARG},
        {"three B in a row", [&] { return CallSlot(settings, 8, "IBBBP"); }, E_INVALIDARG},
        {"a bit rate of 1000", [&] { return CallSlot(settings, 10, 1000); }, E_INVALIDARG},
        {"reserved slot 5", [&] { return CallSlot(settings, 5); }, E_NOTIMPL},
        {"reserved slot 31", [&] { return CallSlot(settings, 31); }, E_NOTIMPL},
        {"reserved slot 3 of the second interface", [&] { return CallSlot(extra, 3); }, E_NOTIMPL},
        {"reserved slot 43 of the second interface", [&] { return CallSlot(extra, 43); }, E_NOTIMPL},
    };
    for (const auto& r : refused)
        EXPECT_EQ(r.call(), r.expected) << r.what;
    // Slot 3 was called with type 3 and slot 10 with 1000 in the table above. The earlier 1 and
    // 4000000 must still be there, so a setter has to check before it stores.
    EXPECT_EQ(GetInt(settings, 4), 1) << "a refused value changes nothing";
    EXPECT_EQ(GetInt(settings, 11), 4000000);
}

// The two encoders are set up in different ways. The HT one has a pair of slots for each value,
// while the CyberLink one reads and writes a whole record through slots 6 and 7.
TEST(PrivateInterfaces, AudioEncoderSlotsOfBothSets)
{
    // The filter pointer is a temporary that goes away after this line. The interface holds its
    // own reference to the object, which keeps the encoder alive.
    auto ht = InterfaceOf(Create(kHtAudioEncoder.clsid), IHtAudioEncoder::kIid);
    ASSERT_TRUE(ht);
    EXPECT_EQ(GetInt(ht, 5), 224000) << "default bit rate";
    EXPECT_EQ(GetInt(ht, 7), 48000) << "default sample rate";
    EXPECT_EQ(GetInt(ht, 9), 2) << "default channels";
    EXPECT_EQ(CallSlot(ht, 4, 128000), S_OK);
    EXPECT_EQ(CallSlot(ht, 6, 44100), S_OK);
    EXPECT_EQ(CallSlot(ht, 8, 1), S_OK);
    EXPECT_EQ(GetInt(ht, 5), 128000);
    EXPECT_EQ(GetInt(ht, 7), 44100);
    EXPECT_EQ(GetInt(ht, 9), 1);
    EXPECT_EQ(CallSlot(ht, 4, 100000), E_INVALIDARG) << "not a Layer II rate";
    EXPECT_EQ(CallSlot(ht, 6, 11025), E_INVALIDARG);
    EXPECT_EQ(CallSlot(ht, 8, 3), E_INVALIDARG);
    EXPECT_EQ(CallSlot(ht, 3), E_NOTIMPL);

    auto cl = InterfaceOf(Create(kClAudioEncoder.clsid), IClAudioEncoder::kIid);
    ASSERT_TRUE(cl);
    // Whatever the caller's stack holds, but field 0.
    ClAudioSettings record{2, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A};
    // Field 0 must already be 2 when the record goes in. The filling in the other fields has to be
    // gone afterwards, which shows that the slot writes them and does not rely on the caller
    // clearing them.
    ASSERT_EQ(CallSlot(cl, 6, &record), S_OK);
    EXPECT_EQ(record.layer, 2);
    EXPECT_EQ(record.channels, 2);
    EXPECT_EQ(record.rateCode, 1) << "48000 Hz";
    // The bit rate is one bit at the position of its index in the Layer II rate table: 224 kbit/s
    // has index 11, and 1 << 11 is 0x800. In the same way 192 kbit/s has index 10, which gives the
    // 0x400 used below.
    EXPECT_EQ(record.bitrateMask, 0x800) << "224000 bit/s";
    EXPECT_EQ(record.reserved4, 0);
    // As BuildCapture changes it for a 44.1 kHz mono profile at 192 kbit/s.
    record.bitrateMask = 0x400;
    // The record read before is changed and passed back whole, so fields that are not touched here
    // keep the values the encoder gave them.
    record.modeFlags = 0;
    record.rateCode = 2;
    record.channels = 1;
    ASSERT_EQ(CallSlot(cl, 7, &record), S_OK);
    // A fresh record makes sure that the values compared below come from the encoder and not from
    // the record that was just sent.
    ClAudioSettings back;
    back.version = 2;
    ASSERT_EQ(CallSlot(cl, 6, &back), S_OK);
    EXPECT_EQ(back.channels, 1);
    EXPECT_EQ(back.rateCode, 2);
    EXPECT_EQ(back.bitrateMask, 0x400);

    // The spoiling functions capture nothing, so plain function pointers are enough to hold them.
    struct Bad {
        const char* what;
        void (*spoil)(ClAudioSettings&);
    } bad[] = {
        {"another version", [](ClAudioSettings& r) { r.version = 1; }},
        {"three channels", [](ClAudioSettings& r) { r.channels = 3; }},
        {"rate code 3", [](ClAudioSettings& r) { r.rateCode = 3; }},
        {"no rate bit", [](ClAudioSettings& r) { r.bitrateMask = 0x2000; }},
        {"mode flags", [](ClAudioSettings& r) { r.modeFlags = 1; }},
    };
    for (const auto& b : bad) {
        // Each case starts from a copy of the record the encoder has just reported. The one field
        // that is spoiled is then the only reason for the refusal.
        ClAudioSettings r = back;
        b.spoil(r);
        EXPECT_EQ(CallSlot(cl, 7, &r), E_INVALIDARG) << b.what;
    }
    ClAudioSettings wrongVersion;
    wrongVersion.version = 0;
    EXPECT_EQ(CallSlot(cl, 6, &wrongVersion), E_INVALIDARG) << "the read needs field 0 = 2";
}

// Goes through the number formats, sizes and stream codes that the two multiplexers accept, and
// the values just outside them.
TEST(PrivateInterfaces, MultiplexerSlotsOfBothSets)
{
    auto htFilter = Create(kHtMultiplexer.clsid);
    auto ht = InterfaceOf(htFilter, IHtMultiplexer::kIid);
    ASSERT_TRUE(ht);
    EXPECT_EQ(GetInt(ht, 5), 2) << "an MPEG-2 program stream by default";
    // Formats 0 to 4 are each set and read back, and 5 is the first value past the range.
    for (int format : {0, 1, 2, 3, 4}) {
        EXPECT_EQ(CallSlot(ht, 4, format), S_OK);
        EXPECT_EQ(GetInt(ht, 5), format);
    }
    EXPECT_EQ(CallSlot(ht, 4, 5), E_INVALIDARG);
    EXPECT_EQ(CallSlot(ht, 6, LONG(650000000)), S_OK);
    LONG volume = 0;
    EXPECT_EQ(CallSlot(ht, 7, &volume), S_OK);
    EXPECT_EQ(volume, 650000000);
    EXPECT_EQ(CallSlot(ht, 6, LONG(-1)), E_INVALIDARG);
    // The total is a 64-bit count, unlike the volume size above, which is a LONG. Starting from -1
    // shows that the slot really wrote the 0.
    LONGLONG total = -1;
    EXPECT_EQ(CallSlot(ht, 8, &total), S_OK);
    EXPECT_EQ(total, 0) << "nothing written yet";
    EXPECT_EQ(CallSlot(ht, 3), E_NOTIMPL);

    auto cl = InterfaceOf(Create(kClMultiplexer.clsid), IClMultiplexer::kIid);
    ASSERT_TRUE(cl);
    // MuxStreamType's codes: 1, 3, 2, 6, 5.
    for (int type : {1, 3, 2, 6, 5})
        EXPECT_EQ(CallSlot(cl, 8, type), S_OK) << type;
    // 4 lies between accepted codes without being one, so the multiplexer has to compare with the
    // list and not with a lowest and highest value.
    EXPECT_EQ(CallSlot(cl, 8, 4), E_INVALIDARG);
    EXPECT_EQ(CallSlot(cl, 9, 4000000), S_OK);
    EXPECT_EQ(CallSlot(cl, 10, 224000), S_OK);
    EXPECT_EQ(CallSlot(cl, 9, -5), E_INVALIDARG);
    // The usable slots of this interface start at 8. The ones before it still have to exist and
    // answer, or the later slots would move to other numbers.
    for (int slot : {3, 4, 5, 6, 7})
        EXPECT_EQ(CallSlot(cl, slot), E_NOTIMPL) << slot;
}

// The two interfaces take similar values in a different order, and the test reads each set back to
// show that neither the order nor the two halves of a size are mixed up.
TEST(PrivateInterfaces, WritersTakeTheSwitchAndNotificationAsTheServerPassesThem)
{
    for (const auto& cls : {kHtFileWriter, kClFileWriter}) {
        SCOPED_TRACE(cls.name);
        auto writer = Create(cls.clsid);
        auto autoSwitch = InterfaceOf(writer, IFileAutoSwitch::kIid);
        auto notify = InterfaceOf(writer, IFileSizeNotify::kIid);
        ASSERT_TRUE(autoSwitch && notify);
        // The handle is just a value to be kept and compared here; nothing is written, so no
        // message is due.
        const HWND window = HwndFromId(77);
        // CreateMuxAndWriter: slot 4 (size low, size high, window, message), slot 5 (window, message, low, high).
        EXPECT_EQ(CallSlot(autoSwitch, 4, DWORD(0xFFF00000), DWORD(1), window, UINT(0x8100)), S_OK);
        // The numbering differs between the two: slot 4 sets the values on the switch interface
        // but reads them on this one, where slot 5 sets them.
        EXPECT_EQ(CallSlot(notify, 5, window, UINT(0x8027), DWORD(0xFFF00000), DWORD(0)), S_OK);
        DWORD low = 0, high = 0;
        HWND w = nullptr;
        UINT m = 0;
        EXPECT_EQ(CallSlot(autoSwitch, 3, &low, &high, &w, &m), S_OK);
        // Low half 0xFFF00000 and high half 1 form the size 0x1FFF00000, a little under 8 GB. It
        // does not fit into 32 bits, so losing the high half would be noticed.
        EXPECT_EQ(low, 0xFFF00000u);
        EXPECT_EQ(high, 1u);
        EXPECT_EQ(w, window);
        EXPECT_EQ(m, 0x8100u);
        EXPECT_EQ(CallSlot(notify, 4, &w, &m, &low, &high), S_OK);
        EXPECT_EQ(m, 0x8027u);
        EXPECT_EQ(low, 0xFFF00000u);
        EXPECT_EQ(high, 0u);
    }
}

// Treats a compressor's state as a block of bytes: ask for its size, read it, change one value in
// it, write it back and compare.
TEST(PrivateInterfaces, CompressorsAnswerTheConfigurationQueryAndKeepTheirState)
{
    for (const auto& cls : {kDivxCompressor, kMp4sCompressor}) {
        SCOPED_TRACE(cls.name);
        auto filter = Create(cls.clsid);
        auto dialogs = filter.As<IAMVfwCompressDialogs>();
        ASSERT_TRUE(dialogs);
        EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK) << "the capture server lists it as configurable";
        EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryAbout, nullptr), S_FALSE);
        // With a null buffer GetState reports just the size. The second call then fills a buffer
        // of exactly that length.
        int bytes = 0;
        ASSERT_EQ(dialogs->GetState(nullptr, &bytes), S_OK);
        std::vector<std::uint8_t> state(static_cast<std::size_t>(bytes));
        ASSERT_EQ(dialogs->GetState(state.data(), &bytes), S_OK);
        std::int32_t bitRate = 0;
        // The bit rate is the 32-bit value at byte 4 of the block. Copying it with memcpy avoids
        // reading an int through a pointer into a byte array.
        std::memcpy(&bitRate, state.data() + 4, 4);
        EXPECT_EQ(bitRate, 1500000);
        bitRate = 900000;
        std::memcpy(state.data() + 4, &bitRate, 4);
        EXPECT_EQ(dialogs->SetState(state.data(), bytes), S_OK);
        std::vector<std::uint8_t> again(state.size());
        ASSERT_EQ(dialogs->GetState(again.data(), &bytes), S_OK);
        // The whole block is compared and not just the bit rate, so the change must not have
        // disturbed any other setting.
        EXPECT_EQ(again, state);
        // Flipping the first byte makes the block one that the compressor does not recognise, and
        // it must refuse it even though the length is right.
        state[0] ^= 0xFF;
        EXPECT_EQ(dialogs->SetState(state.data(), bytes), E_INVALIDARG) << "not a block of ours";
        EXPECT_EQ(dialogs->SetState(state.data(), bytes - 1), E_INVALIDARG);
    }
}

namespace {

// Lists the entries of a category as pairs of name and moniker, in the order of the enumerator.
// The moniker is kept so that a test can create the filter behind the name.
std::vector<std::pair<std::string, ComPtr<IMoniker>>> Category(REFGUID category)
{
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(devEnum.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    ComPtr<IEnumMoniker> monikers;
    std::vector<std::pair<std::string, ComPtr<IMoniker>>> out;
    // For an empty category CreateClassEnumerator returns S_FALSE, which counts as success but
    // comes without an enumerator. The comparison with S_OK catches that case before Next is
    // called.
    if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK)
        return out;
    ComPtr<IMoniker> m;
    while (monikers->Next(1, &m, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        VARIANT v;
        std::string name;
        if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag))) && SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr))) {
            name = BstrToUtf8(v.bstrVal);
            VariantClear(&v);
        }
        // An entry whose name cannot be read is still listed, with an empty name. It then shows up
        // in the comparison of the lists and does not vanish.
        out.emplace_back(name, m);
        // Releases this entry's moniker from the loop variable, so that Next again receives an
        // empty pointer. The list holds its own reference.
        m = nullptr;
    }
    return out;
}

}  // namespace

// The lists are compared whole, so the names, their number and their order all matter. A newly
// registered compressor changes the expected list here.
TEST(Registration, TheCompressorCategoriesListTheEncodersUnderTheNamesTheProgramUses)
{
    RegisterOutsideServer();
    // Video compressors: the capture server lists them (binding each and asking for its
    // configuration dialog) and finds one by name; the analog wrapper names "DIVX" and "MP4S".
    std::vector<std::string> video;
    for (auto& [name, moniker] : Category(CLSID_VideoCompressorCategory)) {
        video.push_back(name);
        ComPtr<IBaseFilter> filter;
        // Binding creates the actual filter. A name that is registered without a class that can be
        // created fails here, before the lists are compared.
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter)), S_OK) << name;
        auto dialogs = filter.As<IAMVfwCompressDialogs>();
        ASSERT_TRUE(dialogs) << name;
        EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK) << name << " is not refused";
    }
    EXPECT_EQ(video, (std::vector<std::string>{"DIVX", "MP4S"}));

    std::vector<std::string> audio;
    for (auto& [name, moniker] : Category(CLSID_AudioCompressorCategory))
        audio.push_back(name);
    EXPECT_EQ(audio, (std::vector<std::string>{"HT MPEG1 Audio Encoder", "CyberLink MPEG Audio Encoder", "PCM",
                                               "Microsoft ADPCM", "MPEG Layer-3"}));
    // The FM graph takes compressors by the beginning of their names: the MPEG encoders of the
    // capture server must not look like one of them.
    ASSERT_GE(audio.size(), 2u);
    for (const std::string& name : {audio[0], audio[1]}) {
        std::string upper = name;
        // The character goes in as unsigned, since toupper is undefined for negative values other
        // than EOF. Upper case on both sides makes the comparison below independent of the
        // spelling.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        // rfind with position 0 looks for the prefix at the very start and nowhere else, and
        // returns 0 if it is there. "HT MPEG1 AUDIO ENCODER" contains MPEG but begins with none of
        // the four, so it passes.
        for (const char* prefix : {"MICROSOFT ADPCM", "PCM", "MPEG LAYER-3", "WINDOWS MEDIA AUDIO V2"})
            EXPECT_NE(upper.rfind(prefix, 0), 0u) << name;
    }
}

// The source is chosen by the name alone: none of these files is created here. The names mix upper
// and lower case, with and without a folder, so neither may influence the result.
TEST(Registration, MpegFilesGoToTheAsyncFileSource)
{
    RegisterOutsideServer();
    for (const char* name : {"C:\\Recordings\\01.mpg", "clip.MPEG", "film.vob"})
        EXPECT_EQ(dshow::FindFileSource(name), std::optional<CLSID>(CLSID_AsyncReader)) << name;
}

TEST(Registration, OnlyTheMpegEncodersPassTheCaptureServersMpeg2Check)
{
    // CheckCompressor connects the tee to the compressor and looks for MPEG-2 video among
    // the types of its first output pin; without it the recording goes to an AVI file.
    struct Case {
        OutsideClass compressor;
        bool mpeg2;
    } cases[] = {{kHtVideoEncoder, true}, {kClVideoEncoder, true}, {kDivxCompressor, false}, {kMp4sCompressor, false}};
    // A new graph, source and compressor for every case, so the types found belong to this
    // compressor alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compressor.name);
        RegisterOutsideServer();
        TestGraph graph;
        PushSource* tee = nullptr;
        CMediaType raw(MEDIATYPE_Video, MEDIASUBTYPE_UYVY, FORMAT_VideoInfo);
        VIDEOINFOHEADER info;
        info.AvgTimePerFrame = 400000;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 720;
        info.bmiHeader.biHeight = 480;
        info.bmiHeader.biBitCount = 16;
        // For formats named by a four-character code, the first part of the subtype's GUID is that
        // code, so the header and the media type describe the same format.
        info.bmiHeader.biCompression = MEDIASUBTYPE_UYVY.Data1;
        raw.SetFormat(&info, sizeof info);
        // The buffer size is that of one picture: UYVY takes 2 bytes per pixel, so 720 * 480 * 2 =
        // 691,200 bytes.
        ComPtr<IBaseFilter> teeFilter(PushSource::Create(raw, &tee, 720 * 480 * 2));
        auto compressor = Create(c.compressor.clsid);
        graph.Add(teeFilter, "Infinite Tee Video");
        graph.Add(compressor, "NX_Compressor");
        // The input is connected before the output types are listed, since a compressor can make
        // its list depend on what it receives.
        ASSERT_EQ(graph.Builder()->Connect(tee->Output(), FirstPin(compressor, PINDIR_INPUT)), S_OK);
        bool mpeg2 = false;
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(FirstPin(compressor, PINDIR_OUTPUT)->EnumMediaTypes(&types), S_OK);
        AM_MEDIA_TYPE* mt = nullptr;
        while (types->Next(1, &mt, nullptr) == S_OK) {
            // Once a matching type is found the result stays true, whatever follows. The loop
            // still runs to the end, so that each type handed out is also freed.
            mpeg2 = mpeg2 || mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO;
            DeleteMediaType(mt);
        }
        EXPECT_EQ(mpeg2, c.mpeg2);
    }
}

// The File Writer: positional and appended writes, the file modes, the input pin's
// stream, and a failing write reported without losing what was written.
#include "platform/dshow/filters/FileWriter.h"
#include "tests/harness/Testing.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include <sys/resource.h>

namespace {

using namespace pravix::testing;
using namespace pravix::testing::dsf;

Bytes ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A source connected straight to a File Writer, with the event recorder as the writer's graph. The
// constructor leaves both filters stopped; a test calls Start() before it pushes. Setup steps use
// EXPECT, since ASSERT cannot be used in a constructor.
struct WriterRig {
    explicit WriterRig(const fs::path& file, DWORD mode = 0)
        : source(TestSource::Create(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM), 4096, &sourceImpl))
    {
        EXPECT_EQ(CFileWriter::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&writer)), S_OK);
        auto sinkFilter = writer.As<IFileSinkFilter2>();
        const std::u16string name = dshow::Utf16(file.string());
        EXPECT_EQ(sinkFilter->SetFileName(name.c_str(), nullptr), S_OK);
        EXPECT_EQ(sinkFilter->SetMode(mode), S_OK);
        events.Attach(new EventRecorder);
        events->AddRef();
        EXPECT_EQ(writer->JoinFilterGraph(static_cast<IFilterGraph*>(events.Get()), u"File Writer"), S_OK);
        // The null type leaves the choice to negotiation, where the source offers just the stream
        // type it was created with.
        EXPECT_EQ(sourceImpl->Output()->Connect(Pins(writer, PINDIR_INPUT)[0], nullptr), S_OK);
    }
    // Starts downstream first, as a DirectShow graph does, so that the writer is ready before the
    // source can deliver. If the writer cannot start, the source stays stopped and the caller gets
    // the writer's error.
    HRESULT Start()
    {
        HRESULT hr = writer->Pause();
        if (SUCCEEDED(hr))
            hr = source->Pause();
        return hr;
    }
    // Stops the source before the writer it feeds. Leaving the graph comes last but still before
    // the members go: events is destroyed first, and the writer must not be left pointing at it.
    ~WriterRig()
    {
        source->Stop();
        writer->Stop();
        writer->JoinFilterGraph(nullptr, nullptr);
    }
    // Has to stay declared above source: Create() stores the pointer here while source is being
    // initialised, and a later declaration would reset it to null afterwards.
    TestSource* sourceImpl = nullptr;
    ComPtr<IBaseFilter> source;
    ComPtr<IBaseFilter> writer;
    ComPtr<EventRecorder> events;
};

TEST(FileWriter, StampedSamplesGoToTheirOffsetAndOthersAreAppended)
{
    const fs::path file = TempDir("writer") / "out.bin";
    WriterRig rig(file);
    ASSERT_EQ(rig.Start(), S_OK);
    struct Step {
        std::string bytes;
        std::optional<REFERENCE_TIME> offset;
    };
    const std::vector<Step> steps = {
        {"HEADER__", std::nullopt},  // appended at 0
        {"payload-one;", std::nullopt},  // appended after it
        {"hdr", 0},  // patches the start
        {"tail", 30},  // past the end: the gap reads as zeros
        {"more", std::nullopt},  // appended after the furthest byte
    };
    // The start time carries the byte offset. The stop is merely one more than the start and does
    // not give the length: "tail" is stamped 30 to 31, yet all four of its bytes are expected in
    // the file.
    for (const Step& s : steps)
        ASSERT_EQ(rig.sourceImpl->Push(Text(s.bytes), s.offset, s.offset ? std::optional(*s.offset + 1) : std::nullopt), S_OK);
    ASSERT_EQ(rig.sourceImpl->EndOfStream(), S_OK);
    // The appended texts take bytes 0 to 7 and 8 to 19, and "hdr" then replaces the first three.
    // Zeros fill 20 to 29, "tail" takes 30 to 33 and "more" 34 to 37, 38 bytes in all.
    Bytes expected = Text("hdrDER__payload-one;");
    expected.resize(30, 0);
    for (char c : std::string("tailmore"))
        expected.push_back(static_cast<std::uint8_t>(c));
    // The rig is still alive, so the data has to be readable from the file once the end of stream
    // has been delivered, without a stop.
    EXPECT_EQ(ReadFile(file), expected);
    const auto events = rig.events->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, EC_COMPLETE);
}

TEST(FileWriter, OverwriteModeStartsEmptyOtherwiseTheFileIsKeptAndExtended)
{
    const fs::path dir = TempDir("writer-modes");
    for (DWORD mode : {DWORD(0), AM_FILE_OVERWRITE}) {
        const fs::path file = dir / ("mode" + std::to_string(mode));
        // The temporary stream is closed at the end of this statement, so the old content is on
        // file before the writer opens it.
        std::ofstream(file, std::ios::binary) << "OLDCONTENT";
        {
            WriterRig rig(file, mode);
            // A value that is neither of the tested modes, so a GetMode() that stores nothing is
            // noticed.
            DWORD readBack = 99;
            rig.writer.As<IFileSinkFilter2>()->GetMode(&readBack);
            EXPECT_EQ(readBack, mode);
            ASSERT_EQ(rig.Start(), S_OK);
            ASSERT_EQ(rig.sourceImpl->Push(Text("new")), S_OK);
        }
        // The inner scope has ended, so the writer has been stopped before the file is read.
        EXPECT_EQ(ReadFile(file), Text(mode ? "new" : "OLDCONTENTnew")) << "mode " << mode;
    }
}

TEST(FileWriter, InputPinStreamSeeksReadsAndPatches)
{
    const fs::path file = TempDir("writer-stream") / "out.bin";
    WriterRig rig(file, AM_FILE_OVERWRITE);
    ASSERT_EQ(rig.Start(), S_OK);
    ASSERT_EQ(rig.sourceImpl->Push(Text("RIFF0000WAVEdata")), S_OK);
    auto stream = Pins(rig.writer, PINDIR_INPUT)[0].As<IStream>();
    ASSERT_TRUE(stream);
    ULONGLONG at = 0;
    ASSERT_EQ(stream->Seek(4, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at, 4u);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("1234", 4, &written), S_OK);
    EXPECT_EQ(written, 4u);
    // The file is 16 bytes long, so this moves to offset 12, where "data" begins. The patch at 4
    // to 7 must not have changed the length.
    ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_END, &at), S_OK);
    // One byte more than is read, so the text stays null-terminated for the comparison.
    char tail[5] = {};
    ULONG read = 0;
    ASSERT_EQ(stream->Read(tail, 4, &read), S_OK);
    EXPECT_STREQ(tail, "data");
    EXPECT_EQ(stream->Commit(0), S_OK);
    EXPECT_EQ(ReadFile(file), Text("RIFF1234WAVEdata"));
}

// While it lives, no file of the process may grow past `bytes` (the soft limit only, so
// that it can be lifted again) and a write past it fails instead of raising SIGXFSZ. It
// holds for every file, the test log too: nothing may be printed while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Comes before the limit is lowered: the default action of SIGXFSZ ends the process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        set_ = getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        rlimit limit = previous_;
        // A soft limit above the hard one would be refused, hence the cap.
        limit.rlim_cur = std::min(bytes, previous_.rlim_max);
        set_ = set_ && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Lifts the limit before the signal handler comes back; the other way round, an oversized
    // write in between could still raise the signal. If the limit was never set, only the handler
    // is restored.
    ~FileSizeLimit()
    {
        if (set_)
            setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return set_; }

private:
    rlimit previous_{};
    bool set_ = false;
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST(FileWriter, AFailingWriteIsReportedAndKeepsWhatWasWritten)
{
    const fs::path file = TempDir("writer-full") / "out.bin";
    WriterRig rig(file, AM_FILE_OVERWRITE);
    ASSERT_EQ(rig.Start(), S_OK);
    const Bytes block(40, 'a');
    bool limited = false;
    // Each starts as the opposite of what is expected, so a push that did not run cannot pass. The
    // results are checked after the block, because a failing check prints.
    HRESULT first = E_FAIL, failed = S_OK, after = S_OK;
    {
        // The file may not grow past 64 bytes: the second block fails as on a full disk.
        FileSizeLimit limit(64);
        limited = limit.Set();
        first = rig.sourceImpl->Push(block);
        failed = rig.sourceImpl->Push(Bytes(40, 'b'));
        after = rig.sourceImpl->Push(Bytes(1, 'c'));
    }
    ASSERT_TRUE(limited);
    ASSERT_EQ(first, S_OK);
    EXPECT_EQ(failed, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_NE(after, S_OK) << "no more samples after a failure";
    const auto events = rig.events->Events();
    // Exactly one event: the push refused after the failure adds no second one, and no completion
    // is reported.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    EXPECT_EQ(static_cast<HRESULT>(events[0].param1), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    const Bytes kept = ReadFile(file);
    // The first 40 bytes fit below the limit, but the second block may have been written in part,
    // up to byte 64. So only a minimum size and the first block are checked.
    ASSERT_GE(kept.size(), block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), kept.begin())) << "the first block is intact";
}

TEST(FileWriter, NamesAndModesAreCheckedAndAnUnwritableFolderFailsTheStart)
{
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(CFileWriter::CreateInstance(IBaseFilter::kIid, reinterpret_cast<void**>(&writer)), S_OK);
    auto sink = writer.As<IFileSinkFilter2>();
    LPOLESTR name = nullptr;
    EXPECT_EQ(sink->GetCurFile(&name, nullptr), E_FAIL);
    EXPECT_EQ(sink->SetFileName(u"", nullptr), E_INVALIDARG);
    EXPECT_EQ(sink->SetMode(0x80), E_INVALIDARG);
    const fs::path missing = TempDir("writer-missing") / "no" / "such" / "folder" / "x.bin";
    const std::u16string wide = dshow::Utf16(missing.string());
    // A path whose folder does not exist is accepted here; the error is expected from Pause()
    // below.
    ASSERT_EQ(sink->SetFileName(wide.c_str(), nullptr), S_OK);
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(dshow::Utf8(dshow::Utf16(name)), missing.string());
    // The name returned by GetCurFile() belongs to the caller, who frees it with the COM
    // allocator.
    CoTaskMemFree(name);
    EXPECT_EQ(writer->Pause(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

}  // namespace

// The EventLog object of NXMisc and the log file behind it.
//
// The capture server is the only client: it makes one object per trace session, opens
// NXEventLog.log in the Windows folder through it and logs each trace line. The file is
// append-only text with optional binary records (Windows-1252):
//   text:   "mm/dd/yy hh:mm:ss  " (19 characters), the text, "\r\n"
//   binary: "mm/dd/yy hh:mm:ss" (17 characters), int32 length n (little-endian), n bytes
// Its size is bounded only when it is opened: a file at or above the limit is emptied then.
//
// Threads: apartment threaded; an object expects its calls one at a time.
#pragma once

#include "eventlog/EventLogDispatch.h"
#include "eventlog/NXMisc.h"

#include "platform/com/AutomationServer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace nxmisc {

// The server's module: live objects and factory locks.
com::ServerModule& Module();

class CEventLogFile {
public:
    static constexpr std::uint32_t kDefaultLimitKb = 1000;
    static constexpr std::size_t kTimeStampChars = 17;  // "mm/dd/yy hh:mm:ss"

    // Opens `path` (a program path, UTF-8; empty: logging off) with a limit of `limitKb`
    // KB (0: the default). `openResult` receives S_OK, or why the file could not be
    // opened (logging is then off).
    CEventLogFile(const std::string& path, std::uint32_t limitKb, int sizeWarning, HRESULT* openResult);
    ~CEventLogFile();
    CEventLogFile(const CEventLogFile&) = delete;
    CEventLogFile& operator=(const CEventLogFile&) = delete;

    bool IsOn() const { return fd_ >= 0; }
    std::uint64_t LimitBytes() const { return limitBytes_; }

    void Clear();
    // `cp1252` is the text in the file's code page; empty writes nothing.
    void WriteText(std::string_view cp1252);
    void WriteBinary(std::span<const std::uint8_t> bytes);

private:
    // Appends `record` whole or not at all: a write that fails part way is taken back. A
    // failure is reported once on the debug output.
    void WriteRecord(std::span<const std::uint8_t> record);

    std::string path_;
    int enabled_ = 1;
    std::uint64_t limitBytes_ = 0;
    int fd_ = -1;
    int sizeWarning_ = 0;
    bool writeFailureReported_ = false;
};

class CEventLog final : public com::ComObject<CEventLog, com::AutomationDispatch<IEventLog>> {
public:
    CEventLog();
    ~CEventLog() override;

    HRESULT OpenEventLog(BSTR bstrLogPath, ULONG dwMaxFileLength, LONG bDisplayLogSizeWarning) override;
    HRESULT ClearLogFile() override;
    HRESULT LogMessage(BSTR bstrLogMsg) override;
    HRESULT LogMessageBin(unsigned char* pbyBuf, int iBufLen) override;

private:
    com::ModuleObjectCount counted_{Module()};
    std::unique_ptr<CEventLogFile> m_pLogFile;
};

// The local time as the log writes it, "mm/dd/yy hh:mm:ss".
std::string LogTimeStamp();

}  // namespace nxmisc

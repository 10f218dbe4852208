// NXMisc, the event log server: its type library, the EventLog class and IEventLog.
//
// IEventLog is a dual interface: IDispatch's four methods take slots 3 to 6, so
// OpenEventLog is slot 7. Every method returns an HRESULT.
#pragma once

#include "platform/com/Com.h"

inline constexpr GUID LIBID_NXMISCLib = MakeGuid("48C01B0D-22D5-4A8E-9FB4-6933821AFF16");
inline constexpr CLSID CLSID_EventLog = MakeGuid("C210C3E9-D20E-4CFB-A546-47BF2EF35D97");

struct IEventLog : IDispatch {
    COM_INTERFACE(IEventLog, IDispatch, "1AEB385E-6A31-4733-A339-49DF15D2E9E6");
    // Opens (creating it when missing) the log file `bstrLogPath` for appending; a file that
    // has reached `dwMaxFileLength` KB (0: 1000 KB) is emptied first. Only the first
    // successful call of an object opens a file: later calls answer E_FAIL and change
    // nothing. An empty path turns logging off (S_OK).
    virtual HRESULT OpenEventLog(BSTR bstrLogPath, ULONG dwMaxFileLength, LONG bDisplayLogSizeWarning) = 0;  // 7
    // Empties the file; writing goes on at its start.
    virtual HRESULT ClearLogFile() = 0;  // 8
    // Appends "mm/dd/yy hh:mm:ss  <text>\r\n"; an empty text writes nothing.
    virtual HRESULT LogMessage(BSTR bstrLogMsg) = 0;  // 9
    // Appends "mm/dd/yy hh:mm:ss", the length as 4 bytes little-endian, then the bytes.
    virtual HRESULT LogMessageBin(unsigned char* pbyBuf, int iBufLen) = 0;  // 10
};

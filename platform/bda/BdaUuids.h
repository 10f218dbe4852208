// Class ids of the Broadcast Driver Architecture objects and the media types of the
// connections between BDA filters.
#pragma once

#include "platform/com/Guid.h"

// Tuning model.
inline constexpr CLSID CLSID_SystemTuningSpaces = MakeGuid("545536DD-8F1B-44E1-BFC6-8F3DC3D5DCA8");
inline constexpr CLSID CLSID_DVBTuningSpace = MakeGuid("A355568C-8797-4F98-BAC1-DDC15ABD5DD6");
inline constexpr CLSID CLSID_DVBSTuningSpace = MakeGuid("C58C4EC3-9260-43A0-9638-627B29DC5EA6");
inline constexpr CLSID CLSID_DVBCLocator = MakeGuid("12A636BC-3C0B-470B-9FC1-2A18102861C5");
inline constexpr CLSID CLSID_DVBTLocator = MakeGuid("B4E3CEF3-ACAC-431A-9139-A7F341419A71");
inline constexpr CLSID CLSID_DVBSLocator = MakeGuid("59B1FA85-AD3B-4D03-A562-0C6501585788");
inline constexpr CLSID CLSID_DVBTuneRequest = MakeGuid("C11D078B-2933-47A0-A7EA-8384929FDFC3");
inline constexpr CLSID CLSID_Component = MakeGuid("CD096D20-0EF9-4C4D-9546-EAA87E4ED7ED");

// Network providers: a tuning space names one by its class id (the space's network type).
inline constexpr CLSID CLSID_DVBCNetworkProvider = MakeGuid("D89CBD3A-2392-4254-9D7F-B7013756513A");
inline constexpr CLSID CLSID_DVBTNetworkProvider = MakeGuid("8D86CCD3-4903-4D65-A77F-3374FF5FADD8");
inline constexpr CLSID CLSID_DVBSNetworkProvider = MakeGuid("04BFD53B-525A-40A1-80FA-09AC9356612E");

// The device filters of the simulated boards (made by the system device enumerator).
inline constexpr CLSID CLSID_BdaTunerFilter = MakeGuid("7107A1F5-8C5C-403E-AA4F-A256B966EE7B");
inline constexpr CLSID CLSID_BdaReceiverFilter = MakeGuid("EF0FD174-04ED-4EC3-988A-4CA8B054A0FF");
inline constexpr CLSID CLSID_BdaCaFilter = MakeGuid("AB7A4CC3-B0BE-44B7-B668-C701996DD81E");
inline constexpr CLSID CLSID_BdaMpeFilter = MakeGuid("DCD1DD36-1F63-4EC7-A765-4E5FA20FD7E5");
inline constexpr CLSID CLSID_BdaIpSinkFilter = MakeGuid("089BAE7D-C840-479A-8D90-416FB9D12F79");

// The "antenna" connection between a network provider and a tuner; its subtype is the
// class id of the network provider, so a tuner only takes the provider of its system.
inline constexpr GUID MEDIATYPE_BdaAntenna = MakeGuid("A729BF31-2AE8-4947-8CDD-015CBE480B89");

// The transport stream between a tuner, a CA filter and a receiver (MEDIATYPE_Stream with
// this subtype); only the receiver's output carries MEDIASUBTYPE_MPEG2_TRANSPORT.
inline constexpr GUID MEDIASUBTYPE_BdaTunerTransport = MakeGuid("D2BDAB17-7827-4D33-8F99-3FB17D841067");
// What the MPE filter hands the IP sink (MEDIATYPE_Stream with this subtype).
inline constexpr GUID MEDIASUBTYPE_BdaIpDatagrams = MakeGuid("0D792CAC-55E8-4B35-B428-B0D8DFA24772");

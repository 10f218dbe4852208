#!/usr/bin/env python3
"""Writes the channel list of the demo board (default.lst) from the sidecars of the generated
demo transponders: every TV and radio service, checked, with the terrestrial tuning of the
transponder, as a scan of the demo board lists them.

usage: make_demo_list.py OUTPUT SIDECAR.json...
"""
import json
import struct
import sys

RECORD_SIZE = 1116
LIST_VERSION = 18
DVB_TERRESTRIAL = 1
MAX_AUDIO_PIDS = 200
MODULATION = {"16QAM": 1, "32QAM": 2, "64QAM": 3, "128QAM": 4, "256QAM": 5, "QPSK": 20}
FEC = {"1/2": 1, "2/3": 2, "3/4": 3, "3/5": 4, "4/5": 5, "5/6": 6, "5/11": 7, "7/8": 8}
MODE = {"2k": 1, "8k": 2}
GUARD = {"1/32": 1, "1/16": 2, "1/8": 3, "1/4": 4}


def text_field(text, size):
    raw = text.encode("cp1252", errors="replace")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def record(service, sidecar):
    delivery = sidecar["delivery"]
    audio = [a["pid"] for a in service.get("audio", []) if a.get("codec") != "ac3"]
    audio_pids = (audio + [0] * MAX_AUDIO_PIDS)[:MAX_AUDIO_PIDS]
    mode = MODE.get(delivery.get("transmissionMode", "8k").lower(), 2)
    guard = GUARD.get(delivery.get("guardInterval", "1/4"), 4)
    bandwidth = delivery.get("bandwidthMHz", 8)
    data = bytearray()
    data += text_field(service.get("provider", ""), 50)
    data += text_field(service["name"], 50)
    data += struct.pack("<ii", sidecar.get("transportStreamId", 0), service["serviceId"])
    data += struct.pack("<B3x", 1 if service.get("scrambled") else 0)
    data += struct.pack("<i", service.get("videoPid", 0))
    data += struct.pack("<200i", *audio_pids)
    data += struct.pack("<6i", max(len(audio) - 1, 0), 0, 1, service.get("teletextPid", 0), service.get("ac3Pid", 0), 0)
    data += b"\0" * 60
    data += struct.pack("<6i", 0, delivery["frequencyKHz"], 1000, 0, MODULATION.get(delivery.get("modulation"), 3),
                        FEC.get(delivery.get("codeRate"), 2))
    data += b"\0" * 68
    data += struct.pack("<6i", mode, guard, bandwidth, mode, guard, bandwidth)
    assert len(data) == RECORD_SIZE, len(data)
    return bytes(data)


def main():
    output, sidecars = sys.argv[1], sys.argv[2:]
    records = []
    for path in sidecars:
        with open(path, encoding="utf-8") as f:
            sidecar = json.load(f)
        records += [record(s, sidecar) for s in sidecar["services"]]
    header = b"\0" * 32 + struct.pack("<4i", DVB_TERRESTRIAL, LIST_VERSION, len(records), RECORD_SIZE)
    with open(output, "wb") as f:
        f.write(header + b"".join(records))


if __name__ == "__main__":
    main()

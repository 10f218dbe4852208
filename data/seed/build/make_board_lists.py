#!/usr/bin/env python3
"""Writes the first-start seed of every simulated board that has a DVB tuner: the channel
list of each of its tuners, every TV and radio service of the board's transponders, checked,
with the tuning of the transponder it comes on, as a scan of that board lists them.

For each profile with DVB front ends, BOARDS/<profile>/ receives:
  seed/default.lst       the list of the tuner the board starts with (a satellite tuner beside
                         a terrestrial or cable one: seed/defaultDVB.lst, the main window's
                         satellite list of a dual-DVB board)
  settings.json          registry values the board needs on its first start: the LNB of its
                         dish as "SAT Custom LOF" on every satellite position (satellite boards)
FALLBACK receives the list of the demo board (the seed of a board without its own).

usage: make_board_lists.py BOARDS FALLBACK MACHINE_DATA PROFILE.json...
MACHINE_DATA is the installed machine folder, where the transport streams the profiles name
(relative to it) and their sidecars (<stream>.json) were generated.
"""
import json
import os
import struct
import sys

RECORD_SIZE = 1116
LIST_VERSION = 18
HEADER_RESERVED = 32
MAX_AUDIO_PIDS = 200
TEXT_FIELD = 50
FREQUENCY_MULTIPLIER = 1000
NOT_SET = -1
SYSTEM = {"C": 0, "T": 1, "S": 2}
# BDA ModulationType, BinaryConvolutionCodeRate, TransmissionMode, GuardInterval, Polarisation.
MODULATION = {"16QAM": 1, "32QAM": 2, "64QAM": 3, "80QAM": 4, "96QAM": 5, "112QAM": 6, "128QAM": 7,
              "160QAM": 8, "192QAM": 9, "224QAM": 10, "256QAM": 11, "QPSK": 20, "BPSK": 21, "OQPSK": 22}
FEC = {"1/2": 1, "2/3": 2, "3/4": 3, "3/5": 4, "4/5": 5, "5/6": 6, "5/11": 7, "7/8": 8}
MODE = {"2K": 1, "8K": 2}
GUARD = {"1/32": 1, "1/16": 2, "1/8": 3, "1/4": 4}
POLARISATION = {"H": 1, "V": 2, "L": 3, "R": 4}
INVERSION_AUTOMATIC = 1
SATELLITE_POSITIONS = 4
LOF_ROWS = 5  # four satellites and a row that is not used
FALLBACK_BOARD = "demo"


def text_field(text, size=TEXT_FIELD):
    raw = text.encode("cp1252", errors="replace")[: size - 1]
    return raw + b"\0" * (size - len(raw))


def tuning_words(system, transponder):
    """The tuning words of a record: symbol rate, modulation, FEC, then the three words a
    record keeps twice (polarisation or mode, inversion or guard, position or bandwidth)."""
    modulation = MODULATION.get(transponder.get("modulation", "").upper(), NOT_SET)
    fec = FEC.get(transponder.get("fec"), NOT_SET)
    if system == "T":
        return (0, modulation, fec, MODE.get(transponder.get("mode", "8K").upper(), NOT_SET),
                GUARD.get(transponder.get("guard", "1/4"), NOT_SET), transponder.get("bandwidthMHz", 8))
    symbol_rate = transponder.get("symbolRateKsps", 0) * 1000
    if system == "S":
        return (symbol_rate, modulation, fec, POLARISATION.get(transponder.get("polarisation", "H").upper(), NOT_SET),
                INVERSION_AUTOMATIC, transponder.get("position", 0))
    return (symbol_rate, modulation, fec, NOT_SET, NOT_SET, NOT_SET)


def record(service, sidecar, system, transponder):
    audio = [a["pid"] for a in service.get("audio", []) if a.get("codec") != "ac3"]
    audio_pids = (audio + [0] * MAX_AUDIO_PIDS)[:MAX_AUDIO_PIDS]
    symbol_rate, modulation, fec, first, second, third = tuning_words(system, transponder)
    data = bytearray()
    data += text_field(service.get("provider", ""))
    data += text_field(service["name"])
    data += struct.pack("<ii", sidecar.get("transportStreamId", 0), service["serviceId"])
    data += struct.pack("<B3x", 1 if service.get("scrambled") else 0)
    data += struct.pack("<i", service.get("videoPid", 0))
    data += struct.pack("<200i", *audio_pids)
    # last audio index, audio index in use, checked, teletext, AC-3 and data PIDs
    data += struct.pack("<6i", max(len(audio) - 1, 0), 0, 1, service.get("teletextPid", 0), service.get("ac3Pid", 0), 0)
    data += b"\0" * 60
    # AC-3 selected, frequency, multiplier, symbol rate, modulation, FEC
    data += struct.pack("<6i", 0, transponder["frequencyKHz"], FREQUENCY_MULTIPLIER, symbol_rate, modulation, fec)
    data += b"\0" * 68
    data += struct.pack("<6i", first, second, third, first, second, third)
    assert len(data) == RECORD_SIZE, len(data)
    return bytes(data)


def channel_list(front_end, machine_data):
    system = front_end["system"]
    records = []
    for transponder in front_end["transponders"]:
        with open(os.path.join(machine_data, transponder["ts"]) + ".json", encoding="utf-8") as f:
            sidecar = json.load(f)
        records += [record(s, sidecar, system, transponder) for s in sidecar["services"]]
    header = b"\0" * HEADER_RESERVED + struct.pack("<4i", SYSTEM[system], LIST_VERSION, len(records), RECORD_SIZE)
    return header + b"".join(records)


def lof_table(lnb):
    """"SAT Custom LOF": {high, low, switch} in kHz per satellite, then the unused row."""
    row = struct.pack("<3i", lnb.get("highKHz", 0) or lnb["lowKHz"], lnb["lowKHz"], lnb.get("switchKHz", 0))
    return row * SATELLITE_POSITIONS + b"\0" * len(row) * (LOF_ROWS - SATELLITE_POSITIONS)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    boards, fallback, machine_data, profiles = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    for profile_path in profiles:
        with open(profile_path, encoding="utf-8") as f:
            profile = json.load(f)
        front_ends = profile.get("frontEnds", [])
        if not front_ends:
            continue
        name = os.path.splitext(os.path.basename(profile_path))[0]
        folder = os.path.join(boards, name)
        systems = {fe["system"] for fe in front_ends}
        settings = {}
        for front_end in front_ends:
            satellite_beside_other = front_end["system"] == "S" and len(systems) > 1
            list_name = "defaultDVB.lst" if satellite_beside_other else "default.lst"
            data = channel_list(front_end, machine_data)
            write(os.path.join(folder, "seed", list_name), data)
            if name == FALLBACK_BOARD and list_name == "default.lst":
                write(fallback, data)
            if front_end["system"] == "S" and "lnb" in front_end:
                settings.setdefault("HKLM", {}).setdefault("Software\\Norvalix Pravix", {})["SAT Custom LOF"] = {
                    "binary": lof_table(front_end["lnb"]).hex()}
        if settings:
            write(os.path.join(folder, "settings.json"), (json.dumps(settings, indent=2) + "\n").encode())
    write(os.path.join(boards, "boards.stamp"), b"")


if __name__ == "__main__":
    main()

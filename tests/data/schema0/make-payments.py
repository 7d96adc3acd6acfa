#!/usr/bin/env python3
"""Writes the payment file from which the schema-0 fixtures were loaded.

300 payments of 289 bytes (the INPT layout), deterministic, with the bytes a
column of its own could lose: 0x00 and 0x98 inside and at the end of texts,
texts that are all blanks or end in blanks, NaNs with payloads (quiet,
signalling, negative), -0.0, infinities, the smallest subnormal, and packed
decimals and S5 of arbitrary bytes.
"""
import struct
import sys

SIZE = 289
TEXTS = [("LS", 0, 24), ("FM", 24, 24), ("IM", 48, 24), ("OT", 72, 24), ("GM", 96, 20)]
DOUBLES = [116, 124, 132, 140, 148, 156, 164, 172, 180, 188, 196]  # BCH .. VID
VID = 196
RN, TEL, OS, KU, S1, S5 = 204, 207, 217, 227, 235, 259

SURNAMES = ["Иванов", "Петров", "Сидоров", "Ёлкин", "Яковлев", "Smith", "Абрамов", "ёжиков"]
NAMES = ["Иван", "Пётр", "Анна", "Мария", "John", "Олег"]
PATRONYMICS = ["Иванович", "Петровна", "Сергеевич", ""]


def text(value, width):
    raw = value if isinstance(value, bytes) else value.encode("cp1251")
    return raw[:width].ljust(width, b" ")


def bits(u64):
    return struct.pack("<Q", u64)


def payment(i):
    rec = bytearray(b" " * SIZE)
    fields = {
        "LS": ("  %08d" % (100000 + i // 2)) if i % 7 == 0 else "%08d" % (100000 + i // 2),
        "FM": SURNAMES[i % len(SURNAMES)],
        "IM": NAMES[i % len(NAMES)],
        "OT": PATRONYMICS[i % len(PATRONYMICS)],
        "GM": "%02d.2026" % (1 + i % 12),
    }
    for name, offset, width in TEXTS:
        rec[offset:offset + width] = text(fields[name], width)
    for n, offset in enumerate(DOUBLES):
        rec[offset:offset + 8] = struct.pack("<d", (i * 37 + n * 11) % 5000 + 0.01 * (i % 100))
    rec[RN:RN + 3] = text("%03d" % (i % 40), 3)
    rec[TEL:TEL + 10] = text("8%09d" % (i * 7919 % 10 ** 9), 10)
    rec[OS:OS + 10] = text("Сбербанк" if i % 2 else "ВТБ", 10)
    rec[KU:KU + 8] = struct.pack("<d", float(i % 3) * 1200.5)
    for k in range(4):  # S1..S4: six bytes each, carried through as they are
        rec[S1 + 6 * k:S1 + 6 * k + 6] = bytes((i * 13 + k * 51 + j * 7) % 256 for j in range(6))
    rec[S5:S5 + 30] = text("примечание %d" % i, 30)
    special(i, rec)
    return bytes(rec)


def special(i, rec):
    if i == 1:    # 0x00 inside the surname and at the end of the name
        rec[24:48] = text(b"\xc8\xe2\x00\xe0\xed\xee\xe2", 24)
        rec[48:72] = b"\xc8\xe2\xe0\xed" + b"\x00" * 20
    elif i == 2:  # 0x98 (unassigned in 1251) in the surname, the patronymic and S5
        rec[24:48] = text(b"\x98\xcf\xe5\xf2\xf0\xee\xe2\x98", 24)
        rec[72:96] = text(b"\xc8\x98", 24)
        rec[S5:S5 + 30] = b"\x98" * 30
    elif i == 3:  # NaNs with payloads: quiet, signalling, negative; one as the amount paid
        rec[124:132] = bits(0x7FF8000000001234)
        rec[140:148] = bits(0x7FF0000000000001)
        rec[188:196] = bits(0xFFF80000DEADBEEF)
        rec[VID:VID + 8] = bits(0x7FF800000000ABCD)
    elif i == 4:  # -0.0, the infinities, the smallest subnormal
        rec[116:124] = struct.pack("<d", -0.0)
        rec[VID:VID + 8] = struct.pack("<d", -0.0)
        rec[132:140] = struct.pack("<d", float("inf"))
        rec[148:156] = struct.pack("<d", float("-inf"))
        rec[156:164] = bits(1)
    elif i == 5:  # every text field blank
        for _, offset, width in TEXTS[1:]:
            rec[offset:offset + width] = b" " * width
        rec[RN:KU] = b" " * (KU - RN)
        rec[S5:S5 + 30] = b" " * 30
    elif i == 6:  # texts that fill their field, and text with blanks inside and ending in blanks
        rec[24:48] = text("Константинопольский-Верх", 24)
        rec[48:72] = text(b"\xc0 \xc1  \xc2   ", 24)
        rec[S5:S5 + 30] = b"x" * 29 + b" "
    elif i == 7:  # control bytes and the highest byte
        rec[72:96] = text(b"\t\x01\x1f\x7f\xff\\", 24)
        rec[S1:S1 + 24] = b"\xff" * 12 + b"\x00" * 12
    elif i == 8:  # a text ending in a zero byte after blanks
        rec[48:72] = b"\xc0\xed\xff" + b" " * 20 + b"\x00"


def main():
    out = sys.stdout.buffer
    for i in range(300):
        out.write(payment(i))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the two tables supplied with the program, FLDWN.DBF and BBUPDTE.DBF, into the
directory given (default: the directory of this script).

Both are empty DBF tables, version 03h without a memo file: the date of the last
change, record count 0, header length 32 + 32 * fields + 1, record length 1 + widths, language
driver 01h (code page 437), one 32-byte descriptor per field, 0Dh, and the end-of-file byte 1Ah.

FLDWN.DBF is the template of the transfer table. BBUPDTE.DBF is the staging table: one
character field BBSLOG, 254 wide, room for the longest line the three logs hold.
"""
import os
import struct
import sys

DATE = (1992, 3, 5)  # fixed, so the files do not change from one run to the next

TABLES = {
    "FLDWN.DBF": [("BBS", "C", 30), ("FLE", "C", 12), ("UPDWN", "C", 1), ("DATE", "D", 8),
                  ("TIME", "C", 8)],
    "BBUPDTE.DBF": [("BBSLOG", "C", 254)],
}


def table_bytes(fields):
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(width for _, _, width in fields)
    year, month, day = DATE
    out = bytearray(struct.pack("<BBBBIHH", 0x03, year - 1900, month, day, 0, header_length,
                                record_length))
    out += bytes(17) + b"\x01" + bytes(2)  # bytes 12-31; byte 29 is the language driver
    for name, kind, width in fields:
        out += name.encode("ascii").ljust(11, b"\0") + kind.encode("ascii") + bytes(4)
        out += bytes([width, 0]) + bytes(14)
    out += b"\x0d\x1a"
    return bytes(out)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, fields in TABLES.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(table_bytes(fields))


if __name__ == "__main__":
    main()

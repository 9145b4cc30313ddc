"""Transfer tables for the command-line tests, read and written outside the program.

  batch_tables.py write TEMPLATE TABLE   writes TABLE from the empty template TEMPLATE
                                          (FLDWN.DBF) with the awkward records below
  batch_tables.py check-csv TABLE CSV    parses CSV with the csv module and compares it with
                                          the table's records in key order
  batch_tables.py check-jsonl TABLE FILE the same for JSON Lines
Exits 1 with a message on the first difference.
"""
import csv
import json
import struct
import sys

# Records as the fields hold them (code page 437 bytes): commas, quotes, CR and LF bytes, other
# control bytes, letters beyond ASCII, a blank date, boards that differ only in case, a board
# that is the start of another, and an upload with a blank direction.
RECORDS = [
    (b"Gone Fishing BBS", b"GAME1.ZIP", b"D", b"19910704", b"10:00:00"),
    (b"abc bbs", b"A,B.ZIP", b"U", b"19920101", b"11:00:00"),
    (b"ABC BBS", b'SAY"HI".TXT', b"D", b"19911231", b"12:00:00"),
    (b"ABC", b"CR\rLF\n.TXT", b"D", b"        ", b"09:00:00"),
    (b"ABCD", b"BELL\x07.ZIP", b" ", b"20030315", b"23:59:59"),
    (b"Caf\x82 \x9b\x01 Board", b"\xe1ETA.ARJ", b"U", b"19990909", b"08:08:08"),
    (b"Night, Owl", b"X.Y", b"D", b"19900101", b""),
    (b"Gone Fishing BBS", b"GAME2.ZIP", b"U", b"19910704", b"10:05:00"),
]


def fields(header):
    """The field descriptors of a DBF header: (name, offset, width)."""
    header_len = struct.unpack_from("<H", header, 8)[0]
    out, offset = [], 1
    for pos in range(32, header_len - 1, 32):
        if header[pos] == 0x0D:
            break
        name = header[pos:pos + 11].split(b"\0")[0].decode()
        width = header[pos + 16]
        out.append((name, offset, width))
        offset += width
    return out


def write(template, table):
    data = open(template, "rb").read()
    header_len, record_len = struct.unpack_from("<HH", data, 8)
    header = bytearray(data[:header_len])
    layout = fields(header)
    body = b""
    for rec in RECORDS:
        values = dict(zip(["BBS", "FLE", "UPDWN", "DATE", "TIME"], rec))
        image = bytearray(b" " * record_len)
        for name, offset, width in layout:
            value = values[name][:width]
            image[offset:offset + len(value)] = value
        body += bytes(image)
    struct.pack_into("<I", header, 4, len(RECORDS))
    open(table, "wb").write(bytes(header) + body + b"\x1a")


def read(table):
    data = open(table, "rb").read()
    count = struct.unpack_from("<I", data, 4)[0]
    header_len, record_len = struct.unpack_from("<HH", data, 8)
    layout = fields(data[:header_len])
    rows = []
    for i in range(count):
        image = data[header_len + i * record_len:header_len + (i + 1) * record_len]
        if image[0:1] == b"*":
            continue
        rows.append({name: image[offset:offset + width] for name, offset, width in layout})
    # Key order: the board in capitals (a to z only), then the date; equal keys in record order.
    def key(row):
        upper = bytes(c - 32 if 97 <= c <= 122 else c for c in row["BBS"])
        return upper + row["DATE"]
    return sorted(rows, key=key)


# Code page 437 as the screen shows it: every byte its glyph, byte 0 a blank.
GLYPHS = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼" +
          "".join(chr(c) for c in range(32, 127)) + "⌂" +
          bytes(range(128, 256)).decode("cp437"))
assert len(GLYPHS) == 256


def text(raw):
    return "".join(GLYPHS[b] for b in raw.rstrip(b" "))


def expected(table):
    out = []
    for row in read(table):
        date = row["DATE"].decode()
        out.append({
            "board": text(row["BBS"]),
            "file": text(row["FLE"]),
            "direction": "U" if row["UPDWN"] == b"U" else "D",
            "date": f"{date[0:4]}-{date[4:6]}-{date[6:8]}" if date.strip() else "",
            "time": text(row["TIME"]),
        })
    return out


def fail(message):
    print("batch_tables.py: " + message, file=sys.stderr)
    sys.exit(1)


def compare(got, want):
    if len(got) != len(want):
        fail(f"{len(got)} rows, the table has {len(want)}")
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            fail(f"row {i + 1}: {g!r} is not {w!r}")


def main():
    what = sys.argv[1]
    if what == "write":
        write(sys.argv[2], sys.argv[3])
    elif what == "check-csv":
        raw = open(sys.argv[3], "rb").read()
        if b"\r\n" not in raw or raw.replace(b"\r\n", b"").count(b"\n") or b"\r" in raw.replace(b"\r\n", b""):
            fail("the CSV's lines do not all end in CR LF")
        if any(b < 32 and b not in (10, 13) for b in raw):
            fail("a control byte in the CSV")
        with open(sys.argv[3], newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        if rows[0] != ["board", "file", "direction", "date", "time"]:
            fail(f"header {rows[0]!r}")
        got = [dict(zip(rows[0], r)) for r in rows[1:]]
        compare(got, expected(sys.argv[2]))
    elif what == "check-jsonl":
        got = []
        for line in open(sys.argv[3], encoding="utf-8"):
            obj = json.loads(line)
            if list(obj) != ["board", "file", "direction", "date", "time"]:
                fail(f"keys {list(obj)!r}")
            if obj["date"] is None:
                obj["date"] = ""
            got.append(obj)
        compare(got, expected(sys.argv[2]))
    else:
        fail("unknown request " + what)


main()

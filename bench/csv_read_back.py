#!/usr/bin/env python3
"""Reads the CSV of `powconv show --format=csv` of several files back with Python's csv module
and checks every row against the converted file of the same name, whose 16-digit number text
holds the stored values: the integers equal, and every real, parsed and rounded to binary32,
the very binary32 the reader stored (a zero by value only: the new file writes -0 as 0).

Usage: csv_read_back.py SHOW.CSV CONVERTED_FOLDER FILE_COUNT
"""
import csv
import os
import struct
import sys


def single(text):
    return struct.unpack('f', struct.pack('f', float(text)))[0]


def main(table_path, converted, count):
    rows = {}
    with open(table_path, newline='') as table:
        reader = csv.reader(table)
        header = next(reader)
        assert header == ['file', 'record', 'int1', 'int2', 'int3', 'int4', 'real1', 'real2',
                          'block'], header
        for row in reader:
            rows.setdefault(os.path.basename(row[0]), []).append(row)
    assert len(rows) == count, (len(rows), count)
    for name, file_rows in rows.items():
        with open(os.path.join(converted, name), 'rb') as new:
            lines = new.read().split(b'\r\n')[10:265]
        assert len(file_rows) == 255 == len(lines), name
        for row, line in zip(file_rows, lines):
            fields = line.split()
            assert [int(x) for x in row[2:6]] == [int(x) for x in fields[:4]], (name, row)
            for shown, written in zip(row[6:8], fields[4:6]):
                stored = single(written.replace(b'E', b'e'))
                if stored == 0:
                    assert single(shown) == 0, (name, row, written)
                else:
                    assert struct.pack('f', single(shown)) == struct.pack('f', stored), \
                        (name, row, written)
    print('CSV of %d files read back: every real is the stored binary32' % len(rows))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))

"""The 28-byte person record of dings.dat, for the scripts and the
end-to-end tests that write data files."""
import struct


def record(name1, name2, age, female):
    """One record: a zero reserved word, two names of at most ten
    Windows-1252 bytes after a length byte, the age and the gender byte."""
    def field(text):
        raw = text.encode("cp1252")[:10]
        return bytes([len(raw)]) + raw.ljust(10, b"\0")
    return struct.pack("<I", 0) + field(name1) + field(name2) + bytes([age, female])

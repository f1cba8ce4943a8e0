// A record's bytes as the window shows them and the messages of the error
// codes: pure functions of their input, apart from the handle that fills them.
#include "PersonRecord.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <stdexcept>

// The view points into `field` itself, so it is valid only while that record lives and stays
// unchanged.
std::string_view NameBytes(const uint8_t (&field)[11])
{
    const size_t len = std::min<size_t>(field[0], MaxNameLength);
    return {reinterpret_cast<const char *>(field + 1), len};
}

void SetNameBytes(uint8_t (&field)[11], std::string_view text)
{
    // Clearing first keeps the tail of a longer earlier name out of the record.
    std::memset(field, 0, sizeof field);
    // The cut comes before the narrowing to one byte: a text of 300 bytes gives 10, where the cast
    // alone would give 44.
    const size_t len = std::min<size_t>(text.size(), MaxNameLength);
    field[0] = static_cast<uint8_t>(len);
    std::memcpy(field + 1, text.data(), len);
}

TPersonRecord EmptyRecord()
{
    TPersonRecord r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// Position 7 with Anna, Berg, age 30 and Female 1 gives "7: Anna, Berg (30) f.", 21 bytes. No
// terminating zero is written, so callers must use the returned length.
size_t FormatSummaryLine(char *out, const TPersonRecord &r, int32_t pos)
{
    // Eleven characters hold even -2147483648, so the conversion cannot run out of room.
    char *p = std::to_chars(out, out + 11, pos).ptr;
    // Advances `p` without a bounds check; the piece limits summed in MaxSummaryLine are what keep
    // it inside `out`.
    auto put = [&p](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    };
    put(": ");
    put(NameBytes(r.Name1));
    put(", ");
    put(NameBytes(r.Name2));
    put(" (");
    p = std::to_chars(p, p + 3, unsigned(r.Age)).ptr;
    put(r.Female == 1 ? ") f." : ") m.");
    return size_t(p - out);
}

std::string SummaryLine(const TPersonRecord &r, int32_t pos)
{
    char line[MaxSummaryLine];
    return std::string(line, FormatSummaryLine(line, r, pos));
}

std::string IoErrorMessage(int code)
{
    switch (code) {
    case IoCode::FileNotFound: return "Datei nicht gefunden";
    case IoCode::PathNotFound: return "Ungültiger Dateiname";
    case IoCode::TooManyOpenFiles: return "Zu viele Dateien geöffnet";
    case IoCode::AccessDenied: return "Dateizugriff verweigert";
    case IoCode::ReadPastEnd: return "Lesen nach Dateiende (EOF)";
    case IoCode::DiskWriteShort: return "Kapazität der Diskette/Festplatte erschöpft";
    case IoCode::InvalidNumber: return "Ungültige numerische Eingabe";
    case IoCode::NoLocalLockFolder:
        return "Keine Sperre möglich: Das Dateisystem der Liste kennt keine Sperren, und für die lokale "
               "Sperre fehlt ein Ordner, den nur dieser Benutzer nehmen kann (weder $XDG_RUNTIME_DIR noch "
               "/run/user/<uid> noch ein eigener Ordner dings im Cache-Ordner, $XDG_CACHE_HOME oder "
               "~/.cache, mit Modus 0700 und Sperren)";
    // Named codes without a case land here too: SharingViolation reads "I/O-Fehler 32".
    default: return "I/O-Fehler " + std::to_string(code);
    }
}

std::string ErrorBoxText(const std::exception &error)
{
    // A vector too large to exist at all is memory running out too.
    if (dynamic_cast<const std::bad_alloc *>(&error) || dynamic_cast<const std::length_error *>(&error))
        return "Zu wenig Arbeitsspeicher";
    return error.what();
}

// The text is built once here, so what() can hand out a pointer without allocating; it lasts as
// long as the exception object.
EInOutError::EInOutError(int code) : code_(code), message_(IoErrorMessage(code)) {}

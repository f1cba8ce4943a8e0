// The CSV form of the records, both ways, through tables made once from the
// window's own text rules, so that a name leaves and comes back exactly as
// the window would show and store it.
#include "Csv.h"

#include "Cp1252.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// What each byte of a name becomes in the CSV: the character the window
// shows for it, in UTF-8.
struct TShownByte {
    char utf8[4];
    uint8_t len;
};

// The separators a CSV may have, each with its own tables.
constexpr char Separators[3] = {',', ';', '\t'};

int SeparatorIndex(char separator) { return separator == ';' ? 1 : separator == '\t' ? 2 : 0; }

// The byte each character of a CSV name stands for: the Windows-1252
// characters and the pictures of the bytes that have none. Every character
// above this table's end has no byte.
constexpr char32_t ByteTableEnd = 0x2600;

struct TTables {
    TShownByte shown[256];
    int16_t byteOf[ByteTableEnd];
    // What a byte of the CSV is to a name that is not quoted: one of its
    // own characters (every ASCII character but these), or something else;
    // for each separator.
    enum TKind : uint8_t { Plain, Other };
    TKind kind[3][256];
    // The bytes that end an unquoted field, or may not stand in one.
    bool special[3][256];
    // What each byte of a name asks for: quotes, or a look whether the
    // name needs a mark (a digit: a date such as "Jan-1" or "Mar 2020").
    enum TAsks : uint8_t { Quotes = 1, ALook = 2 };
    uint8_t asks[3][256];
    // What a name's first byte says about its mark: none, a mark, or a
    // mark when the name is a truth value.
    enum TMark : uint8_t { NoMark, Mark, MarkIfTruth };
    TMark markFirst[256];

    TTables()
    {
        for (auto &b : byteOf)
            b = -1;
        for (int k = 0; k < 3; ++k) {
            const int sep = Separators[k];
            for (int b = 0; b < 256; ++b) {
                const bool ends = b == sep || b == '"' || b == '\r' || b == '\n';
                kind[k][b] = b < 0x80 && !ends ? Plain : Other;
                special[k][b] = ends;
                asks[k][b] = uint8_t((b == sep || b == '"' ? Quotes : 0) | (b >= '0' && b <= '9' ? ALook : 0));
            }
        }
        for (int b = 0; b < 256; ++b)
            markFirst[b] = (b >= '0' && b <= '9') || std::strchr("=+-@'.,($#\x80", b) ? Mark : NoMark;
        markFirst[0] = NoMark;
        for (int b : {'t', 'T', 'f', 'F', 'w', 'W'})
            markFirst[b] = MarkIfTruth;
        for (int b = 0; b < 256; ++b) {
            const TText raw = FromAnsi(std::string(1, char(b)));
            const TText pictured = WithControlPictures(raw);
            const std::string utf8 = ToUtf8(pictured);
            TShownByte &s = shown[b];
            std::memset(s.utf8, 0, sizeof s.utf8);
            std::memcpy(s.utf8, utf8.data(), utf8.size());
            s.len = uint8_t(utf8.size());
            // A raw control byte (a spreadsheet's line break in a name) is
            // taken as itself, as a paste into a name field takes it.
            byteOf[raw[0]] = int16_t(b);
            byteOf[pictured[0]] = int16_t(b);
        }
    }
};

const TTables &Tables()
{
    static const TTables tables;
    return tables;
}

bool IsTruthValue(std::string_view name)
{
    if (name.size() < 4 || name.size() > 6)
        return false;
    char lower[6];
    for (size_t i = 0; i < name.size(); ++i)
        lower[i] = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
    const std::string_view l(lower, name.size());
    return l == "true" || l == "false" || l == "wahr" || l == "falsch";
}

bool NeedsMark(std::string_view name, const TTables &t)
{
    if (name.empty())
        return false;
    const TTables::TMark m = t.markFirst[uint8_t(name[0])];
    return m == TTables::Mark || (m == TTables::MarkIfTruth && IsTruthValue(name)) ||
           std::any_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name a spreadsheet would not keep as text: marked and quoted.
[[gnu::noinline]] char *PutMarkedName(char *p, std::string_view bytes, const TTables &t)
{
    *p++ = '"';
    *p++ = '\'';
    for (char c : bytes) {
        const TShownByte &s = t.shown[uint8_t(c)];
        if (c == '"')
            *p++ = '"';
        std::memcpy(p, s.utf8, 4);
        p += s.len;
    }
    *p++ = '"';
    return p;
}

template <int K>
char *PutName(char *p, const uint8_t (&field)[11], const TTables &t)
{
    const std::string_view bytes = NameBytes(field);
    const uint8_t (&asks)[256] = t.asks[K];
    uint8_t asked = 0;
    for (char c : bytes)
        asked |= asks[uint8_t(c)];
    if ((asked & TTables::ALook) || (!bytes.empty() && t.markFirst[uint8_t(bytes[0])] != TTables::NoMark))
        [[unlikely]] {
        if (NeedsMark(bytes, t))
            return PutMarkedName(p, bytes, t);
    }
    const bool quote = asked & TTables::Quotes;
    if (quote)
        *p++ = '"';
    for (char c : bytes) {
        const TShownByte &s = t.shown[uint8_t(c)];
        if (c == '"')
            *p++ = '"';
        std::memcpy(p, s.utf8, 4);
        p += s.len;
    }
    if (quote)
        *p++ = '"';
    return p;
}

const char *const FieldNames[4] = {"first name", "second name", "age", "gender"};

std::string Where(int64_t line, int field)
{
    std::string where = "Zeile " + std::to_string(line);
    if (field > 0) {
        where += ", Feld " + std::to_string(field);
        if (field <= 4)
            where += std::string(" (") + FieldNames[field - 1] + ")";
    }
    return where;
}

// A field as it stands in the CSV, its quotes undone.
struct TField {
    std::string_view text;
    int64_t line = 0;
};

// Reads one UTF-8 character from `s` at `i`; false when the bytes there are
// no valid UTF-8 (overlong forms and surrogates included).
bool NextChar(std::string_view s, size_t &i, char32_t &c)
{
    const auto b0 = uint8_t(s[i]);
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    }
    int len = 0;
    char32_t least = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (i + len > s.size())
        return false;
    for (int k = 1; k < len; ++k) {
        const auto b = uint8_t(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        c = c << 6 | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return false;
    i += len;
    return true;
}

// The name in `f`, its mark taken off; `encoding` Guess until a byte
// shows the CSV is no UTF-8.
void SetName(uint8_t (&out)[11], const TField &f, int field, const TTables &t, TCsvEncoding encoding)
{
    std::memset(out, 0, sizeof out);
    const std::string_view s = f.text;
    // One more than a name holds: the mark.
    uint8_t bytes[MaxNameLength + 1];
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        if (encoding == TCsvEncoding::Windows1252) {
            c = uint8_t(s[i++]);
        } else if (!NextChar(s, i, c)) {
            if (encoding == TCsvEncoding::Guess)
                throw ECsvNotUtf8(f.line, field, "kein gültiges UTF-8");
            throw ECsvError(f.line, field, "kein gültiges UTF-8");
        }
        const int b = encoding == TCsvEncoding::Windows1252 ? int(c) : c < ByteTableEnd ? t.byteOf[c] : -1;
        if (b < 0) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            throw ECsvError(f.line, field,
                            "Das Zeichen " + std::string(code) + " gibt es in Windows-1252 nicht");
        }
        if (n == MaxNameLength + 1 || (n == MaxNameLength && bytes[0] != '\''))
            throw ECsvError(f.line, field, "mehr als 10 Zeichen");
        bytes[n++] = uint8_t(b);
    }
    int from = 0;
    if (n > 0 && bytes[0] == '\'' &&
        NeedsMark(std::string_view(reinterpret_cast<const char *>(bytes) + 1, size_t(n - 1)), t))
        from = 1;
    if (n - from > MaxNameLength)
        throw ECsvError(f.line, field, "mehr als 10 Zeichen");
    std::memcpy(out + 1, bytes + from, size_t(n - from));
    out[0] = uint8_t(n - from);
}

// Thrown where a line runs past the bytes there so far: it is read again,
// from its start, once the next block is there.
struct TNeedMore {};
// Thrown where a line runs past the longest a record can take.
struct TTooLong {};

// Reads a CSV a line at a time: the common line straight into its record,
// any other field by field, the careful way that says what is wrong. It sees
// one block at a time (with the start of a line the last block left
// unfinished); only the careful way needs to know where the block ends.
class TReader {
public:
    void Use(char separator, bool windows1252)
    {
        const int k = SeparatorIndex(separator);
        separator_ = Separators[k];
        kind_ = Tables().kind[k];
        special_ = Tables().special[k];
        windows1252_ = windows1252;
    }
    void Show(std::string_view csv, bool last)
    {
        csv_ = csv;
        last_ = last;
        pos_ = 0;
    }
    bool AtEnd() const { return pos_ >= csv_.size(); }
    bool Last() const { return last_; }
    size_t Pos() const { return pos_; }
    int64_t Line() const { return line_; }
    void Skip(size_t n) { pos_ += n; }
    void Back(size_t pos, int64_t line)
    {
        pos_ = pos;
        line_ = line;
    }

    // Reads the fields of the line into `fields` (at most four are kept,
    // all are counted) and moves past its end; at most `longest` bytes.
    int ReadLine(TField (&fields)[4], size_t longest)
    {
        start_ = pos_;
        longest_ = longest;
        limit_ = std::min(csv_.size(), pos_ + longest);
        int count = 0;
        for (;;) {
            TField f;
            f.line = line_;
            ReadField(f, count + 1);
            if (count < 4)
                fields[count] = f;
            ++count;
            if (pos_ >= limit_ && AtTrueEnd())
                return count;
            const char c = csv_[pos_++];
            if (c == separator_)
                continue;
            if (c == '\r') {
                if ((pos_ >= limit_ && AtTrueEnd()) || csv_[pos_] != '\n')
                    throw ECsvError(line_, count, "ein Wagenrücklauf ohne Zeilenvorschub");
                ++pos_;
            }
            ++line_;
            return count;
        }
    }

    // The common line, read straight into `r`: four unquoted fields, each
    // as it must be. Anything else (quotes, a mistake, a line that may go
    // on in the next block) returns false with nothing moved, and ReadLine
    // then reads the line and says what is wrong.
    bool ReadPlainLine(TPersonRecord &r)
    {
        r.Reserved = 0;
        size_t p = pos_;
        if (!PlainName(r.Name1, p) || !PlainName(r.Name2, p))
            return false;
        const char *d = csv_.data();
        const size_t size = csv_.size();
        // One to three digits and a comma, then "male" or "female": eleven
        // bytes at most, all there or the careful way is taken. With them
        // there, the line's end is there too.
        if (size - p < 11)
            return false;
        unsigned age = unsigned(uint8_t(d[p]) - '0');
        if (age > 9)
            return false;
        size_t q = p + 1;
        for (unsigned digit; q < p + 3 && (digit = unsigned(uint8_t(d[q]) - '0')) <= 9; ++q)
            age = age * 10 + digit;
        if (age > 255 || d[q] != separator_)
            return false;
        p = q + 1;
        if (std::memcmp(d + p, "male", 4) == 0) {
            r.Female = 0;
            p += 4;
        } else if (std::memcmp(d + p, "female", 6) == 0) {
            r.Female = 1;
            p += 6;
        } else {
            return false;
        }
        if (p < size && d[p] == '\r' && ++p == size)
            return false;
        if (p < size && d[p] != '\n')
            return false;
        r.Age = uint8_t(age);
        pos_ = p + (p < size);
        ++line_;
        return true;
    }

private:
    // At the end of what the careful way may read: true at the CSV's own
    // end; otherwise the line is too long or goes on in the next block.
    bool AtTrueEnd() const
    {
        if (last_ && limit_ == csv_.size())
            return true;
        if (limit_ - start_ >= longest_)
            throw TTooLong();
        throw TNeedMore();
    }

    bool PlainName(uint8_t (&out)[11], size_t &at)
    {
        const TTables &t = Tables();
        // A name's ten characters take at most three bytes each here (one of
        // four has no byte), then comes the comma: with that much left, no
        // character needs a look for the end. The last bytes of a block,
        // with less left, go the careful way.
        constexpr size_t Longest = 3 * MaxNameLength + 1;
        const char *d = csv_.data();
        if (csv_.size() - at < Longest)
            return false;
        // A mark, or a name a spreadsheet wrote back without one: for
        // the careful way, which takes marks off.
        if (d[at] == '\'')
            return false;
        const char separator = separator_;
        const TTables::TKind *kind = kind_;
        const bool windows1252 = windows1252_;
        std::memset(out, 0, sizeof out);
        // The position in a local: a store to a byte array might change any
        // variable in memory, so the compiler would reload it after each.
        size_t p = at;
        int n = 0;
        for (;; ++n) {
            const auto b = uint8_t(d[p]);
            if (b == uint8_t(separator))
                break;
            if (n == MaxNameLength)
                return false;
            int byte = b;
            if (b < 0x80) {
                if (kind[b] != TTables::Plain)
                    return false; // a quote or a line's end: for ReadLine to judge
                ++p;
            } else if (windows1252) {
                ++p;
            } else {
                char32_t c;
                if (b >= 0xC2 && b < 0xE0 && (uint8_t(d[p + 1]) & 0xC0) == 0x80) {
                    c = char32_t((b & 0x1F) << 6 | (uint8_t(d[p + 1]) & 0x3F)); // the usual umlaut
                    p += 2;
                } else if (!NextChar(csv_, p, c)) {
                    return false;
                }
                byte = c < ByteTableEnd ? t.byteOf[c] : -1;
                if (byte < 0)
                    return false;
            }
            out[1 + n] = uint8_t(byte);
        }
        out[0] = uint8_t(n);
        at = p + 1;
        return true;
    }

    // The characters that end an unquoted field, or may not stand in one.
    bool Special(char c) const { return special_[uint8_t(c)]; }

    void ReadField(TField &f, int field)
    {
        const size_t end = limit_;
        if (pos_ < end && csv_[pos_] == '"') {
            ++pos_;
            std::string &text = scratch_[std::min(field, 4) - 1];
            text.clear();
            for (;;) {
                const void *q = pos_ < end ? std::memchr(csv_.data() + pos_, '"', end - pos_) : nullptr;
                if (!q && AtTrueEnd())
                    throw ECsvError(f.line, field, "Das Anführungszeichen wird nicht geschlossen");
                const size_t at = size_t(static_cast<const char *>(q) - csv_.data());
                const std::string_view part = csv_.substr(pos_, at - pos_);
                for (char c : part)
                    line_ += c == '\n';
                text += part;
                pos_ = at + 1;
                // One at the end of the block may be the first of two.
                if (pos_ >= end && AtTrueEnd())
                    break;
                if (csv_[pos_] == '"') {
                    text += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
            if (pos_ < end && csv_[pos_] != separator_ && csv_[pos_] != '\r' && csv_[pos_] != '\n')
                throw ECsvError(line_, field, separator_ == ','
                                                  ? "Nach dem schließenden Anführungszeichen folgt weder ein Komma "
                                                    "noch das Zeilenende"
                                                  : "Nach dem schließenden Anführungszeichen folgt weder das "
                                                    "Trennzeichen noch das Zeilenende");
            f.text = text;
            return;
        }
        const size_t start = pos_;
        const char *data = csv_.data();
        while (pos_ < end && !Special(data[pos_]))
            ++pos_;
        if (pos_ >= end)
            AtTrueEnd();
        if (pos_ < end && data[pos_] == '"')
            throw ECsvError(line_, field, "ein Anführungszeichen in einem Feld, das nicht in Anführungszeichen steht");
        f.text = csv_.substr(start, pos_ - start);
    }

    std::string_view csv_;
    bool last_ = false;
    size_t pos_ = 0;
    int64_t line_ = 1;
    // The line the careful way reads: where it started and where it must end.
    size_t start_ = 0, limit_ = 0, longest_ = 0;
    std::string scratch_[4];
    char separator_ = ',';
    const TTables::TKind *kind_ = Tables().kind[0];
    const bool *special_ = Tables().special[0];
    bool windows1252_ = false;
};

uint8_t Age(const TField &f)
{
    const std::string_view s = f.text;
    unsigned age = 0;
    bool ok = !s.empty() && s.size() <= 3;
    for (char c : s) {
        ok = ok && c >= '0' && c <= '9';
        age = age * 10 + unsigned(c - '0');
    }
    if (!ok || age > 255)
        throw ECsvError(f.line, 3, "kein Alter von 0 bis 255");
    return uint8_t(age);
}

uint8_t Female(const TField &f)
{
    if (f.text == "female")
        return 1;
    if (f.text == "male")
        return 0;
    throw ECsvError(f.line, 4, "weder „male“ noch „female“");
}

} // namespace

ECsvError::ECsvError(int64_t line, int field, const std::string &why)
    : std::runtime_error(Where(line, field) + ": " + why), line_(line), field_(field)
{
}

const char *const CsvRemedy =
    "Speichern Sie die Tabelle als CSV (Komma, Semikolon oder Tabulator zwischen den Feldern, UTF-8 oder "
    "Windows-1252) mit der ersten Zeile „first name,second name,age,gender“ und darunter je Person einer "
    "Zeile mit zwei Namen von höchstens 10 Zeichen, einem Alter von 0 bis 255 und „male“ oder „female“, "
    "und importieren Sie sie dann noch einmal";

std::string CsvHeaderWith(char separator)
{
    std::string header(CsvHeader);
    for (char &c : header)
        c = c == ',' ? separator : c;
    return header;
}

bool CsvNeedsMark(std::string_view name) { return NeedsMark(name, Tables()); }

char CsvSeparatorOf(std::string_view start)
{
    if (start.substr(0, 3) == CsvByteOrderMark)
        start.remove_prefix(3);
    const bool quoted = !start.empty() && start[0] == '"';
    const std::string_view first = quoted ? "\"first name\"" : "first name";
    if (start.substr(0, first.size()) != first || start.size() == first.size())
        return ',';
    const char c = start[first.size()];
    return c == ';' || c == '\t' ? c : ',';
}

namespace {

template <int K>
size_t FormatLine(char *out, const TPersonRecord &r)
{
    constexpr char separator = Separators[K];
    const TTables &t = Tables();
    char *p = PutName<K>(out, r.Name1, t);
    *p++ = separator;
    p = PutName<K>(p, r.Name2, t);
    *p++ = separator;
    const unsigned age = r.Age;
    if (age >= 100)
        *p++ = char('0' + age / 100);
    if (age >= 10)
        *p++ = char('0' + age / 10 % 10);
    *p++ = char('0' + age % 10);
    static constexpr char female[] = {separator, 'f', 'e', 'm', 'a', 'l', 'e', '\r', '\n'};
    static constexpr char male[] = {separator, 'm', 'a', 'l', 'e', '\r', '\n'};
    if (r.Female == 1) {
        std::memcpy(p, female, 9);
        p += 9;
    } else {
        std::memcpy(p, male, 7);
        p += 7;
    }
    return size_t(p - out);
}

} // namespace

size_t FormatCsvLine(char *out, const TPersonRecord &r, char separator)
{
    if (separator == ',') [[likely]]
        return FormatLine<0>(out, r);
    return separator == ';' ? FormatLine<1>(out, r) : FormatLine<2>(out, r);
}

// The block and the reader over it, the start of a line that went on past
// the last block moved to the front.
class TCsvReader::TState {
public:
    TState() : buffer(TCsvReader::Block + MaxCsvRecordLine + 8) {}

    std::vector<char> buffer;
    size_t filled = 0;
    bool started = false;    // the byte order mark looked for
    bool headerRead = false;
    bool exhausted = false; // every whole line of the block read
    TCsvEncoding encoding = TCsvEncoding::Guess;
    // What a blank line would be refused with, when no record follows it.
    std::optional<ECsvError> blank;
    TReader reader;
};

TCsvReader::TCsvReader(TStart start, TCsvEncoding encoding, char separator)
    : state_(std::make_unique<TState>()), batch_(Batch)
{
    state_->started = state_->headerRead = start == AtALine;
    state_->encoding = encoding;
    state_->reader.Use(separator, encoding == TCsvEncoding::Windows1252);
}

TCsvEncoding TCsvReader::Encoding() const
{
    return state_->encoding == TCsvEncoding::Windows1252 ? TCsvEncoding::Windows1252 : TCsvEncoding::Utf8;
}

bool TCsvReader::EndsBlank() const { return state_->blank.has_value(); }

TCsvReader::~TCsvReader() = default;

char *TCsvReader::Room() { return state_->buffer.data() + state_->filled; }

size_t TCsvReader::RoomSize() const { return state_->buffer.size() - state_->filled; }

void TCsvReader::Filled(size_t n, bool last)
{
    TState &s = *state_;
    s.filled += n;
    bytes_ += int64_t(n);
    s.reader.Show(std::string_view(s.buffer.data(), s.filled), last);
    s.exhausted = false;
}

bool TCsvReader::ReadBatch()
{
    TState &s = *state_;
    TReader &reader = s.reader;
    batched_ = 0;
    if (s.exhausted)
        return false;
    const TTables &t = Tables();
    const size_t longest = MaxCsvRecordLine;
    try {
        if (!s.started) {
            // The mark's three bytes, or the whole CSV when it is shorter.
            if (s.filled < 3 && !reader.Last())
                throw TNeedMore();
            if (std::string_view(s.buffer.data(), s.filled).substr(0, 3) == CsvByteOrderMark) {
                reader.Skip(3);
                s.encoding = TCsvEncoding::Utf8;
                reader.Use(',', false);
            }
            s.started = true;
        }
        if (!s.headerRead) {
            if (reader.AtEnd() && !reader.Last())
                throw TNeedMore();
            TField f[4];
            bool header = false;
            const size_t at = reader.Pos();
            reader.Use(CsvSeparatorOf(std::string_view(s.buffer.data(), s.filled).substr(at)),
                       s.encoding == TCsvEncoding::Windows1252);
            try {
                header = !reader.AtEnd() && reader.ReadLine(f, longest) == 4 && f[0].text == FieldNames[0] &&
                         f[1].text == FieldNames[1] && f[2].text == FieldNames[2] && f[3].text == FieldNames[3];
            } catch (const TNeedMore &) {
                reader.Back(at, 1);
                throw;
            } catch (const TTooLong &) {
                // No line that long is the header.
            }
            if (!header)
                throw ECsvError(1, 0, "Die erste Zeile muss „first name,second name,age,gender“ lauten");
            s.headerRead = true;
        }
        while (batched_ < Batch && !reader.AtEnd()) {
            TPersonRecord &r = batch_[batched_];
            if (reader.ReadPlainLine(r)) {
                if (s.blank)
                    throw *s.blank;
                ++batched_;
                continue;
            }
            const size_t at = reader.Pos();
            const int64_t line = reader.Line();
            TField f[4];
            int count;
            try {
                count = reader.ReadLine(f, longest);
            } catch (const TNeedMore &) {
                reader.Back(at, line);
                throw;
            } catch (const TTooLong &) {
                throw ECsvError(line, 0,
                                "länger als die längste gültige Zeile (" + std::to_string(longest) + " Bytes)");
            }
            // A spreadsheet may leave empty rows at the end: no records.
            bool blank = count <= 4;
            for (int i = 0; i < count && i < 4; ++i)
                blank = blank && f[i].text.empty();
            if (s.blank && !blank)
                throw *s.blank;
            try {
                if (count != 4)
                    throw ECsvError(line, 0, "4 Felder erwartet, " + std::to_string(count) + " gefunden");
                r.Reserved = 0;
                SetName(r.Name1, f[0], 1, t, s.encoding);
                SetName(r.Name2, f[1], 2, t, s.encoding);
                r.Age = Age(f[2]);
                r.Female = Female(f[3]);
            } catch (const ECsvError &e) {
                if (!blank)
                    throw;
                if (!s.blank)
                    s.blank = e;
                continue;
            }
            ++batched_;
        }
        s.exhausted = reader.AtEnd();
    } catch (const TNeedMore &) {
        s.exhausted = true;
    }
    if (s.exhausted) {
        // What is left is the start of a line that goes on in the next block.
        const size_t at = reader.Pos();
        std::memmove(s.buffer.data(), s.buffer.data() + at, s.filled - at);
        s.filled -= at;
        reader.Show(std::string_view(s.buffer.data(), s.filled), reader.Last());
    }
    records_ += int64_t(batched_);
    return batched_ > 0;
}

TCsvEncoding ParseCsv(std::string_view csv, std::vector<TPersonRecord> &records)
{
    std::vector<TPersonRecord> read;
    const auto parse = [&read](std::string_view rest, TCsvEncoding encoding) {
        read.clear();
        TCsvReader reader(TCsvReader::AtTheStart, encoding);
        const auto take = [&read](const TPersonRecord *r, size_t n) { read.insert(read.end(), r, r + n); };
        do {
            const size_t n = std::min(rest.size(), reader.RoomSize());
            std::memcpy(reader.Room(), rest.data(), n);
            rest.remove_prefix(n);
            reader.Read(n, rest.empty(), take);
        } while (!rest.empty());
        return reader.Encoding();
    };
    TCsvEncoding encoding;
    try {
        encoding = parse(csv, TCsvEncoding::Guess);
    } catch (const ECsvNotUtf8 &) {
        encoding = parse(csv, TCsvEncoding::Windows1252);
    }
    records.insert(records.end(), read.begin(), read.end());
    return encoding;
}

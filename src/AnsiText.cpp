/*
 * Converts between QString and code page bytes, and swaps control characters for visible pictures
 * and back. Each conversion makes its own converter, so no error state carries over to the next.
 * The check for single characters looks them up in a table decoded once by FromAnsi.
 */
#include "AnsiText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
constexpr const char *CodePage = "windows-1252";
}

QString FromAnsi(std::string_view bytes)
{
    QStringDecoder decoder(CodePage);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string ToAnsi(const QString &text)
{
    QStringEncoder encoder(CodePage);
    const QByteArray bytes = encoder.encode(text);
    return bytes.toStdString();
}

bool IsAnsiText(const QString &text)
{
    QStringEncoder encoder(CodePage);
    (void)QByteArray(encoder.encode(text)); // the encoder notes what it cannot hold
    return !encoder.hasError();
}

bool IsAnsiChar(char32_t c)
{
    // Every byte decodes to one character, so the 256 of them are the table.
    static const QString table = [] {
        std::string all(256, '\0');
        for (int b = 0; b < 256; ++b)
            all[size_t(b)] = char(b);
        return FromAnsi(all);
    }();
    // The range check comes first because the cast drops the upper bits: U+10041 would become
    // U+0041 and pass as "A".
    return c <= 0xFFFF && table.contains(QChar(char16_t(c)));
}

namespace {
constexpr char16_t FirstPicture = 0x2400;  // U+2400 stands for 0x00, and so on up to 0x1F
constexpr char16_t DeletePicture = 0x2421; // stands for 0x7F
} // namespace

QString WithControlPictures(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        // A line feed, 0x0A, becomes 0x2400 + 0x0A = U+240A.
        if (c.unicode() < 0x20)
            c = QChar(char16_t(FirstPicture + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(DeletePicture);
    }
    return shown;
}

QString WithoutControlPictures(const QString &text)
{
    QString stored = text;
    for (QChar &c : stored) {
        // The range ends at U+241F, so U+2420 stays as it is.
        if (c.unicode() >= FirstPicture && c.unicode() < FirstPicture + 0x20)
            c = QChar(char16_t(c.unicode() - FirstPicture));
        else if (c.unicode() == DeletePicture)
            c = QChar(char16_t(0x7F));
    }
    return stored;
}

bool HasControlPictures(const QString &text)
{
    // Raw control characters do not count, since the way back leaves them unchanged.
    return text != WithoutControlPictures(text);
}

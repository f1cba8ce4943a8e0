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
    return c <= 0xFFFF && table.contains(QChar(char16_t(c)));
}

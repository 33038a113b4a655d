#pragma once

// UTF-8 appended in place, for the call log and the records: both turn the
// same few short names, codes and numbers into UTF-8 over and over.
#include <QStringEncoder>
#include <QStringView>

#include <charconv>

namespace onec::detail {

// A plain loop beats setting up a converter per text. A surrogate goes the
// converter's way, so every text reads as toUtf8() gives.
template <typename Buffer>
void appendUtf8(Buffer &out, QStringView text)
{
    const auto at = out.size();
    out.resize(at + 3 * text.size());
    char *p = out.data() + at;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *p++ = char(u);
        } else if (u < 0x800) {
            *p++ = char(0xc0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3f));
        } else if (!c.isSurrogate()) {
            *p++ = char(0xe0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3f));
            *p++ = char(0x80 | (u & 0x3f));
        } else {
            QStringEncoder encoder(QStringConverter::Utf8);
            p = encoder.appendToBuffer(out.data() + at, text);
            break;
        }
    }
    out.resize(p - out.data());
}

template <typename Buffer>
void appendWhole(Buffer &out, qint64 n)
{
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr - buffer);
}

} // namespace onec::detail

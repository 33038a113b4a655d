#pragma once

// UTF-8 appended in place, for the call log and the records: both turn the
// same few short names, codes and numbers into UTF-8 over and over.
#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <QStringView>

#include <charconv>
#include <iterator>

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

// The UTF-8 form of the texts that come again and again: the names the
// programs write as literals, the description of an element in hand, a
// record's attribute names. A text's slot is chosen by its buffer, which
// stays the same for a literal and for the copies of one string, and the
// text itself is compared, so any text reads as convert gives.
template <void (*convert)(QByteArray &, const QString &)>
class TextMemo {
public:
    template <typename Buffer>
    void append(Buffer &out, const QString &text)
    {
        const quintptr p = quintptr(text.constData());
        Entry &e = m_entries[((p ^ (p >> 7)) >> 1) % std::size(m_entries)];
        if (!e.known || e.text != text) {
            e.text = text;
            e.form.resize(0);
            convert(e.form, text);
            e.known = true;
        }
        out.append(e.form.constData(), e.form.size());
    }

private:
    struct Entry {
        QString text;
        QByteArray form;
        bool known = false;
    };
    Entry m_entries[64];
};

inline void convertUtf8(QByteArray &out, const QString &text)
{
    appendUtf8(out, text);
}
using Utf8Memo = TextMemo<convertUtf8>;

} // namespace onec::detail

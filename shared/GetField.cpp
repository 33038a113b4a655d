/*
 * Two text helpers: one picks a field out of a separated line, the other replaces every occurrence
 * of a pattern.
 */
#include "GetField.h"

QString GetField(const QString &text, const QString &separator, int index)
{
    if (separator.isEmpty())
        return text;
    const QChar sep = separator.at(0);
    // The first field stands alone; after it every run of separators is one.
    int pos = text.indexOf(sep);
    if (index <= 1 || pos < 0)
        return pos < 0 ? text : text.left(pos);
    QString field;
    int n = 1;
    while (pos >= 0) {
        while (pos < text.size() && text.at(pos) == sep)
            ++pos;
        const int next = text.indexOf(sep, pos);
        field = next < 0 ? text.mid(pos) : text.mid(pos, next - pos);
        ++n;
        if (n == index)
            return field;
        pos = next;
    }
    return field;
}

QString ReplaceAll(const QString &s, const QString &pattern, const QString &replacement)
{
    if (pattern.isEmpty())
        return s;
    QString out;
    int from = 0;
    // Scanning resumes after each match, so "aaa" with "aa" replaced by "X" gives "Xa".
    for (int at = s.indexOf(pattern, from); at >= 0; at = s.indexOf(pattern, from)) {
        out += s.mid(from, at - from) + replacement;
        from = at + pattern.size();
    }
    return out + s.mid(from);
}

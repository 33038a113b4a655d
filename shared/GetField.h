#pragma once

#include <QString>

// Field number index (from 1) of text split by a one-character separator:
// an index of 1 or less gives the first field, runs of separators after the
// first field count as one, an index past the end gives the last field. An
// empty separator gives the whole text.
QString GetField(const QString &text, const QString &separator, int index);

// Every occurrence of pattern replaced, left to right, never rescanning what
// was inserted; an empty pattern leaves the text unchanged.
QString ReplaceAll(const QString &s, const QString &pattern, const QString &replacement);

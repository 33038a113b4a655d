#pragma once

#include "CodePage.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QListView>
#include <QStringList>

// The lines of the monitor log, newest first, kept as Windows-1251 bytes:
// the log file holds exactly these bytes, so a save is one write however
// long the monitor has grown. Stored oldest first, so a new line at the top
// costs an append.
class MonitorLines : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    int count() const { return int(m_lines.size()); }
    QString line(int row) const; // row 0 is the newest
    QStringList lines() const;

    // A memo line cannot hold a line break or a zero character: the text is
    // cut at its first zero, and each line break starts a further line below.
    void insertTop(const QString &text);
    // The whole text, as a memo takes it: lines end at CR LF, CR or LF, and
    // a zero character ends the text.
    void setText(const QByteArray &ansiText);
    // Keeps the first count lines (the newest).
    void keepFirst(int count);
    // Every line followed by CR LF, newest first.
    QByteArray text() const;
    // The longest line held so far, which sets the width a line may scroll to.
    QString widest() const { return cp1251::decode(m_widest); }

private:
    void noteWidth(const QByteArray &line);

    QList<QByteArray> m_lines; // oldest first
    QByteArray m_widest;
};

// Memo1: the monitor log filling the monitor window.
class MonitorMemo : public QListView {
    Q_OBJECT
public:
    explicit MonitorMemo(QWidget *parent = nullptr);

    MonitorLines &lines() { return m_model; }
    const MonitorLines &lines() const { return m_model; }

    // Raises Error when the file cannot be read or written.
    void loadFromFile(const QString &path);
    void saveToFile(const QString &path) const;

private:
    MonitorLines m_model;
};

#include "TWork.h"

#include "CodePage.h"
#include "Error.h"
#include "Files.h"
#include "KeptFiles.h"
#include "MessageBox.h"
#include "Seams.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMovie>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QUdpSocket>

namespace {

const QString kSection = QStringLiteral("Lumidar");
const QString kListFile = QStringLiteral("listip.ini");
const QString kDefaultSupportUrl = QStringLiteral("https://tarnel.ru/velmo/support");

// TStrings.LoadFromFile: lines end at CR LF, CR or LF; a final line break
// opens no empty line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString line;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

void TWork::FormCreate()
{
    // 1, 2: caption and the search animation's clip (not running yet).
    setWindowTitle(kTitle);
    ProgressClip->setFileName(QStringLiteral(":/Lumidar/PROGRES.gif"));

    // 3: the manual list; any failure leaves it empty.
    {
        QFile file(files::nativePath(QDir(files::keptFolder(m_programDir)).filePath(kListFile)));
        if (file.open(QIODevice::ReadOnly))
            listKomp = splitLines(cp1251::decode(file.readAll()));
        else
            listKomp.clear();
    }
    Checkpoint(1);

    RegIniFile = new RegIni;
    Checkpoint(2);

    // The settings, in their order.
    RegIni &ini = *RegIniFile;
    const int width = ini.readInteger(kSection, QStringLiteral("Width"), 710);
    const int height = ini.readInteger(kSection, QStringLiteral("Height"), 480);
    resize(width, height);
    const int treeWidth = ini.readInteger(kSection, QStringLiteral("TreeWidth"), 178);
    // The splitter takes sizes by its current extent: lay the window out
    // first, even while it is hidden.
    layout()->activate();
    Splitter1->setSizes({treeWidth, qMax(0, Splitter1->width() - treeWidth)});
    if (ini.readInteger(kSection, QStringLiteral("windowState"), 0) != 0)
        setWindowState(windowState() | Qt::WindowMaximized);
    Edit7->setText(ini.readString(kSection, QStringLiteral("nKKM"), QString()));
    Edit2->setText(ini.readString(kSection, QStringLiteral("Workgroup"), QString()));
    Edit1->setText(ini.readString(kSection, QStringLiteral("Port"), QStringLiteral("80080")));
    if (ini.readBool(kSection, QStringLiteral("АвтоПоискКомп"), true))
        avtoSkan->setChecked(true);
    RadioButton4Click();
    avtoSkanClick();
    const int updateTime = ini.readInteger(kSection, QStringLiteral("UpdateTime"), 2);
    ComboBox1->setCurrentIndex(updateTime >= 0 && updateTime < ComboBox1->count() ? updateTime : -1);
    SpinEdit1->setValue(qBound(1, ini.readInteger(kSection, QStringLiteral("TimeOut"), 10), 100));
    const int loadData = ini.readInteger(kSection, QStringLiteral("LoadData"), 0);
    ComboBox2->setCurrentIndex(loadData >= 0 && loadData < ComboBox2->count() ? loadData : -1);
    if (ini.readBool(kSection, QStringLiteral("SysFile"), false))
        N1->setChecked(true);
    else
        Socket1->setChecked(true);
    ApplyControlMode();
    N22->setChecked(ini.readBool(kSection, QStringLiteral("AvtoFile"), false));
    // Only read: false keeps the list's editing items disabled for the run.
    if (!ini.readBool(kSection, QStringLiteral("ListKompEdit"), true)) {
        N15->setEnabled(false);
        N19->setEnabled(false);
    }
    SupportUrl = ini.readString(kSection, QStringLiteral("SupportUrl"), kDefaultSupportUrl);
    Checkpoint(3);

    if (N22->isChecked())
        TimerAvtoFile->start();
    else
        TimerAvtoFile->stop();

    // The folder watched for goods.txt; one that cannot be opened is ignored
    // and the list keeps the folder current at start.
    const QString previous = FileAvto.directory();
    try {
        FileAvto.setDirectory(ini.readString(QStringLiteral("АРМ"), QStringLiteral("ИмпортПуть"),
                                             files::keptFolder(m_programDir) + QLatin1Char('/')));
    } catch (const Error &) {
        try {
            FileAvto.setDirectory(previous);
        } catch (const Error &) {
        }
    }
    Checkpoint(4);

    List->setCurrentIndex(0);
    Checkpoint(5);
}

void TWork::Checkpoint(int n)
{
    // Diagnostics of start-up, only for a first parameter of exactly "/t".
    if (m_arguments.value(0) != QLatin1String("/t"))
        return;
    static const char *const texts[] = {
        "Загрузка файла списка компьютера пройдена!",
        "Подключение к реестру выполнена!",
        "Настройки загруженны!",
        "Режим обмена файлами разрешён!",
        "Текущий каталог определён!",
    };
    if (n < 1 || n > 5)
        return;
    seams::messageBox(this, QString::fromUtf8(texts[n - 1]), kTitle, mb::OK);
}

void TWork::FormClose()
{
    IdUDPClient1.setActive(false);
    IdUDPServer1->close();

    RegIni &ini = *RegIniFile;
    ini.writeBool(kSection, QStringLiteral("AvtoFile"), N22->isChecked());

    // The manual list replaces listip.ini; a failure is ignored.
    {
        QByteArray bytes;
        for (const QString &line : listKomp)
            bytes += cp1251::encode(line) + "\r\n";
        QFile file(files::nativePath(QDir(files::keptFolder(m_programDir)).filePath(kListFile)));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    ini.writeString(kSection, QStringLiteral("Workgroup"), Edit2->text());
    ini.writeString(kSection, QStringLiteral("Port"), Edit1->text());
    ini.writeString(kSection, QStringLiteral("nKKM"), Edit7->text());
    ini.writeBool(kSection, QStringLiteral("АвтоПоискКомп"), avtoSkan->isChecked());
    ini.writeInteger(kSection, QStringLiteral("Width"), width());
    ini.writeInteger(kSection, QStringLiteral("Height"), height());
    ini.writeInteger(kSection, QStringLiteral("UpdateTime"), ComboBox1->currentIndex());
    bool isNumber = false;
    const int timeOut = SpinEdit1->cleanText().trimmed().toInt(&isNumber, 10);
    ini.writeInteger(kSection, QStringLiteral("TimeOut"), isNumber ? timeOut : 1);
    ini.writeInteger(kSection, QStringLiteral("LoadData"), ComboBox2->currentIndex());
    ini.writeInteger(kSection, QStringLiteral("TreeWidth"), Splitter1->sizes().value(0));
    ini.writeBool(kSection, QStringLiteral("SysFile"), N1->isChecked());
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    ini.writeInteger(kSection, QStringLiteral("windowState"), normal ? 0 : 1);

    emit formClosed();
}

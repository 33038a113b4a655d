#include "TWork.h"

#include "CodePage.h"
#include "Error.h"
#include "Files.h"
#include "KeptFiles.h"
#include "MessageBox.h"
#include "Seams.h"
#include "SettingsSections.h"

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
    const settings::PanelSettings ini(*RegIniFile);
    const int width = ini.width();
    const int height = ini.height();
    resize(width, height);
    const int treeWidth = ini.treeWidth();
    // The splitter takes sizes by its current extent: lay the window out
    // first, even while it is hidden.
    layout()->activate();
    Splitter1->setSizes({treeWidth, qMax(0, Splitter1->width() - treeWidth)});
    if (ini.maximized())
        setWindowState(windowState() | Qt::WindowMaximized);
    Edit7->setText(ini.registerNumber());
    Edit2->setText(ini.workgroup());
    Edit1->setText(ini.port());
    if (ini.autoScan())
        avtoSkan->setChecked(true);
    RadioButton4Click();
    avtoSkanClick();
    const int updateTime = ini.updateTime();
    ComboBox1->setCurrentIndex(updateTime >= 0 && updateTime < ComboBox1->count() ? updateTime : -1);
    SpinEdit1->setValue(qBound(1, ini.timeOut(), 100));
    const int loadData = ini.loadData();
    ComboBox2->setCurrentIndex(loadData >= 0 && loadData < ComboBox2->count() ? loadData : -1);
    if (ini.fileMode())
        N1->setChecked(true);
    else
        Socket1->setChecked(true);
    ApplyControlMode();
    N22->setChecked(ini.autoFile());
    // Only read: false keeps the list's editing items disabled for the run.
    if (!ini.listEditable()) {
        N15->setEnabled(false);
        N19->setEnabled(false);
    }
    SupportUrl = ini.supportUrl(kDefaultSupportUrl);
    Checkpoint(3);

    if (N22->isChecked())
        TimerAvtoFile->start();
    else
        TimerAvtoFile->stop();

    // The folder watched for goods.txt; one that cannot be opened is ignored
    // and the list keeps the folder current at start.
    const QString previous = FileAvto.directory();
    try {
        FileAvto.setDirectory(settings::StationProgramSettings(*RegIniFile)
                                  .importPath(files::keptFolder(m_programDir) + QLatin1Char('/')));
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

    using settings::PanelSettings;
    PanelSettings ini(*RegIniFile);
    ini.writeFlag(PanelSettings::kAutoFile, N22->isChecked());

    // The manual list replaces listip.ini; a failure is ignored.
    {
        QByteArray bytes;
        for (const QString &line : listKomp)
            bytes += cp1251::encode(line) + "\r\n";
        QFile file(files::nativePath(QDir(files::keptFolder(m_programDir)).filePath(kListFile)));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    ini.writeText(PanelSettings::kWorkgroup, Edit2->text());
    ini.writeText(PanelSettings::kPort, Edit1->text());
    ini.writeText(PanelSettings::kRegisterNumber, Edit7->text());
    ini.writeFlag(PanelSettings::kAutoScan, avtoSkan->isChecked());
    ini.writeNumber(PanelSettings::kWidth, width());
    ini.writeNumber(PanelSettings::kHeight, height());
    ini.writeNumber(PanelSettings::kUpdateTime, ComboBox1->currentIndex());
    bool isNumber = false;
    const int timeOut = SpinEdit1->cleanText().trimmed().toInt(&isNumber, 10);
    ini.writeNumber(PanelSettings::kTimeOut, isNumber ? timeOut : 1);
    ini.writeNumber(PanelSettings::kLoadData, ComboBox2->currentIndex());
    ini.writeNumber(PanelSettings::kTreeWidth, Splitter1->sizes().value(0));
    ini.writeFlag(PanelSettings::kSysFile, N1->isChecked());
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    ini.writeNumber(PanelSettings::kWindowState, normal ? 0 : 1);

    emit formClosed();
}

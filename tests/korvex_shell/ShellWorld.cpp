/*
 * Builds a per-test world for the exchange-server shell. It registers two scripted OLE servers
 * whose answers come from the shared OneCScript, and routes the form's dialogs to a replaceable
 * handler. It also records status texts and sleeps in timeline. The constructor installs these
 * global hooks and the destructor removes them, so a world's hooks last exactly as long as the
 * world does.
 */
#include "ShellWorld.h"

#include "CodePage.h"
#include "ErrorBox.h"
#include "VelmoLibrary.h"

#include <QDialog>
#include <QFile>
#include <QTimer>

namespace {

// Each method logs its call before deciding, so a raised call still appears in calls. The lambdas
// hold the script by reference and read it at call time, so a test may change answers after
// creation; the script must outlive the object.
class FakeV77 : public ole::Dispatch {
public:
    explicit FakeV77(OneCScript &s)
    {
        addMethod(QStringLiteral("RMTrade"), [&s](ole::Args &) -> ole::Variant {
            s.calls << QStringLiteral("RMTrade");
            if (s.rmTrade == OneCScript::Answer::Raise)
                throw ole::OleError(QStringLiteral("RMTrade failed"));
            return QStringLiteral("trade-object");
        });
        addMethod(QStringLiteral("Initialize"), [&s](ole::Args &args) -> ole::Variant {
            QStringList texts;
            for (const auto &a : args)
                texts << a.debugText();
            s.calls << QStringLiteral("Initialize(%1)").arg(texts.join(QStringLiteral(", ")));
            if (s.initialize == OneCScript::Answer::Raise)
                throw ole::OleError(QStringLiteral("wrong user"));
            return s.initializeResult;
        });
    }
};

class FakeV8 : public ole::Dispatch {
public:
    explicit FakeV8(OneCScript &s)
    {
        addMethod(QStringLiteral("Connect"), [&s](ole::Args &args) -> ole::Variant {
            s.calls << QStringLiteral("Connect(%1)").arg(ole::arg(args, 0).debugText());
            if (s.connect == OneCScript::Answer::Raise)
                throw ole::OleError(QStringLiteral("no infobase"));
            // By default Connect returns another FakeV8 on the same script, so the returned
            // connection answers Visible too; clearing connectReturnsObject returns connectResult
            // instead.
            if (s.connectReturnsObject)
                return ole::Variant(ole::ObjectPtr(std::make_shared<FakeV8>(s)));
            return s.connectResult;
        });
        // Reading Visible always gives true; only setting it is logged and can raise.
        addProperty(QStringLiteral("Visible"), [] { return ole::Variant(true); },
                    [&s](const ole::Variant &v) {
                        s.calls << QStringLiteral("visible=%1").arg(v.debugText());
                        if (s.visible == OneCScript::Answer::Raise)
                            throw ole::OleError(QStringLiteral("no session"));
                    });
    }
};

} // namespace

ShellWorld::ShellWorld()
{
    work = env.makeFolder(QStringLiteral("work")) + QLatin1Char('/');
    // The factories keep a pointer to this world's oneC, so the world must stay at one address
    // while servers can be created; created77 and created8 count each creation.
    OneCScript *s = &oneC;
    ole::registerServer(QStringLiteral("V77.Application"), [s] {
        ++s->created77;
        return std::make_shared<FakeV77>(*s);
    });
    ole::registerServer(QStringLiteral("V82.Application"), [s] {
        ++s->created8;
        return std::make_shared<FakeV8>(*s);
    });
    // The handler calls the dialog member at each show, so a test can replace dialog after
    // construction; dialogsShown counts every show.
    velmo::setDialogHandler([this](QDialog &d) {
        ++dialogsShown;
        return dialog(d);
    });
    errorbox::clearShown();
}

ShellWorld::~ShellWorld()
{
    // Undoes every global hook the constructor installed, so a later world starts clean.
    velmo::setDialogHandler({});
    velmo::resetBuildLabel();
    ole::unregisterServer(QStringLiteral("V77.Application"));
    ole::unregisterServer(QStringLiteral("V82.Application"));
}

void ShellWorld::set(const QString &name, const QVariant &value)
{
    // Every value is stored as a string under the Server section, so numbers such as the
    // configuration become text.
    reg.writeString(QStringLiteral("Server"), name, value.toString());
}

void ShellWorld::configure(int configuration)
{
    set(QStringLiteral("1С"), configuration);
    set(QStringLiteral("1Cdb"), env.root() + QStringLiteral("/base"));
    set(QStringLiteral("login"), QStringLiteral("kassir"));
    set(QStringLiteral("pas"), QStringLiteral("123"));
    set(QStringLiteral("Mesto"), work);
    set(QStringLiteral("KKMcount"), 0);
}

std::unique_ptr<TForm1> ShellWorld::makeForm(const QStringList &arguments)
{
    auto form = std::make_unique<TForm1>(arguments);
    form->Start->stop(); // the test runs StartTimer itself
    // The connection and the sleep hook capture this, so the world must outlive the form.
    QObject::connect(form.get(), &TForm1::statusShown, [this](const QString &text) { timeline << text; });
    env.onSleep([this](int ms) { timeline << QStringLiteral("wait %1").arg(ms); });
    return form;
}

std::unique_ptr<TForm1> ShellWorld::formInTray(const QStringList &arguments)
{
    auto form = makeForm(arguments);
    form->StartTimer();
    // A form that misses the tray is still returned, with only a warning, so the test's own checks
    // report the failure.
    if (!trayState(form.get()).present)
        qWarning("start-up did not reach the tray");
    return form;
}

QString ShellWorld::logText() const
{
    QFile f(work + QStringLiteral("dravenso.log"));
    // A log that cannot be opened, for example before anything has been logged, reads as empty
    // text.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return cp1251::decode(f.readAll());
}

/*
 * Splits a start text into folder, user and password with one anchored regular expression per
 * form. Text that does not match gives a default Login whose valid flag is false.
 */
#include "Login.h"

#include <QRegularExpression>

namespace onec::detail {

Login parseInitParams(const QString &text)
{
    // The lazy captures stop at the first " /N" and " /P", so a folder containing " /N" is cut
    // there. Only the folder is trimmed.
    static const QRegularExpression re(QStringLiteral("^\\s*/D(.*?) /N(.*?) /P(.*)$"),
                                       QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).trimmed(), m.captured(2), m.captured(3), true};
}

Login parseConnectString(const QString &text)
{
    // The password capture is greedy, so it runs to the last quote before an optional ";" and may
    // itself contain quotes.
    static const QRegularExpression re(
        QStringLiteral("^\\s*File=\"(.*?)\";\\s*Usr=\"(.*?)\";\\s*Pwd=\"(.*)\";?\\s*$"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(1), m.captured(2), m.captured(3), true};
}

} // namespace onec::detail

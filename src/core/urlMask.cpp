/*
 * Splits the query of a URL into its items, masks the values of those named "key" and joins the
 * pieces again, so that the rest stays character for character.
 */
#include "core/urlMask.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

QString maskUrlKey(const QString &url)
{
    const int query = url.indexOf('?');
    if (query < 0)
        return url;
    int fragment = url.indexOf('#', query);
    if (fragment < 0)
        fragment = url.size();

    // "p?a=1&%6Bey=s#f" gives the items "a=1" and "%6Bey=s" and comes back as "p?a=1&%6Bey=***#f".
    QStringList items = url.mid(query + 1, fragment - query - 1).split('&');
    for (QString &item : items) {
        const int eq = item.indexOf('=');
        if (eq < 0)
            continue; // a bare name carries no value to hide
        // Cut at the first '=', so "key=a=b" is hidden whole.
        const QString name = item.left(eq);
        const QString decoded = QUrl::fromPercentEncoding(name.toUtf8()).trimmed();
        if (decoded.compare(QLatin1String("key"), Qt::CaseInsensitive) == 0)
            item = name + QStringLiteral("=***");
    }
    return url.left(query + 1) + items.join('&') + url.mid(fragment);
}

std::string maskUrlKey(const std::string &url)
{
    return maskUrlKey(QString::fromStdString(url)).toStdString();
}

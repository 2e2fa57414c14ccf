#include "ui/FileDrop.h"

#include "platform/Machine.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace ui {

namespace {

// The drag-and-drop protocol lets a source name its own machine in a file: URL; anything
// else is a file elsewhere, however local the scheme sounds.
bool namesThisMachine(const QString& host)
{
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const std::string name = platform::hostName();
    return !name.empty() &&
           host.compare(QString::fromLocal8Bit(name.c_str()), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<FileDrop> acceptableDrop(const QMimeData* data, Qt::DropActions possible)
{
    if (data == nullptr || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return std::nullopt;
    QStringList files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile() || !namesThisMachine(url.host()))
            return std::nullopt;
        // Qt reads a host in a file: URL as a network share; here it is this machine, so the
        // name is read as the URL's without it (which gives a drive's letter on Windows).
        QUrl local = url;
        local.setHost(QString());
        const QString file = local.toLocalFile();
        if (!QFileInfo::exists(file))
            return std::nullopt;
        // A folder's URL may end in a slash; its name in the report does not. The report
        // names it as the system writes names.
        files << QDir::toNativeSeparators(
            file.size() > 1 && file.endsWith(QLatin1Char('/')) ? file.chopped(1) : file);
    }

    Qt::DropAction action;
    if (possible.testFlag(Qt::CopyAction))
        action = Qt::CopyAction;
    else if (possible.testFlag(Qt::LinkAction))
        action = Qt::LinkAction;
    else
        return std::nullopt;
    return FileDrop{files, action};
}

} // namespace ui

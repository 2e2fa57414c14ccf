#include "ui/RegionalSettingsWatch.h"

#include "platform/Locale.h"

#include <QCoreApplication>

namespace ui {

RegionalSettingsWatch::RegionalSettingsWatch(std::function<void(const RegionalSettings&)> apply)
    : m_apply(std::move(apply))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

RegionalSettingsWatch::~RegionalSettingsWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool RegionalSettingsWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // A broadcast reaches the window procedure ("generic"); one posted to the thread comes
    // through the event loop ("dispatcher"). Other windows hear it too, so it is never eaten.
    if ((eventType == "windows_generic_MSG" || eventType == "windows_dispatcher_MSG") &&
        platform::announcesRegionalChange(message))
        m_apply(RegionalSettings::fromSystem());
    return false;
}

} // namespace ui
